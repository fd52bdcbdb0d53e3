// The signed-in console: the sidebar built from the caller's route tree (what their roles
// grant), the header with sign-out, and the page the address (#/path) names.
import { ref, computed, onMounted, onUnmounted } from 'vue';
import { get, getMsg, session, signedOut } from './api.js';
import { pages } from './pages.js';

// The entries of a tree that open a page, in sidebar order.
function pageEntries(tree) {
  return (tree || []).flatMap((e) => [...(e.path ? [e] : []), ...pageEntries(e.children)]);
}

const SideEntry = {
  name: 'SideEntry',
  props: ['entry'],
  template: `
  <el-sub-menu v-if="entry.children && entry.children.length" :index="entry.id">
    <template #title>
      <el-icon v-if="entry.icon"><component :is="'Icon' + entry.icon" /></el-icon>
      <span>{{ entry.title || entry.name }}</span>
    </template>
    <SideEntry v-for="c in entry.children" :key="c.id" :entry="c" />
  </el-sub-menu>
  <el-menu-item v-else :index="entry.path || entry.id" :data-path="entry.path">
    <el-icon v-if="entry.icon"><component :is="'Icon' + entry.icon" /></el-icon>
    <span>{{ entry.title || entry.name }}</span>
  </el-menu-item>`,
};

export default {
  components: { SideEntry },
  setup() {
    const tree = ref([]);
    const loaded = ref(false);
    const path = ref(location.hash.replace(/^#/, '') || '/');
    const onHash = () => (path.value = location.hash.replace(/^#/, '') || '/');
    const granted = computed(() => pageEntries(tree.value));
    // A page opens only when the caller's menus grant it.
    const current = computed(() => {
      const entry = granted.value.find((e) => e.path === path.value);
      return entry && pages[entry.path] ? { entry, page: pages[entry.path] } : null;
    });

    async function load() {
      try {
        tree.value = (await get('/menu/getUserMenuTree')) || [];
      } catch {
        tree.value = [];  // a refused token has sent us back to sign-in already
      }
      loaded.value = true;
      if (!current.value && granted.value.length) location.hash = '#' + granted.value[0].path;
    }

    async function signOut() {
      try {
        await getMsg('/auth/logout');
      } catch {
        // Signed out here either way.
      }
      signedOut('已退出登录');
      location.hash = '';
    }

    onMounted(() => {
      window.addEventListener('hashchange', onHash);
      load();
    });
    onUnmounted(() => window.removeEventListener('hashchange', onHash));
    const open = (index) => (location.hash = '#' + index);
    return { tree, loaded, path, current, granted, open, signOut, user: computed(() => session.user) };
  },
  template: `
  <el-container class="shell">
    <el-aside width="210px" class="sidebar">
      <div class="brand">brivanta 管理后台</div>
      <el-menu :default-active="path" @select="open" class="side-menu">
        <SideEntry v-for="e in tree" :key="e.id" :entry="e" />
      </el-menu>
    </el-aside>
    <el-container>
      <el-header class="topbar">
        <span class="page-title">{{ current ? (current.entry.title || current.entry.name) : '' }}</span>
        <span class="who">{{ user ? (user.name || user.account) : '' }}</span>
        <el-button class="signout" link type="primary" @click="signOut">退出登录</el-button>
      </el-header>
      <el-main>
        <component v-if="current" :is="current.page" :key="path" />
        <el-empty v-else-if="loaded && !granted.length" description="您的角色没有可用的菜单，请联系管理员授权" />
        <el-empty v-else-if="loaded" description="页面不存在或未授权" />
      </el-main>
    </el-container>
  </el-container>`,
};
