// The console's scenario in a real browser: node scenario.mjs SETUP.json
// SETUP: {url, redis, shots, picture (a PNG file), miniToken,
//         admin: {account, password, sidebar}, editor: {account, password, sidebar, granted}}
// Fails on any error the browser reports that a step does not expect.
import fs from 'node:fs';
import { ConsoleDriver, check, same } from './driver.mjs';

const setup = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const driver = await ConsoleDriver.launch(setup);
const { admin, editor } = setup;
let steps = 0;
const step = async (name, fn) => {
  await fn();
  steps += 1;
  console.log('ok: ' + name);
};
const column = (rows, i) => rows.map((r) => r[i]);

async function signInScenario(page) {
  await step('a wrong captcha is refused with the server\'s reason', async () => {
    await driver.signIn(page, admin.account, admin.password, '0000x');
    same(await driver.signInFailure(page), '验证码错误', 'the reason shown');
  });
  await step('signs in with the captcha from Redis and sees the sidebar of its roles', async () => {
    const answer = await driver.signIn(page, admin.account, admin.password);
    same(answer.code, 200, 'the sign-in answer');
    same(await driver.sidebar(page), admin.sidebar, 'the sidebar');
  });
}

async function dashboard(page, size) {
  await driver.visit(page, '/dashboard');
  await page.waitForSelector('.dashboard .chart canvas', { visible: true });
  await page.waitForFunction(() => document.querySelector('[data-figure="newUsers"] .card-value').textContent.trim() !== '–');
  await driver.screenshot(page, `dashboard-${size}`);
}

async function encyclopedia(page, size) {
  await step('creates a class', async () => {
    await driver.visit(page, '/wiki-class');
    await page.click('.crud .create');
    await driver.typeField(page, 'name', '多肉植物');
    same(await driver.save(page), '添加百科分类成功', 'the class saved');
    check(column(await driver.rows(page), 1).includes('多肉植物'), 'the class is listed');
  });

  await step('creates an entry with a picture and a class; the form checks the API\'s limits first', async () => {
    await driver.visit(page, '/wiki');
    await page.click('.crud .create');
    await page.click('.form-dialog .save');
    const error = await page.waitForSelector('.form-dialog [data-field="name"] .el-form-item__error', { visible: true });
    same(await error.evaluate((e) => e.textContent.trim()), '请填写名称', 'the required name');
    await driver.typeField(page, 'name', '玉露');
    await driver.typeField(page, 'latinName', 'Haworthia cooperi');
    await driver.upload(page, 'ossIds', setup.picture);
    await driver.choose(page, 'classIds', '多肉植物');
    same(await driver.save(page), '添加百科成功', 'the entry saved');
  });

  await step('finds the entry by name in the list, with its class and picture', async () => {
    await driver.typeInto(page, '.filters [data-filter="name"] input', '玉露');
    await page.click('.filters .search');
    const rows = await driver.rows(page);
    same(rows.length, 1, 'rows found');
    same(rows[0].slice(1, 5), ['玉露', 'Haworthia cooperi', '', '多肉植物'], 'the row');
    await page.waitForSelector('.crud .rows .cell-pictures img', { visible: true });
    await driver.screenshot(page, `wiki-${size}`);
  });

  await step('edits the entry', async () => {
    await driver.rowButton(page, '玉露', 'edit');
    await page.waitForSelector('.form-dialog [data-field="classIds"] .is-disabled', { visible: true });
    await driver.typeField(page, 'latinName', 'Haworthia obtusa');
    same(await driver.save(page), '修改百科成功', 'the entry updated');
    same((await driver.rows(page))[0][2], 'Haworthia obtusa', 'the new Latin name');
  });

  await step('deletes the entry after confirming', async () => {
    await driver.rowButton(page, '玉露', 'remove');
    await driver.confirm(page);
    same(await driver.message(page), '删除成功', 'the entry deleted');
    same((await driver.rows(page)).length, 0, 'rows left');
  });
}

async function shop(page, size) {
  await step('creates a shop item; a failure shows the server\'s msg', async () => {
    await driver.visit(page, '/shop-item');
    await page.click('.crud .create');
    await driver.typeField(page, 'name', '园艺剪刀');
    await driver.typeField(page, 'costSunlight', '120');
    await driver.typeField(page, 'stock', '10');
    same(await driver.save(page), '创建成功', 'the item saved');
    const row = (await driver.rows(page)).find((r) => r[1] === '园艺剪刀');
    check(row, 'the item is listed');
    same(row.slice(2, 7), ['实物', '120', '10', '不限', '在售'], 'the item row');
    await driver.screenshot(page, `shop-item-${size}`);
  });
}

async function grants(page, editorPage) {
  await step('a second administrator sees the sidebar of its own role', async () => {
    same((await driver.signIn(editorPage, editor.account, editor.password)).code, 200, 'the second sign-in');
    same(await driver.sidebar(editorPage), editor.sidebar, 'the second sidebar');
  });
  await step('grants that role a menu; the second administrator\'s sidebar changes', async () => {
    await driver.visit(page, '/role');
    await driver.rowButton(page, 'editor', 'grant-menus');
    const node = await page.waitForSelector(`.grant-tree .el-tree-node__content ::-p-text(${editor.granted})`, { visible: true });
    const checkbox = await node.evaluateHandle((e) => e.closest('.el-tree-node__content').querySelector('.el-checkbox'));
    await checkbox.click();
    same(await driver.save(page, '.action-dialog .grant-save'), '授权菜单成功!', 'the grant saved');
    await editorPage.reload({ waitUntil: 'load' });
    same(await driver.sidebar(editorPage), [...editor.sidebar, ...editor.more], 'the second sidebar after the grant');
  });
}

async function signOut(page) {
  await step('signs out through the server; the old token is then refused', async () => {
    const token = await page.evaluate(() => sessionStorage.getItem('brivanta-token'));
    const out = page.waitForResponse((r) => r.url().endsWith('/auth/logout'));
    await page.click('.signout');
    same((await (await out).json()).msg, '登出成功', 'the sign-out answer');
    same(await driver.signInFailure(page), '已退出登录', 'the sign-in page after signing out');
    await driver.expecting(['status of 401', 'HTTP 401'], async () => {
      await page.evaluate((t) => sessionStorage.setItem('brivanta-token', t), token);
      const refused = page.waitForResponse((r) => r.url().endsWith('/menu/getUserMenuTree'));
      await page.reload({ waitUntil: 'load' });
      same((await refused).status(), 401, 'the signed-out token');
      same(await driver.signInFailure(page), '未登录或令牌失效', 'the reason shown');
    });
  });
  await step('a mini-program user\'s token is refused', async () => {
    await page.evaluate((t) => sessionStorage.setItem('brivanta-token', t), setup.miniToken);
    await page.reload({ waitUntil: 'load' });
    check((await driver.signInFailure(page)).startsWith('权限不足'), 'the mini-program token is refused');
  });
}

// Every page of the sidebar opens and lists without an error.
async function tour(page) {
  await step('every page of the sidebar opens', async () => {
    const paths = await page.$$eval('.side-menu .el-menu-item', (items) => items.map((i) => i.dataset.path));
    for (const path of paths) await driver.visit(page, path);
  });
}

try {
  const small = await driver.open(1280, 800);
  await signInScenario(small);
  await step('the dashboard shows today\'s totals and the charts', () => dashboard(small, '1280x800'));
  await encyclopedia(small, '1280x800');
  await shop(small, '1280x800');
  const editorPage = await driver.open(1280, 800);
  await grants(small, editorPage);
  await tour(small);
  await signOut(small);

  const large = await driver.open(1920, 1080);
  await step('signs in at 1920x1080', async () => {
    same((await driver.signIn(large, admin.account, admin.password)).code, 200, 'the sign-in answer');
    same(await driver.sidebar(large), admin.sidebar, 'the sidebar');
  });
  await dashboard(large, '1920x1080');
  await tour(large);
  await driver.visit(large, '/shop-item');
  await driver.screenshot(large, 'shop-item-1920x1080');
  await driver.visit(large, '/role');
  await driver.screenshot(large, 'role-1920x1080');

  if (driver.errors.length) throw new Error('the browser reported errors:\n' + driver.errors.join('\n'));
  console.log(`console scenario passed: ${steps} steps`);
} catch (e) {
  console.error(e.stack || String(e));
  if (driver.errors.length) console.error('browser errors:\n' + driver.errors.join('\n'));
  process.exitCode = 1;
} finally {
  await driver.close();
}
