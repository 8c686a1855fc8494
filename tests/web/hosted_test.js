// The page as a web host has it: korvand2-web.zip unpacked into a folder under
// a sub-path of a static server, loaded from there to its first frame and its sound.
//   node hosted_test.js KORVAND2_WEB_ZIP CMAKE
// Every address the page asks for is under its own folder, and answered.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openBrowser, serve } = require('./web_page');

const [, , zip, cmake] = process.argv;
const SUB_PATH = '/some/dir/';

(async () => {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'korvand2-site-'));
  const folder = path.join(site, SUB_PATH);
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(cmake, ['-E', 'tar', 'xf', path.resolve(zip)], { cwd: folder });
  assert.deepEqual(fs.readdirSync(folder), ['korvand2-web'], 'the zip holds one folder');
  assert.deepEqual(fs.readdirSync(path.join(folder, 'korvand2-web')).sort(),
    ['index.html', 'korvand2.js', 'korvand2.wasm', 'page.js', 'sound.js']);

  const server = await serve(site);
  const browser = await openBrowser();
  try {
    const base = new URL(`${SUB_PATH}korvand2-web/`, server.url).href;
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('requestfailed', (r) => problems.push(`${r.url()} failed`));
    page.on('response', (r) => {
      if (!r.url().startsWith('data:') && !r.url().startsWith(base)) problems.push(`${r.url()} is outside the page's folder`);
      if (r.status() >= 400) problems.push(`${r.url()}: ${r.status()}`);
    });
    try {
      await page.goto(`${base}index.html?settings=e`);
      await page.waitForFunction(() => window.korvand.text.includes('What are your audio capabilities like?'), { timeout: 20000 });
      // The answer loads the sound's worklet too, from the same folder.
      await page.keyboard.press('2');
      await page.waitForFunction(() => window.korvand.soundCard() === 'running', { timeout: 10000 });
    } finally {
      assert.deepEqual(problems, []);
    }
    await page.close();
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(site, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
