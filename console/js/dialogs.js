// The grant dialogs: the menu entries a role grants, the roles a user holds, and a new
// password. Each shows what is granted now and replaces it on saving.
import { ref, onMounted } from 'vue';
import { get, post, postMsg } from './api.js';
import { showFailure, showDone } from './notice.js';

export const GrantMenus = {
  props: ['row'],
  emits: ['done'],
  setup(props, { emit }) {
    const tree = ref([]);
    const treeRef = ref();
    const busy = ref(false);
    onMounted(async () => {
      try {
        tree.value = (await post('/menu/getAllMenuTree', { category: 0, parentId: '0' })) || [];
        const granted = (await get('/role/getMenuIds', { id: props.row.id })).menuIds || [];
        // Only leaves are checked: a checked group would check all its children.
        const leaves = new Set();
        const walk = (es) => es.forEach((e) => (e.children?.length ? walk(e.children) : leaves.add(e.id)));
        walk(tree.value);
        treeRef.value.setCheckedKeys(granted.filter((id) => leaves.has(id)));
      } catch (e) {
        showFailure(e);
      }
    });
    async function save() {
      busy.value = true;
      try {
        // A group is granted with any of its pages, so that the sidebar nests them.
        const menuIds = [...treeRef.value.getCheckedKeys(), ...treeRef.value.getHalfCheckedKeys()];
        showDone(await postMsg('/role/grantMenu', { roleId: props.row.id, menuIds }));
        emit('done');
      } catch (e) {
        showFailure(e);
      } finally {
        busy.value = false;
      }
    }
    return { tree, treeRef, busy, save };
  },
  template: `
  <el-tree ref="treeRef" :data="tree" node-key="id" show-checkbox default-expand-all class="grant-tree"
    :props="{ label: (d) => d.title || d.name, children: 'children' }" />
  <div class="dialog-actions"><el-button type="primary" class="grant-save" :loading="busy" @click="save">保存授权</el-button></div>`,
};

export const GrantRoles = {
  props: ['row'],
  emits: ['done'],
  setup(props, { emit }) {
    const roles = ref([]);
    const chosen = ref([]);
    const busy = ref(false);
    onMounted(async () => {
      try {
        roles.value = (await post('/role/getRoleList', { current: 1, pageSize: 1000 })).list || [];
        chosen.value = (await get('/user/getRoleIds', { id: props.row.id })).roleIds || [];
      } catch (e) {
        showFailure(e);
      }
    });
    async function save() {
      busy.value = true;
      try {
        showDone(await postMsg('/user/grantRole', { userId: props.row.id, roleIds: chosen.value }));
        emit('done');
      } catch (e) {
        showFailure(e);
      } finally {
        busy.value = false;
      }
    }
    return { roles, chosen, busy, save };
  },
  template: `
  <el-checkbox-group v-model="chosen" class="grant-roles">
    <el-checkbox v-for="r in roles" :key="r.id" :value="r.id" :label="r.name + '（' + r.code + '）'" />
  </el-checkbox-group>
  <div class="dialog-actions"><el-button type="primary" class="grant-save" :loading="busy" @click="save">保存授权</el-button></div>`,
};

export const ChangePassword = {
  props: ['row'],
  emits: ['done'],
  setup(props, { emit }) {
    const form = ref({ newPwd: '', again: '' });
    const formRef = ref();
    const busy = ref(false);
    const rules = {
      // bcrypt reads at most 72 bytes; the server refuses longer passwords.
      newPwd: [
        { required: true, message: '请输入新密码', trigger: 'blur' },
        { validator: (r, v, ok) => ok(new TextEncoder().encode(v).length > 72 ? new Error('密码最多 72 字节') : undefined), trigger: 'blur' },
      ],
      again: [{ validator: (r, v, ok) => ok(v !== form.value.newPwd ? new Error('两次输入的密码不一致') : undefined), trigger: 'blur' }],
    };
    async function save() {
      if (!(await formRef.value.validate().catch(() => false))) return;
      busy.value = true;
      try {
        showDone(await postMsg('/user/changePassword', { id: props.row.id, newPwd: form.value.newPwd }));
        emit('done');
      } catch (e) {
        showFailure(e);
      } finally {
        busy.value = false;
      }
    }
    return { form, formRef, rules, busy, save };
  },
  template: `
  <el-form ref="formRef" :model="form" :rules="rules" label-width="90px" @submit.prevent="save">
    <el-form-item label="新密码" prop="newPwd"><el-input v-model="form.newPwd" type="password" show-password /></el-form-item>
    <el-form-item label="确认密码" prop="again"><el-input v-model="form.again" type="password" show-password /></el-form-item>
  </el-form>
  <div class="dialog-actions"><el-button type="primary" :loading="busy" @click="save">保存</el-button></div>`,
};
