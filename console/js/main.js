// The console: the sign-in page, or the shell with its sidebar and the page the address names.
import { createApp, computed } from 'vue';
import ElementPlus from 'element-plus';
import zhCn from 'element-plus/zh-cn';
import * as Icons from '@element-plus/icons-vue';
import { session, signedOut, tokenAccount } from './api.js';
import SignIn from './signin.js';
import Shell from './shell.js';

// A token that is no console account's (a mini-program user's) is refused before any page asks.
if (session.token && !tokenAccount(session.token)) signedOut('权限不足：请使用管理员账号登录');

const app = createApp({
  components: { SignIn, Shell },
  setup() {
    return { signed: computed(() => !!session.token) };
  },
  template: `<Shell v-if="signed" /><SignIn v-else />`,
});
app.use(ElementPlus, { locale: zhCn });
for (const [name, component] of Object.entries(Icons)) app.component('Icon' + name, component);
app.mount('#app');
