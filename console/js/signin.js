// Sign-in with account, password and the captcha drawn by the server.
import { ref, reactive, onMounted } from 'vue';
import { get, post, session, signedIn, ApiError, tokenAccount } from './api.js';

export default {
  setup() {
    const form = reactive({ account: '', password: '', captcha: '', captchaId: '' });
    const image = ref('');
    const failure = ref(session.reason);
    const busy = ref(false);
    const formRef = ref();
    const rules = {
      account: [{ required: true, message: '请输入账号', trigger: 'blur' }],
      password: [{ required: true, message: '请输入密码', trigger: 'blur' }],
      captcha: [{ required: true, message: '请输入验证码', trigger: 'blur' }],
    };

    async function drawCaptcha() {
      form.captcha = '';
      try {
        const c = await get('/auth/captcha');
        form.captchaId = c.captchaId;
        image.value = c.captcha;
      } catch (e) {
        failure.value = e.message;
      }
    }

    async function submit() {
      if (!(await formRef.value.validate().catch(() => false))) return;
      busy.value = true;
      try {
        const answer = await post('/auth/login', { ...form });
        if (!tokenAccount(answer.token)) throw new ApiError('权限不足：请使用管理员账号登录');
        signedIn(answer);
        location.hash = '#/';
      } catch (e) {
        failure.value = e.message;
        drawCaptcha();  // an answer is good for one attempt only
      } finally {
        busy.value = false;
      }
    }

    onMounted(drawCaptcha);
    return { form, image, failure, busy, formRef, rules, submit, drawCaptcha };
  },
  template: `
  <div class="signin">
    <el-card class="signin-card">
      <h2>brivanta 管理后台</h2>
      <el-alert v-if="failure" :title="failure" type="error" show-icon :closable="false" class="signin-failure" />
      <el-form ref="formRef" :model="form" :rules="rules" label-width="70px" @submit.prevent="submit">
        <el-form-item label="账号" prop="account">
          <el-input v-model="form.account" name="account" maxlength="11" autocomplete="username" />
        </el-form-item>
        <el-form-item label="密码" prop="password">
          <el-input v-model="form.password" name="password" type="password" show-password autocomplete="current-password" />
        </el-form-item>
        <el-form-item label="验证码" prop="captcha">
          <div class="captcha-row">
            <el-input v-model="form.captcha" name="captcha" />
            <img v-if="image" :src="image" class="captcha" title="看不清？换一张" alt="验证码" @click="drawCaptcha">
          </div>
        </el-form-item>
        <el-button type="primary" native-type="submit" :loading="busy" class="signin-button">登录</el-button>
      </el-form>
    </el-card>
  </div>`,
};
