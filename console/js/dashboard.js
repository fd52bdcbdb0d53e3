// The dashboard: today's totals and, per day over the last 30 days, new users, care tasks
// completed, posts and sunlight earned and spent (/statistics/daily).
import { ref, onMounted, onUnmounted, nextTick } from 'vue';
import * as echarts from 'echarts';
import { get } from './api.js';
import { showFailure } from './notice.js';

const figures = [
  { key: 'newUsers', label: '新增用户' },
  { key: 'tasksCompleted', label: '完成养护任务' },
  { key: 'posts', label: '新帖子' },
  { key: 'sunlightEarned', label: '获得阳光' },
  { key: 'sunlightSpent', label: '消耗阳光' },
];

function lineChart(days, keys, title) {
  return {
    animation: false,  // drawn at once: what a screenshot or a quick look shows is complete
    title: { text: title, left: 'center', textStyle: { fontSize: 14 } },
    tooltip: { trigger: 'axis' },
    legend: { bottom: 0 },
    grid: { left: 48, right: 24, top: 40, bottom: 56 },
    xAxis: { type: 'category', data: days.map((d) => d.date.slice(5)) },
    yAxis: { type: 'value', minInterval: 1 },
    series: keys.map((key) => ({
      name: figures.find((f) => f.key === key).label,
      type: key.startsWith('sunlight') ? 'bar' : 'line',
      smooth: true,
      data: days.map((d) => d[key]),
    })),
  };
}

export default {
  setup() {
    const today = ref(null);
    const activity = ref();
    const sunlight = ref();
    const charts = [];
    const resize = () => charts.forEach((c) => c.resize());

    onMounted(async () => {
      let data;
      try {
        data = await get('/statistics/daily');
      } catch (e) {
        return showFailure(e);
      }
      today.value = data.today;
      await nextTick();
      const draw = (el, option) => {
        const chart = echarts.init(el);
        chart.setOption(option);
        charts.push(chart);
      };
      draw(activity.value, lineChart(data.days, ['newUsers', 'tasksCompleted', 'posts'], '近 30 天活跃'));
      draw(sunlight.value, lineChart(data.days, ['sunlightEarned', 'sunlightSpent'], '近 30 天阳光'));
      window.addEventListener('resize', resize);
    });
    onUnmounted(() => {
      window.removeEventListener('resize', resize);
      charts.forEach((c) => c.dispose());
    });
    return { today, activity, sunlight, figures };
  },
  template: `
  <div class="dashboard">
    <div class="cards">
      <el-card v-for="f in figures" :key="f.key" shadow="never" :data-figure="f.key">
        <div class="card-value">{{ today ? today[f.key] : '–' }}</div>
        <div class="card-label">今日{{ f.label }}</div>
      </el-card>
    </div>
    <div class="charts">
      <el-card shadow="never"><div ref="activity" class="chart"></div></el-card>
      <el-card shadow="never"><div ref="sunlight" class="chart"></div></el-card>
    </div>
  </div>`,
};
