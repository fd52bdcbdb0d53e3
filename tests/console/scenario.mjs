// The console's scenario in a real browser: node scenario.mjs SETUP.json
// SETUP: {url, redis, shots, admin: {account, password, sidebar}, miniToken}
import fs from 'node:fs';
import { ConsoleDriver, check, same } from './driver.mjs';

const setup = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const driver = await ConsoleDriver.launch(setup);
const steps = [];
const step = async (name, fn) => {
  await fn();
  steps.push(name);
  console.log('ok: ' + name);
};

try {
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    const page = await driver.open(width, height);
    const admin = setup.admin;
    const size = `${width}x${height}`;

    await step(`${size}: a wrong captcha is refused with the server's reason`, async () => {
      await driver.signIn(page, admin.account, admin.password, '0000x');
      same(await driver.signInFailure(page), '验证码错误', 'the reason shown');
    });

    await step(`${size}: signs in and sees the sidebar of its roles`, async () => {
      const answer = await driver.signIn(page, admin.account, admin.password);
      same(answer.code, 200, 'the sign-in answer ' + JSON.stringify(answer));
      same(await driver.sidebar(page), admin.sidebar, 'the sidebar');
      await driver.screenshot(page, `dashboard-${size}`);
    });

    await step(`${size}: signs out through the server; the old token is then refused`, async () => {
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

    await step(`${size}: a mini-program user's token is refused`, async () => {
      await page.evaluate((t) => sessionStorage.setItem('brivanta-token', t), setup.miniToken);
      await page.reload({ waitUntil: 'load' });
      check((await driver.signInFailure(page)).startsWith('权限不足'), 'the mini-program token is refused');
    });
    await page.browserContext().close();
  }
  if (driver.errors.length) throw new Error('the browser reported errors:\n' + driver.errors.join('\n'));
  console.log(`console scenario passed: ${steps.length} steps`);
} catch (e) {
  console.error(e.stack || String(e));
  if (driver.errors.length) console.error('browser errors:\n' + driver.errors.join('\n'));
  process.exitCode = 1;
} finally {
  await driver.close();
}
