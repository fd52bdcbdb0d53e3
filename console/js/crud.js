// A console page made from a short description: a list with filters and paging, a
// create/edit form checked against the API's limits, delete with confirmation, and the
// page's own row actions. Every failure shows the server's msg.
//
// description: {
//   load(filters, page, pageSize) -> {rows, total}     the list (total absent: no paging)
//   filters: [field], columns: [{key, label, width, type: 'image'|'images'|'tag', format(row)}]
//   form: [field], create: path, update: path           the form and the routes it posts to
//   toForm(row) -> values, toBody(values, editing) -> body, detail(row) -> row for editing
//   save(body, editing, values)                          instead of posting to create/update
//   remove(row) -> msg, removeText(row)                  delete, after confirming
//   actions: [{label, run(row, reload)} or {label, dialog}] extra row buttons: an action or a
//                                                         dialog component given the row
//   tree: true, isRecord(row)                            rows with children; which rows edit
// }
import { ref, reactive, computed, onMounted } from 'vue';
import { post, postMsg, bodySchema } from './api.js';
import { FormField, fieldRules, withLimits } from './fields.js';
import { showFailure, showDone, confirmDanger } from './notice.js';

const emptyValue = (f) =>
  f.default !== undefined ? f.default : f.type === 'number' ? 0 : f.type === 'switch' ? 0 :
  f.type === 'images' || f.multiple ? [] : f.type === 'image' ? null : '';

// Pictures travel as file ids.
function plainBody(fields, values) {
  const body = {};
  for (const f of fields) {
    const v = values[f.key];
    if (f.type === 'image') body[f.key] = v ? v.id : '';
    else if (f.type === 'images') body[f.key] = (v || []).map((p) => p.id);
    else body[f.key] = v ?? emptyValue(f);
  }
  return body;
}

export function crudPage(d) {
  return {
    components: { FormField },
    setup() {
      const filters = reactive(Object.fromEntries((d.filters || []).map((f) => [f.key, emptyValue(f)])));
      const rows = ref([]);
      const total = ref(0);
      const page = ref(1);
      const pageSize = ref(10);
      const loading = ref(false);
      const dialog = reactive({ open: false, editing: null, values: {}, fields: [], busy: false });
      const formRef = ref();
      const limits = reactive({ create: {}, update: {} });

      async function reload() {
        loading.value = true;
        try {
          const got = await d.load({ ...filters }, page.value, pageSize.value);
          rows.value = got.rows || [];
          total.value = got.total ?? rows.value.length;
        } catch (e) {
          showFailure(e);
        } finally {
          loading.value = false;
        }
      }
      function search() {
        page.value = 1;
        reload();
      }
      function resetFilters() {
        for (const f of d.filters || []) filters[f.key] = emptyValue(f);
        search();
      }

      async function openForm(row) {
        let source = row;
        if (row && d.detail) {
          try {
            source = await d.detail(row);
          } catch (e) {
            return showFailure(e);
          }
        }
        const schema = row ? limits.update : limits.create;
        dialog.fields = (d.form || []).filter((f) => (row ? !f.createOnly : !f.editOnly)).map((f) => withLimits(f, schema));
        const values = Object.fromEntries(dialog.fields.map((f) => [f.key, emptyValue(f)]));
        if (source) Object.assign(values, d.toForm ? d.toForm(source) : source);
        dialog.values = values;
        dialog.editing = source || null;
        dialog.open = true;
        formRef.value?.clearValidate();
      }

      async function submit() {
        if (!(await formRef.value.validate().catch(() => false))) return;
        dialog.busy = true;
        try {
          const editing = dialog.editing;
          let body = plainBody(dialog.fields, dialog.values);
          if (editing) body.id = editing.id;
          if (d.toBody) body = d.toBody(body, editing, dialog.values);
          const msg = d.save ? await d.save(body, editing, dialog.values) : await postMsg(editing ? d.update : d.create, body);
          showDone(msg);
          dialog.open = false;
          reload();
        } catch (e) {
          showFailure(e);
        } finally {
          dialog.busy = false;
        }
      }

      async function remove(row) {
        const text = d.removeText ? d.removeText(row) : `确定删除“${row[d.titleKey || 'name'] ?? row.id}”吗？`;
        if (!(await confirmDanger(text))) return;
        try {
          showDone(await d.remove(row));
          reload();
        } catch (e) {
          showFailure(e);
        }
      }

      const extra = reactive({ open: false, action: null, row: null });
      async function act(action, row) {
        if (action.dialog) return Object.assign(extra, { open: true, action, row });
        try {
          await action.run(row, reload);
        } catch (e) {
          showFailure(e);
        }
      }

      onMounted(async () => {
        if (d.create) limits.create = await bodySchema(d.create);
        if (d.update) limits.update = await bodySchema(d.update);
        reload();
      });
      const rules = computed(() => Object.fromEntries(dialog.fields.map((f) => [f.key, fieldRules(f)])));
      const isRecord = (row) => (d.isRecord ? d.isRecord(row) : true);
      const cell = (row, c) => (c.format ? c.format(row) : row[c.key]);
      const pictures = (row, c) => {
        const v = c.format ? c.format(row) : row[c.key];
        return (Array.isArray(v) ? v : v ? [v] : []).filter((p) => p && p.url);
      };
      return {
        d, filters, rows, total, page, pageSize, loading, dialog, formRef, rules, cell, pictures,
        reload, search, resetFilters, openForm, submit, remove, act, extra, isRecord,
      };
    },
    template: `
    <div class="crud" :data-page="d.name">
      <el-form v-if="d.filters && d.filters.length" inline class="filters" @submit.prevent="search">
        <el-form-item v-for="f in d.filters" :key="f.key" :label="f.label" :data-filter="f.key">
          <FormField :field="f" v-model="filters[f.key]" />
        </el-form-item>
        <el-form-item>
          <el-button type="primary" native-type="submit" class="search">查询</el-button>
          <el-button @click="resetFilters">重置</el-button>
        </el-form-item>
      </el-form>
      <div class="toolbar">
        <el-button v-if="d.create" type="primary" class="create" @click="openForm(null)">{{ d.createLabel || '新建' }}</el-button>
        <el-button @click="reload">刷新</el-button>
      </div>
      <el-table :data="rows" v-loading="loading" border stripe row-key="id" :tree-props="{ children: 'children' }"
        :default-expand-all="!!d.tree" class="rows">
        <el-table-column v-for="c in d.columns" :key="c.key" :label="c.label" :min-width="c.width || 120">
          <template #default="{ row }">
            <div v-if="c.type === 'image' || c.type === 'images'" class="cell-pictures">
              <el-image v-for="p in pictures(row, c)" :key="p.id" :src="p.url" fit="cover" class="thumb"
                :preview-src-list="[p.url]" preview-teleported />
            </div>
            <el-tag v-else-if="c.type === 'tag'" :type="(c.tagType && c.tagType(row)) || 'info'">{{ cell(row, c) }}</el-tag>
            <span v-else>{{ cell(row, c) }}</span>
          </template>
        </el-table-column>
        <el-table-column label="操作" :min-width="d.actionsWidth || 160" fixed="right">
          <template #default="{ row }">
            <template v-if="isRecord(row)">
              <el-button v-if="d.update" link type="primary" class="edit" @click="openForm(row)">{{ d.editLabel || '编辑' }}</el-button>
              <el-button v-for="a in d.actions || []" :key="a.label" link type="primary" :class="a.name" @click="act(a, row)">{{ a.label }}</el-button>
              <el-button v-if="d.remove" link type="danger" class="remove" @click="remove(row)">删除</el-button>
            </template>
          </template>
        </el-table-column>
      </el-table>
      <el-pagination v-if="d.paged !== false" class="pager" layout="total, sizes, prev, pager, next"
        :total="total" v-model:current-page="page" v-model:page-size="pageSize" :page-sizes="[10, 20, 50]"
        @current-change="reload" @size-change="search" />
      <el-dialog v-model="dialog.open" :title="dialog.editing ? '编辑' : '新建'" width="640px" class="form-dialog" destroy-on-close>
        <el-form ref="formRef" :model="dialog.values" :rules="rules" label-width="110px" @submit.prevent="submit">
          <el-form-item v-for="f in dialog.fields" :key="f.key" :label="f.label" :prop="f.key" :data-field="f.key">
            <FormField :field="f" v-model="dialog.values[f.key]" :disabled="!!dialog.editing && f.fixed" />
            <div v-if="f.help" class="field-help">{{ f.help }}</div>
          </el-form-item>
        </el-form>
        <template #footer>
          <el-button @click="dialog.open = false">取消</el-button>
          <el-button type="primary" class="save" :loading="dialog.busy" @click="submit">保存</el-button>
        </template>
      </el-dialog>
      <el-dialog v-model="extra.open" :title="extra.action && extra.action.label" width="560px" class="action-dialog" destroy-on-close>
        <component v-if="extra.open" :is="extra.action.dialog" :row="extra.row" @done="extra.open = false; reload()" />
      </el-dialog>
    </div>`,
  };
}

// The {rows, total} of a paged answer.
export const paged = (data) => ({ rows: data?.list || [], total: data?.total || 0 });
// A list answer posted to `path` with the paging fields.
export const pagedPost = (path, extra = (f) => f) => async (filters, current, pageSize) =>
  paged(await post(path, { current, pageSize, ...extra(filters) }));
