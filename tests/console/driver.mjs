// Drives the console in headless Chromium (puppeteer-core): signs in with the captcha's
// answer read from the test Redis, reads the sidebar, fills forms, and counts every error the
// browser reports (console errors, page faults, failed requests, HTTP errors) unless a step
// expects that one.
import puppeteer from 'puppeteer-core';
import { redisGet } from './redis.mjs';

export class ConsoleDriver {
  static async launch(setup) {
    const browser = await puppeteer.launch({
      executablePath: process.env.BRIVANTA_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      // The test may run as root, where Chromium's sandbox cannot start.
      args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu', '--lang=zh-CN'],
    });
    return new ConsoleDriver(browser, setup);
  }

  constructor(browser, setup) {
    this.browser = browser;
    this.setup = setup;
    this.errors = [];
    this.expected = [];  // texts a step expects in an error, while it runs
  }

  async close() {
    await this.browser.close();
  }

  // A fresh tab (its own sessionStorage) at the given size.
  async open(width = 1280, height = 800) {
    const context = await this.browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width, height });
    page.setDefaultTimeout(15000);
    const note = (what) => {
      if (this.expected.some((text) => what.includes(text))) return;
      this.errors.push(what);
    };
    page.on('console', (m) => m.type() === 'error' && note('console: ' + m.text()));
    page.on('pageerror', (e) => note('page fault: ' + e.message));
    page.on('requestfailed', (r) => note(`request failed: ${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => r.status() >= 400 && note(`HTTP ${r.status()}: ${r.url()}`));
    this.page = page;
    return page;
  }

  // Runs fn while errors containing any of `texts` are expected.
  async expecting(texts, fn) {
    this.expected.push(...texts);
    try {
      return await fn();
    } finally {
      this.expected = this.expected.filter((t) => !texts.includes(t));
    }
  }

  url(path = '') {
    return this.setup.url + '/console/' + path;
  }

  // The captcha the sign-in page shows next, with its answer from Redis.
  async captchaAnswer(page, act) {
    const drawn = page.waitForResponse((r) => r.url().endsWith('/auth/captcha'));
    await act();
    const { data } = await (await drawn).json();
    const answer = await redisGet(this.setup.redis, 'captcha:' + data.captchaId);
    if (!answer) throw new Error('no captcha answer in Redis for ' + data.captchaId);
    return answer;
  }

  async typeInto(page, selector, text) {
    const input = await page.waitForSelector(selector, { visible: true });
    await input.click({ clickCount: 3 });
    await input.press('Backspace');
    await input.type(text);
  }

  // Signs in on a fresh sign-in page; `captcha` replaces the right answer when given.
  async signIn(page, account, password, captcha) {
    const answer = await this.captchaAnswer(page, () => page.goto(this.url(), { waitUntil: 'load' }));
    await this.typeInto(page, 'input[name=account]', account);
    await this.typeInto(page, 'input[name=password]', password);
    await this.typeInto(page, 'input[name=captcha]', captcha ?? answer);
    const login = page.waitForResponse((r) => r.url().endsWith('/auth/login'));
    await page.click('.signin-button');
    return (await (await login).json());
  }

  // The titles of the sidebar's entries, groups and pages, in order.
  async sidebar(page) {
    await page.waitForSelector('.side-menu .el-menu-item, .side-menu .el-sub-menu, .el-empty');
    return page.$$eval('.side-menu .el-sub-menu__title span, .side-menu .el-menu-item span', (els) =>
      els.map((e) => e.textContent.trim()));
  }

  async signInFailure(page) {
    const alert = await page.waitForSelector('.signin-failure .el-alert__title', { visible: true });
    return alert.evaluate((e) => e.textContent.trim());
  }

  // Opens a page of the console by its path (the sidebar's entries point there).
  async visit(page, path) {
    await page.evaluate((p) => (location.hash = '#' + p), path);
    await page.waitForSelector(`.crud[data-page="${path.slice(1)}"], .dashboard`, { visible: true });
    await this.idle(page);
  }

  // Waits until no list is loading.
  async idle(page) {
    await page.waitForFunction(() => !document.querySelector('.el-loading-mask'), { timeout: 15000 });
  }

  // The texts of the visible table's rows, one array of cell texts per row.
  async rows(page) {
    await this.idle(page);
    return page.$$eval('.crud .rows .el-table__body-wrapper tr.el-table__row', (trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())));
  }

  // Clicks a row's button (by its class) in the row whose cells include `text`.
  async rowButton(page, text, button) {
    await this.idle(page);
    // A dialog that is still closing lies over the table and would take the click.
    await page.waitForFunction(() => ![...document.querySelectorAll('.el-overlay')].some(
      (e) => getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0), { timeout: 15000 });
    for (const row of await page.$$('.crud .rows .el-table__body-wrapper tr.el-table__row')) {
      const shows = await row.evaluate((tr, t) => [...tr.querySelectorAll('td')].some((td) => td.textContent.trim() === t), text);
      if (shows) return (await row.$('.' + button)).click();
    }
    throw new Error(`no row shows "${text}"`);
  }

  async typeField(page, field, text) {
    await this.typeInto(page, `.form-dialog [data-field="${field}"] input, .form-dialog [data-field="${field}"] textarea`, text);
  }

  // Chooses an option of a form's select by its label.
  async choose(page, field, label) {
    await page.click(`.form-dialog [data-field="${field}"] .el-select__wrapper`);
    // Every select has a list of its own, hidden while closed: the open one is visible.
    // The list opens with a transition: its option is clickable once it has a size of its own.
    const option = await page.waitForFunction(
      (l) => [...document.querySelectorAll('.el-select-dropdown__item')].find(
        (e) => e.offsetParent && e.getBoundingClientRect().height > 0 && e.textContent.trim() === l),
      {}, label);
    for (let attempt = 0; ; ++attempt) {
      try {
        await option.asElement().click();
        break;
      } catch (error) {
        if (attempt === 20) throw error;
        await new Promise((resolve) => setTimeout(resolve, 50));  // still moving into place
      }
    }
    await page.click('.form-dialog .el-dialog__header');  // closes the list
  }

  async upload(page, field, file) {
    const input = await page.waitForSelector(`.form-dialog [data-field="${field}"] input[type=file]`);
    const stored = page.waitForResponse((r) => r.url().endsWith('/oss/upload'));
    await input.uploadFile(file);
    const answer = await (await stored).json();
    if (answer.code !== 200) throw new Error('upload refused: ' + answer.msg);
    await page.waitForSelector(`.form-dialog [data-field="${field}"] .picture img`, { visible: true });
    return answer.data.file;
  }

  // Saves the open form; the message the console shows.
  async save(page, selector = '.form-dialog .save') {
    await page.click(selector);
    return this.message(page);
  }

  // The next message shown (success or failure), then dismissed.
  async message(page) {
    const box = await page.waitForSelector('.el-message .el-message__content', { visible: true });
    const text = await box.evaluate((e) => e.textContent.trim());
    await page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.remove()));
    return text;
  }

  async confirm(page) {
    const ok = await page.waitForSelector('.el-message-box .el-button--primary', { visible: true });
    await ok.click();
  }

  async screenshot(page, name) {
    await page.screenshot({ path: `${this.setup.shots}/${name}.png`, fullPage: false });
  }
}

export function check(condition, what) {
  if (!condition) throw new Error('check failed: ' + what);
}

export function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}
