// The console's pages by the path of their menu entry: each a short description for crudPage.
import { get, post, postMsg, getMsg } from './api.js';
import { crudPage, paged, pagedPost } from './crud.js';
import { timeText, labelOf, yesNo } from './format.js';
import { GrantMenus, GrantRoles, ChangePassword } from './dialogs.js';
import { confirmDanger, showDone } from './notice.js';
import Dashboard from './dashboard.js';

const ids = (row) => ({ ids: [row.id] });
const created = { key: 'createdAtStr', label: '创建时间', width: 160 };
// Options of every encyclopedia class, and of every entry (for related entries).
const classOptions = async () => ((await get('/wiki-class/list')).list || []).map((c) => ({ value: c.id, label: c.name }));
const wikiOptions = async () =>
  ((await post('/wiki/page', { current: 1, pageSize: 1000 })).list || []).map((w) => ({ value: w.id, label: w.name }));

const wiki = crudPage({
  name: 'wiki',
  load: pagedPost('/wiki/page', (f) => ({
    name: f.name,
    ...(f.isHot === '' || f.isHot === undefined ? {} : { isHot: f.isHot }),
    classId: f.classId ? [f.classId] : [],
  })),
  filters: [
    { key: 'name', label: '名称' },
    { key: 'isHot', label: '推荐', type: 'select', options: yesNo },
    { key: 'classId', label: '分类', type: 'select', loadOptions: classOptions },
  ],
  columns: [
    { key: 'imgList', label: '图片', type: 'images', width: 120 },
    { key: 'name', label: '名称' },
    { key: 'latinName', label: '拉丁名' },
    { key: 'genus', label: '科属' },
    { key: 'classes', label: '分类', format: (r) => (r.classes || []).map((c) => c.name).join('、') },
    { key: 'isHot', label: '推荐', type: 'tag', width: 70, format: (r) => labelOf(yesNo, r.isHot) },
    created,
  ],
  // Pictures can be added after creation, never removed singly; classes, related entries,
  // the recommendation and the reproduction method are fixed when the entry is created.
  form: [
    { key: 'name', label: '名称', maxLength: 50 },
    { key: 'latinName', label: '拉丁名', maxLength: 100 },
    { key: 'aliases', label: '别名', maxLength: 100, placeholder: '逗号分隔' },
    { key: 'genus', label: '科属', maxLength: 20 },
    { key: 'ossIds', label: '图片', type: 'images' },
    { key: 'classIds', label: '分类', type: 'select', multiple: true, loadOptions: classOptions, fixed: true },
    { key: 'relatedWikiIds', label: '相关植物', type: 'select', multiple: true, loadOptions: wikiOptions, fixed: true },
    { key: 'isHot', label: '推荐', type: 'switch', fixed: true },
    { key: 'difficulty', label: '种植难度', type: 'number', minimum: 0 },
    { key: 'distributionArea', label: '分布区域', type: 'textarea' },
    { key: 'lifeCycle', label: '生命周期', type: 'textarea' },
    { key: 'growthHabit', label: '成长习性', type: 'textarea' },
    { key: 'reproductionMethod', label: '繁殖方法', maxLength: 200, fixed: true },
    { key: 'pestsDiseases', label: '病虫害', maxLength: 200 },
    { key: 'lightIntensity', label: '光照强度', maxLength: 50 },
    { key: 'lightType', label: '光照类型', maxLength: 50 },
    { key: 'optimalTempPeriod', label: '最佳温度', maxLength: 30 },
    { key: 'stem', label: '茎', maxLength: 200 },
    { key: 'foliageType', label: '叶型', maxLength: 200 },
    { key: 'foliageColor', label: '叶色', maxLength: 200 },
    { key: 'foliageShape', label: '叶形', maxLength: 200 },
    { key: 'height', label: '植株高度', type: 'number', minimum: 0 },
    { key: 'floweringPeriod', label: '开花期', maxLength: 100 },
    { key: 'floweringColor', label: '花色', maxLength: 100 },
    { key: 'floweringShape', label: '花形', maxLength: 100 },
    { key: 'flowerDiameter', label: '花直径', type: 'number', minimum: 0 },
    { key: 'fruit', label: '果实', maxLength: 200 },
  ],
  detail: (row) => get('/wiki/detail', { id: row.id }),
  toForm: (w) => ({
    ...w,
    ossIds: (w.imgList || []).map((p) => ({ ...p, kept: true })),
    classIds: (w.classes || []).map((c) => c.id),
    relatedWikiIds: (w.relatedWiki || []).map((r) => r.id),
  }),
  create: '/wiki/add',
  update: '/wiki/update',
  async save(body, editing, values) {
    if (!editing) return postMsg('/wiki/add', body);
    const { ossIds, classIds, relatedWikiIds, isHot, reproductionMethod, ...data } = body;
    const msg = await postMsg('/wiki/update', data);
    const added = (values.ossIds || []).filter((p) => !p.kept).map((p) => p.id);
    if (added.length) await postMsg('/wiki/uploadImg', { id: editing.id, ossIds: added });
    return msg;
  },
  remove: (row) => postMsg('/wiki/delete', ids(row)),
});

const wikiClass = crudPage({
  name: 'wiki-class',
  load: async (f, current, pageSize) => paged(await post(`/wiki-class/page?current=${current}&pageSize=${pageSize}`)),
  columns: [{ key: 'oss', label: '图标', type: 'image', width: 80 }, { key: 'name', label: '名称' }, created],
  form: [{ key: 'name', label: '名称' }, { key: 'ossId', label: '图标', type: 'image' }],
  toForm: (row) => ({ name: row.name, ossId: row.oss || null }),
  create: '/wiki-class/add',
  update: '/wiki-class/update',
  remove: (row) => postMsg('/wiki-class/delete', ids(row)),
});

const level = crudPage({
  name: 'level',
  paged: false,
  load: async () => ({ rows: (await get('/config/level/list')).list || [] }),
  columns: [
    { key: 'level', label: '等级', width: 80 },
    { key: 'title', label: '称号' },
    { key: 'minSunlight', label: '所需阳光值' },
    { key: 'perks', label: '权益' },
  ],
  form: [
    { key: 'level', label: '等级', type: 'number', minimum: 0, required: true },
    { key: 'title', label: '称号', required: true },
    { key: 'minSunlight', label: '所需阳光值', type: 'number', minimum: 0 },
    { key: 'perks', label: '权益', type: 'textarea' },
  ],
  titleKey: 'title',
  create: '/config/level/add',
  update: '/config/level/update',
});

const dimensions = [
  { value: 'PERSISTENCE', label: '勤勉成就' },
  { value: 'EXPERTISE', label: '专家成就' },
  { value: 'JOURNAL', label: '岁月记录' },
  { value: 'DISCOVERY', label: '探索发现' },
];
const badgeGroups = [
  ['water_master', '雨露均沾'], ['alive_master', '长情陪伴'], ['fert_master', '炼金术士'],
  ['prune_master', '园艺理发师'], ['repot_master', '乔迁之喜'], ['doctor_master', '植物医生'],
  ['photo_master', '光影捕手'], ['night_owl', '守夜人'],
].map(([value, label]) => ({ value, label: `${label}（${value}）` }));
const actions = [
  { value: 'ACT_WATER', label: '浇水' },
  { value: 'ACT_FERTILIZE', label: '施肥' },
  { value: 'ACT_REPOT', label: '换盆' },
  { value: 'ACT_PRUNE', label: '修剪' },
];

// Dimensions hold groups, groups hold badges: only badges are records.
const badge = crudPage({
  name: 'badge',
  paged: false,
  tree: true,
  load: async () => ({
    rows: ((await get('/config/badge/tree')) || []).map((d) => ({
      id: 'dimension:' + d.dimension,
      name: d.label,
      children: d.groups.map((g) => ({ id: `group:${d.dimension}:${g.groupId}`, name: g.groupLabel, children: g.badges })),
    })),
  }),
  isRecord: (row) => !row.children,
  columns: [
    { key: 'name', label: '名称', width: 200 },
    { key: 'icon', label: '图标', type: 'image', width: 80 },
    { key: 'tier', label: '等级', width: 70 },
    { key: 'targetAction', label: '触发动作', format: (r) => (r.targetAction ? labelOf(actions, r.targetAction) : '') },
    { key: 'threshold', label: '所需次数', width: 90 },
    { key: 'rewardSunlight', label: '奖励阳光', width: 90 },
    { key: 'sort', label: '排序', width: 70 },
  ],
  form: [
    { key: 'name', label: '名称', maxLength: 64, required: true },
    { key: 'description', label: '描述', type: 'textarea', maxLength: 255 },
    { key: 'iconId', label: '图标', type: 'image' },
    { key: 'dimension', label: '维度', type: 'select', options: dimensions, allowCreate: true, maxLength: 32, required: true },
    { key: 'groupId', label: '系列', type: 'select', options: badgeGroups, allowCreate: true, maxLength: 64, required: true },
    { key: 'tier', label: '等级', type: 'number', minimum: 0, help: '同一系列中每个等级只能有一枚徽章' },
    { key: 'targetAction', label: '触发动作', type: 'select', options: actions, allowCreate: true, maxLength: 32 },
    { key: 'threshold', label: '所需次数', type: 'number', minimum: 0 },
    { key: 'comparator', label: '比较条件', maxLength: 10, default: '>=' },
    { key: 'rewardSunlight', label: '奖励阳光', type: 'number', minimum: 0 },
    { key: 'sort', label: '排序', type: 'number' },
  ],
  toForm: (b) => ({ ...b, iconId: b.icon || null }),
  create: '/config/badge/add',
  update: '/config/badge/update',
  remove: (row) => getMsg('/config/badge/delete', { id: row.id }),
});

const itemTypes = [
  { value: 'PHYSICAL', label: '实物' },
  { value: 'VIRTUAL', label: '虚拟' },
];
const itemStatus = [
  { value: 1, label: '在售' },
  { value: 2, label: '下架' },
];
const shopItem = crudPage({
  name: 'shop-item',
  load: pagedPost('/exchange/item/list', (f) => ({ keyword: f.keyword, type: f.type, status: f.status || 0 })),
  filters: [
    { key: 'keyword', label: '名称' },
    { key: 'type', label: '类型', type: 'select', options: itemTypes },
    { key: 'status', label: '状态', type: 'select', options: itemStatus },
  ],
  columns: [
    { key: 'image', label: '图片', type: 'image', width: 80 },
    { key: 'name', label: '名称' },
    { key: 'type', label: '类型', width: 70, format: (r) => labelOf(itemTypes, r.type) },
    { key: 'costSunlight', label: '价格（阳光）', width: 110 },
    { key: 'stock', label: '库存', width: 80, format: (r) => (r.stock < 0 ? '不限' : r.stock) },
    { key: 'limitPerUser', label: '每人限兑', width: 90, format: (r) => (r.limitPerUser > 0 ? r.limitPerUser : '不限') },
    { key: 'status', label: '状态', type: 'tag', width: 80, format: (r) => labelOf(itemStatus, r.status),
      tagType: (r) => (r.status === 1 ? 'success' : 'info') },
    { key: 'startTime', label: '开始时间', width: 160, format: (r) => timeText(r.startTime) },
    { key: 'endTime', label: '结束时间', width: 160, format: (r) => timeText(r.endTime) },
  ],
  form: [
    { key: 'name', label: '名称', maxLength: 100 },
    { key: 'type', label: '类型', type: 'select', options: itemTypes, default: 'PHYSICAL', maxLength: 20 },
    { key: 'costSunlight', label: '价格（阳光）', type: 'number', default: 1 },
    { key: 'stock', label: '库存', type: 'number', default: -1, help: '负数表示不限库存；新建时 0 也表示不限' },
    { key: 'limitPerUser', label: '每人限兑', type: 'number', help: '0 表示不限' },
    { key: 'status', label: '状态', type: 'select', options: itemStatus, default: 1, editOnly: true },
    { key: 'sort', label: '排序', type: 'number' },
    { key: 'startTime', label: '开始时间', type: 'datetime', help: '设置后不能清空' },
    { key: 'endTime', label: '结束时间', type: 'datetime', help: '设置后不能清空' },
    { key: 'imageId', label: '图片', type: 'image' },
    { key: 'description', label: '描述', type: 'textarea' },
  ],
  toForm: (r) => ({ ...r, imageId: r.image || null, startTime: timeText(r.startTime), endTime: timeText(r.endTime) }),
  create: '/exchange/item/create',
  update: '/exchange/item/update',
  remove: (row) => postMsg('/exchange/item/delete', { id: row.id }),
});

// Statuses 1, 4 and 5 mean something to the server; 2 (shipped) is the console's own.
const orderStatus = [
  { value: 1, label: '待处理' },
  { value: 2, label: '已发货' },
  { value: 4, label: '已完成' },
  { value: 5, label: '已取消' },
];
const shopOrder = crudPage({
  name: 'shop-order',
  load: pagedPost('/exchange/order/list', (f) => ({ keyword: f.keyword, status: f.status || 0, userId: f.userId })),
  filters: [
    { key: 'keyword', label: '商品/收件人' },
    { key: 'status', label: '状态', type: 'select', options: orderStatus },
    { key: 'userId', label: '用户ID' },
  ],
  columns: [
    { key: 'itemName', label: '商品' },
    { key: 'quantity', label: '数量', width: 70 },
    { key: 'costSunlight', label: '阳光', width: 80 },
    { key: 'status', label: '状态', type: 'tag', width: 90, format: (r) => labelOf(orderStatus, r.status),
      tagType: (r) => ({ 1: 'warning', 4: 'success', 5: 'info' })[r.status] },
    { key: 'recipientName', label: '收件人' },
    { key: 'phone', label: '电话', width: 120 },
    { key: 'address', label: '地址', width: 200 },
    { key: 'trackingNo', label: '物流单号' },
    { key: 'remark', label: '备注' },
    created,
  ],
  form: [
    { key: 'status', label: '状态', type: 'select', options: orderStatus },
    { key: 'trackingNo', label: '物流单号' },
    { key: 'remark', label: '备注', type: 'textarea' },
  ],
  editLabel: '处理',
  update: '/exchange/order/update',
  // Only fields that are filled change: an empty tracking number keeps the old one.
  toForm: (r) => ({ status: r.status, trackingNo: '', remark: '' }),
  actionsWidth: 180,
  actions: [
    {
      label: '取消订单',
      name: 'cancel-order',
      async run(row, reload) {
        if (!(await confirmDanger(`取消订单“${row.itemName}”并退还 ${row.costSunlight} 阳光？`))) return;
        showDone(await postMsg('/exchange/order/update', { id: row.id, status: 5 }));
        reload();
      },
    },
  ],
});

const topic = crudPage({
  name: 'topic',
  load: pagedPost('/topic/page'),
  columns: [
    { key: 'title', label: '标题' },
    { key: 'startTime', label: '开始时间', width: 160, format: (r) => timeText(r.startTime) },
    { key: 'endTime', label: '结束时间', width: 160, format: (r) => timeText(r.endTime) },
    { key: 'remark', label: '备注' },
    created,
  ],
  form: [
    { key: 'title', label: '标题', required: true },
    { key: 'startTime', label: '开始时间', type: 'datetime' },
    { key: 'endTime', label: '结束时间', type: 'datetime' },
    { key: 'remark', label: '备注', type: 'textarea' },
  ],
  toForm: (r) => ({ ...r, startTime: timeText(r.startTime), endTime: timeText(r.endTime) }),
  titleKey: 'title',
  create: '/topic/add',
  update: '/topic/update',
  remove: (row) => postMsg('/topic/delete', ids(row)),
});

const reviewStates = [
  { value: 0, label: '待审核' },
  { value: 1, label: '已通过' },
  { value: 2, label: '违规' },
];
const postPage = crudPage({
  name: 'post',
  load: pagedPost('/post/page', (f) => ({ title: f.title, ...(f.hasReviewed === '' ? {} : { hasReviewed: f.hasReviewed }) })),
  filters: [
    { key: 'title', label: '标题' },
    { key: 'hasReviewed', label: '审核', type: 'select', options: reviewStates },
  ],
  columns: [
    { key: 'imgList', label: '图片', type: 'images', width: 140 },
    { key: 'title', label: '标题' },
    { key: 'content', label: '内容', width: 240, format: (r) => (r.content?.length > 60 ? r.content.slice(0, 60) + '…' : r.content) },
    { key: 'publisher', label: '发布者', format: (r) => r.publisher?.nickName || r.publisher?.name || '' },
    { key: 'hasReviewed', label: '审核', type: 'tag', width: 80, format: (r) => labelOf(reviewStates, r.hasReviewed),
      tagType: (r) => ['warning', 'success', 'danger'][r.hasReviewed] },
    { key: 'counts', label: '赞/评/藏', width: 100, format: (r) => `${r.likeCount}/${r.commentCount}/${r.starCount}` },
    created,
  ],
  titleKey: 'title',
  remove: (row) => postMsg('/post/delete', ids(row)),
});

const file = crudPage({
  name: 'file',
  load: pagedPost('/oss/getFileList', (f) => ({ name: f.name })),
  filters: [{ key: 'name', label: '文件名' }],
  columns: [
    { key: 'preview', label: '预览', type: 'image', width: 80, format: (r) => r },
    { key: 'name', label: '文件名' },
    { key: 'suffix', label: '类型', width: 80 },
    { key: 'tag', label: '标签', width: 100 },
    { key: 'url', label: '地址', width: 260 },
    created,
  ],
  // The picture is stored as soon as it is chosen.
  form: [{ key: 'file', label: '图片', type: 'image', required: true }],
  create: '/oss/upload',
  createLabel: '上传',
  save: async () => '上传成功',
  remove: (row) => postMsg('/oss/delete', ids(row)),
});

const user = crudPage({
  name: 'user',
  load: pagedPost('/user/getUserList', (f) => ({ account: f.account, phone: f.phone })),
  filters: [
    { key: 'account', label: '账号', maxLength: 11 },
    { key: 'phone', label: '手机号', maxLength: 20 },
  ],
  columns: [
    { key: 'avatar', label: '头像', type: 'image', width: 80 },
    { key: 'account', label: '账号' },
    { key: 'name', label: '姓名' },
    { key: 'nickName', label: '昵称' },
    { key: 'phone', label: '手机号' },
    created,
  ],
  form: [
    { key: 'account', label: '账号', maxLength: 11, required: true },
    { key: 'password', label: '密码', type: 'password', createOnly: true, required: true },
    { key: 'name', label: '姓名', maxLength: 20 },
    { key: 'phone', label: '手机号', maxLength: 20 },
    { key: 'avatarId', label: '头像', type: 'image' },
  ],
  detail: (row) => get('/user/detail', { id: row.id }),
  toForm: (u) => ({ account: u.account, name: u.name, phone: u.phone, avatarId: u.avatar || null }),
  titleKey: 'account',
  create: '/user/save',
  update: '/user/update',
  actionsWidth: 240,
  actions: [
    { label: '授予角色', name: 'grant-roles', dialog: GrantRoles },
    { label: '修改密码', name: 'change-password', dialog: ChangePassword },
  ],
  remove: (row) => postMsg('/user/delete', ids(row)),
});

const role = crudPage({
  name: 'role',
  load: pagedPost('/role/getRoleList', (f) => ({ name: f.name, code: f.code })),
  filters: [
    { key: 'name', label: '名称', maxLength: 20 },
    { key: 'code', label: '编码', maxLength: 20 },
  ],
  columns: [{ key: 'name', label: '名称' }, { key: 'code', label: '编码' }, { key: 'sort', label: '排序', width: 80 }, created],
  form: [
    { key: 'name', label: '名称', maxLength: 20, required: true },
    { key: 'code', label: '编码', maxLength: 20, required: true },
    { key: 'sort', label: '排序', type: 'number' },
  ],
  create: '/role/save',
  update: '/role/update',
  actionsWidth: 200,
  actions: [{ label: '授权菜单', name: 'grant-menus', dialog: GrantMenus }],
  remove: (row) => postMsg('/role/delete', ids(row)),
});

// Options for a new entry's parent: every entry, indented by depth.
async function menuParents() {
  const out = [{ value: '0', label: '（顶级）' }];
  const walk = (es, depth) =>
    (es || []).forEach((e) => {
      out.push({ value: e.id, label: '　'.repeat(depth) + (e.title || e.name) });
      walk(e.children, depth + 1);
    });
  walk(await post('/menu/getAllMenuTree', { category: 0, parentId: '0' }), 0);
  return out;
}
const menu = crudPage({
  name: 'menu',
  paged: false,
  tree: true,
  load: async () => ({ rows: (await post('/menu/getAllMenuTree', { category: 0, parentId: '0' })) || [] }),
  columns: [
    { key: 'title', label: '标题', width: 180 },
    { key: 'name', label: '名称' },
    { key: 'path', label: '路径' },
    { key: 'icon', label: '图标' },
    { key: 'code', label: '编码', width: 180 },
    { key: 'category', label: '类别', width: 70 },
    { key: 'sort', label: '排序', width: 70 },
  ],
  // The parent is chosen at creation; an update keeps it.
  form: [
    { key: 'parentId', label: '上级菜单', type: 'select', loadOptions: menuParents, default: '0', fixed: true },
    { key: 'category', label: '类别', type: 'number', default: 1, help: '类别 1 的菜单出现在侧边栏' },
    { key: 'name', label: '名称', maxLength: 20, required: true },
    { key: 'title', label: '标题', maxLength: 20 },
    { key: 'code', label: '编码', maxLength: 50 },
    { key: 'path', label: '路径', maxLength: 100 },
    { key: 'icon', label: '图标', maxLength: 20, help: 'Element Plus 图标名，如 Document' },
    { key: 'permission', label: '权限', maxLength: 20 },
    { key: 'locale', label: '语言键', maxLength: 50 },
    { key: 'sort', label: '排序', type: 'number' },
  ],
  toForm: ({ children, ...m }) => m,
  titleKey: 'title',
  create: '/menu/save',
  update: '/menu/update',
  remove: (row) => getMsg('/menu/delete', { id: row.id }),
});

const client = crudPage({
  name: 'client',
  load: pagedPost('/client/getClientList', (f) => ({ clientId: f.clientId, name: f.name })),
  filters: [
    { key: 'clientId', label: '客户端ID', maxLength: 20 },
    { key: 'name', label: '名称', maxLength: 50 },
  ],
  columns: [
    { key: 'clientId', label: '客户端ID' },
    { key: 'name', label: '名称' },
    { key: 'grantType', label: '授权类型' },
    { key: 'activeTimeout', label: '活跃超时', width: 100 },
    created,
  ],
  form: [
    { key: 'clientId', label: '客户端ID', maxLength: 20, required: true },
    { key: 'name', label: '名称', maxLength: 50 },
    { key: 'grantType', label: '授权类型', maxLength: 50 },
    { key: 'additionalInfo', label: '附加信息', type: 'textarea' },
    { key: 'activeTimeout', label: '活跃超时', type: 'number', minimum: 0 },
  ],
  create: '/client/save',
  update: '/client/update',
  remove: (row) => postMsg('/client/delete', ids(row)),
});

export const pages = {
  '/dashboard': Dashboard,
  '/wiki': wiki,
  '/wiki-class': wikiClass,
  '/level': level,
  '/badge': badge,
  '/shop-item': shopItem,
  '/shop-order': shopOrder,
  '/topic': topic,
  '/post': postPage,
  '/file': file,
  '/user': user,
  '/role': role,
  '/menu': menu,
  '/client': client,
};
