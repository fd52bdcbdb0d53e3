// The dashboard: today's totals and the last 30 days as charts.
export default {
  template: `<el-card><p>欢迎使用 brivanta 管理后台。</p></el-card>`,
};
