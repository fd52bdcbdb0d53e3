// One form field of a console form, by its type: text, textarea, password, number, switch
// (0/1), select (options or a loader), datetime ("YYYY-MM-DD hh:mm:ss"), image (one file
// record) and images (several). Pictures are uploaded at once through /oss/upload; the field
// holds the file records {id, url}.
import { ref, onMounted } from 'vue';
import { upload } from './api.js';
import { showFailure } from './notice.js';

export const FormField = {
  props: ['field', 'modelValue', 'disabled'],
  emits: ['update:modelValue'],
  setup(props, { emit }) {
    const options = ref(props.field.options || []);
    const uploading = ref(false);
    onMounted(async () => {
      if (props.field.loadOptions) {
        try {
          options.value = await props.field.loadOptions();
        } catch (e) {
          showFailure(e);
        }
      }
    });
    const set = (v) => emit('update:modelValue', v);
    const pictures = () => (props.field.type === 'image' ? (props.modelValue ? [props.modelValue] : []) : props.modelValue || []);
    async function add(request) {
      uploading.value = true;
      try {
        const file = await upload(request.file);
        set(props.field.type === 'image' ? file : [...pictures(), file]);
      } catch (e) {
        showFailure(e);
      } finally {
        uploading.value = false;
      }
    }
    function drop(file) {
      set(props.field.type === 'image' ? null : pictures().filter((p) => p !== file));
    }
    return { options, set, pictures, add, drop, uploading };
  },
  template: `
  <el-input v-if="!field.type || field.type === 'text' || field.type === 'password'" :model-value="modelValue"
    @update:model-value="set" :type="field.type === 'password' ? 'password' : 'text'" :disabled="disabled"
    :maxlength="field.maxLength" :show-word-limit="!!field.maxLength" :placeholder="field.placeholder" clearable />
  <el-input v-else-if="field.type === 'textarea'" type="textarea" :rows="3" :model-value="modelValue" @update:model-value="set"
    :disabled="disabled" :maxlength="field.maxLength" :show-word-limit="!!field.maxLength" />
  <el-input-number v-else-if="field.type === 'number'" :model-value="modelValue" @update:model-value="set"
    :disabled="disabled" :min="field.minimum ?? -Infinity" :max="field.maximum ?? Infinity" :step="1" step-strictly />
  <el-switch v-else-if="field.type === 'switch'" :model-value="modelValue" @update:model-value="set"
    :active-value="1" :inactive-value="field.off ?? 0" :disabled="disabled" />
  <el-select v-else-if="field.type === 'select'" :model-value="modelValue" @update:model-value="set"
    :multiple="!!field.multiple" :disabled="disabled" filterable clearable :allow-create="!!field.allowCreate" :placeholder="field.placeholder || '请选择'">
    <el-option v-for="o in options" :key="o.value" :value="o.value" :label="o.label" />
  </el-select>
  <el-date-picker v-else-if="field.type === 'datetime'" type="datetime" :model-value="modelValue" @update:model-value="set"
    value-format="YYYY-MM-DD HH:mm:ss" :disabled="disabled" placeholder="选择时间" />
  <div v-else-if="field.type === 'image' || field.type === 'images'" class="pictures">
    <div v-for="p in pictures()" :key="p.id" class="picture">
      <el-image :src="p.url" fit="cover" :preview-src-list="[p.url]" preview-teleported />
      <el-button v-if="!disabled && !p.kept" class="picture-drop" size="small" circle @click="drop(p)">×</el-button>
    </div>
    <el-upload v-if="!disabled && (field.type === 'images' || !modelValue)" :show-file-list="false" :http-request="add"
      accept="image/*" class="picture-add">
      <el-button :loading="uploading">上传图片</el-button>
    </el-upload>
  </div>`,
};

// The element-plus rules of a field: its own and those the API document states for the body.
export function fieldRules(field) {
  const rules = [];
  const label = field.label;
  if (field.required)
    rules.push({ required: true, message: `请填写${label}`, trigger: ['blur', 'change'] });
  if (field.maxLength)
    rules.push({ max: field.maxLength, message: `${label}最多 ${field.maxLength} 个字符`, trigger: 'blur' });
  if (field.minLength)
    rules.push({ min: field.minLength, message: `${label}至少 ${field.minLength} 个字符`, trigger: 'blur' });
  if (field.minimum !== undefined)
    rules.push({ type: 'number', min: field.minimum, message: `${label}不能小于 ${field.minimum}`, trigger: 'change' });
  if (field.maximum !== undefined)
    rules.push({ type: 'number', max: field.maximum, message: `${label}不能大于 ${field.maximum}`, trigger: 'change' });
  return rules;
}

// A field with the limits of the body member it fills (the body's JSON schema).
export function withLimits(field, schema) {
  const member = schema?.properties?.[field.key];
  const out = { ...field };
  if (!member) return out;
  if ((schema.required || []).includes(field.key)) out.required = true;
  for (const limit of ['maxLength', 'minLength', 'minimum', 'maximum'])
    if (member[limit] !== undefined && out[limit] === undefined) out[limit] = member[limit];
  return out;
}
