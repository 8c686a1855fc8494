// The web page in a real browser (Debian's chromium, headless, through
// puppeteer-core), against the native program.
//   node web_test.js CASE WEB_DIR NATIVE_KORVAND2
// CASE: page, settings, close, exact, sound, insecure (exit 77: skipped). Exits non-zero with the reason on a failure.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openBrowser, serve } = require('./web_page');

const [, , testCase, webDir, native] = process.argv;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'korvand2-web-'));
const CLOSING_LINE = 'Aneemisuus on tulevaisuuden sana.';
const QUESTION = 'Millaiset ovat audiomahdollisuutesi?';

function runNative(args) {
  execFileSync(native, ['--display=none', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// A PNG as RGBA bytes, 720 x 400.
function decodePng(png) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', png, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 4 << 20 });
}

// The native program's picture at `seconds`.
function nativePicture(keys, seconds) {
  const png = path.join(tmp, `shot${seconds}.png`);
  runNative([`--keys=${keys}`, `--screenshot=${seconds}:${png}`]);
  return decodePng(png);
}

// FNV-1a, as the page hashes its canvas.
function pictureHash(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
  return h >>> 0;
}

// The canvas equals the native picture in every pixel line above the text
// row `cursorRow` (the cursor blinks on its own phase in each).
async function expectCanvasMatches(page, picture, cursorRow) {
  const lines = cursorRow * 16;
  const canvas = Buffer.from(await page.evaluate((n) => {
    const c = document.getElementById('screen');
    return Array.from(c.getContext('2d').getImageData(0, 0, 720, n).data);
  }, lines));
  const expected = picture.subarray(0, 720 * 4 * lines);
  let differing = 0;
  for (let i = 0; i < expected.length; ++i) if (canvas[i] !== expected[i]) ++differing;
  assert.equal(differing, 0, `${differing} canvas bytes differ from the native picture`);
}

async function shownText(page) {
  return page.evaluate(() => window.korvand.text);
}

const cases = {
  // Loads without a console error; the dialogue, 2 starts the show, Escape
  // ends it with the closing line, each on the canvas as the native program draws it.
  async page(browser, url) {
    const page = await browser.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.waitForFunction((q) => window.korvand.text.includes(q), { timeout: 10000 }, QUESTION);
    assert.match(await shownText(page), /^hUrM presents -- KORVANDiSTO/);
    await expectCanvasMatches(page, nativePicture('@2:3', 1), 7);

    await page.keyboard.press('2');
    await page.waitForFunction((q) => !window.korvand.text.includes(q), { timeout: 10000 }, QUESTION);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await page.evaluate(() => window.korvand.running), true, 'the show runs');

    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.korvand.exitCode !== null, { timeout: 10000 });
    assert.equal(await page.evaluate(() => window.korvand.exitCode), 0);
    assert.ok((await shownText(page)).startsWith(CLOSING_LINE), 'the closing line is shown');
    await expectCanvasMatches(page, nativePicture('2@3<esc>', 10), 1);
    assert.deepEqual(errors, []);
  },

  // The settings word from the address, and chosen on the page: a new run
  // with the new word, which the address then carries.
  async settings(browser, url) {
    const page = await browser.newPage();
    await page.goto(`${url}?settings=e`);
    await page.waitForFunction(() => window.korvand.text.includes('What are your audio capabilities like?'), { timeout: 10000 });
    assert.match(await shownText(page), /Current settings:English; 80x43\/50 supported; Screen at b800;  BeamSync On/);
    const checked = await page.$$eval('[data-setting]', (boxes) => boxes.filter((b) => b.checked).map((b) => b.dataset.setting));
    assert.deepEqual(checked, ['e']);
    await Promise.all([page.waitForNavigation(), page.click('[data-setting="2"]')]);
    assert.equal(new URL(page.url()).searchParams.get('settings'), 'e2');
    await page.waitForFunction(() => window.korvand.text.includes('Current settings:'), { timeout: 10000 });
    assert.match(await shownText(page), /Current settings:English; 80x25; Screen at b800;  BeamSync On/);
    await page.close();
  },

  // A page closed mid-show takes its renderer, and the run in it, with it.
  async close(browser, url) {
    const session = await browser.target().createCDPSession();
    const renderers = async () =>
      (await session.send('SystemInfo.getProcessInfo')).processInfo.filter((p) => p.type === 'renderer').length;
    const before = await renderers();
    const page = await browser.newPage();
    await page.goto(url);
    await page.waitForFunction((q) => window.korvand.text.includes(q), { timeout: 10000 }, QUESTION);
    await page.keyboard.press('2');
    await new Promise((r) => setTimeout(r, 2000));
    assert.equal(await page.evaluate(() => window.korvand.running), true, 'the show runs');
    assert.ok(await renderers() > before, 'the page has a renderer of its own');
    await page.close();
    // A loaded machine (the other tests run beside this one) can take seconds
    // to end a renderer.
    const deadline = Date.now() + 20000;
    while (await renderers() > before && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(await renderers(), before, 'a renderer is left running');
    assert.equal((await browser.pages()).some((p) => p.url().startsWith(url)), false);
  },

  // A file run in the page hands over the same text memory as --screendump,
  // and paints the same canvas as --screenshot, in 80x50 and 80x25: intro
  // words, panel, landscape, picture, outro words, orbit.
  async exact(browser, url) {
    const times = [3, 10, 17, 38, 45, 58];
    for (const settings of ['', '2']) {
      const page = await browser.newPage();
      await page.goto(`${url}?filerun&keys=2&dumps=${times.join(',')}&settings=${settings}`);
      await page.waitForFunction(() => window.korvand.exitCode !== null, { timeout: 60000 });
      const dumps = await page.evaluate(() => window.korvand.dumps);
      await page.close();
      runNative(['--keys=2', ...times.map((t) => `--screendump=${t}:${path.join(tmp, `dump${t}`)}`),
        ...times.map((t) => `--screenshot=${t}:${path.join(tmp, `shot${t}.png`)}`), settings]);
      assert.deepEqual(dumps.map((d) => d.seconds), times);
      const sizes = new Set();
      for (const d of dumps) {
        const expected = fs.readFileSync(path.join(tmp, `dump${d.seconds}`));
        sizes.add(expected.length);
        assert.ok(Buffer.from(d.cells).equals(expected), `settings '${settings}': the screen at ${d.seconds} s differs`);
        assert.equal(d.picture, pictureHash(decodePng(path.join(tmp, `shot${d.seconds}.png`))),
          `settings '${settings}': the canvas at ${d.seconds} s differs from the native picture`);
      }
      // Both screen heights were seen in 80x50, only 25 rows in 80x25.
      assert.deepEqual([...sizes].sort(), settings === '2' ? [4000] : [4000, 8000]);
    }
  },

  // The sound the page's audio graph plays: the AdLib (2) and the speaker (1)
  // near the native --wav's level over the same emulated seconds. No sound
  // (0) leaves the card stopped, with not one sample of sound made.
  sound: (browser, url) => playedSound(browser, url, ['2', '1', '0']),

  // Served from this machine's own network address, an insecure context
  // where pages get no audio worklet, the page plays the AdLib all the same.
  async insecure(browser, url) {
    const page = await browser.newPage();
    await page.goto(url);
    assert.deepEqual(await page.evaluate(() => [window.isSecureContext, typeof AudioWorklet]), [false, 'undefined']);
    await page.close();
    await playedSound(browser, url, ['2']);
  },
};

// Plays the show with each answer to the sound question in `choices`, the
// page's audio graph recording what it plays.
async function playedSound(browser, url, choices) {
  const from = 2, to = 8;  // seconds after the key
  for (const choice of choices) {
    const page = await browser.newPage();
    await page.goto(`${url}?recordsound`);
    await page.waitForFunction((q) => window.korvand.text.includes(q), { timeout: 10000 }, QUESTION);
    await page.keyboard.press(choice);
    const keyAt = await page.waitForFunction(() => window.korvand.keyAt[0], { timeout: 5000 }).then((h) => h.jsonValue());
    if (choice === '0') {
      await new Promise((r) => setTimeout(r, to * 1000));
      assert.equal(await page.evaluate(() => window.korvand.running), true, 'the show runs');
      assert.equal(await page.evaluate(() => window.korvand.audible), 0, 'no sound makes no sound');
      assert.notEqual(await page.evaluate(() => window.korvand.soundCard()), 'running');
      await page.close();
      continue;
    }
    await page.waitForFunction((end) => {
      const s = window.korvand.sound;
      return s.length && s[s.length - 1].start / 48000 > end;
    }, { timeout: 30000 }, keyAt + to + 0.2);
    const played = await page.evaluate(() => window.korvand.sound.map((b) => ({ start: b.start, samples: Array.from(b.samples) })));
    const lateBlocks = await page.evaluate(() => window.korvand.lateBlocks);
    await page.close();
    const web = samplesBetween(played, keyAt + from, keyAt + to);
    const wav = path.join(tmp, 'native.wav');
    runNative([`--keys=@${keyAt.toFixed(3)}:${choice}`, `--wav=${wav}`]);
    const pcm = wavSamples(wav);
    const nativePart = pcm.subarray(Math.round((keyAt + from) * 48000), Math.round((keyAt + to) * 48000));
    const db = 20 * Math.log10(rms(web) / rms(nativePart));
    console.log(`key ${choice}: the page's level against the native run's ${db.toFixed(2)} dB (rms ${rms(web).toFixed(4)})`);
    assert.ok(rms(web) > 0.01, `key ${choice}: the page plays sound`);
    assert.ok(Math.abs(db) < 3, `the page plays ${db.toFixed(2)} dB off the native level`);
    // A frame late now and then on a busy machine is what the fades are for
    // (none here when idle); blocks late several times a second are a sound
    // card out of step with the emulated PC.
    assert.ok(lateBlocks <= to, `${lateBlocks} gaps of blocks that came too late`);
  }
}

function samplesBetween(blocks, fromSeconds, toSeconds) {
  const first = Math.round(fromSeconds * 48000), end = Math.round(toSeconds * 48000);
  const out = new Float32Array(end - first);
  let have = 0;
  for (const b of blocks) {
    for (let i = 0; i < b.samples.length; ++i) {
      const n = b.start + i;
      if (n >= first && n < end) { out[n - first] = b.samples[i]; ++have; }
    }
  }
  assert.equal(have, end - first, 'the page played every sample of the seconds measured');
  return out;
}

function wavSamples(file) {
  const data = fs.readFileSync(file);
  const at = data.indexOf('data', 12) + 8;
  const pcm = new Float32Array((data.length - at) >> 1);
  for (let i = 0; i < pcm.length; ++i) pcm[i] = data.readInt16LE(at + 2 * i) / 32768;
  return pcm;
}

function rms(samples) {
  let sum = 0;
  for (const v of samples) sum += v * v;
  return Math.sqrt(sum / samples.length);
}

// This machine's first network address that is not loopback, or null.
function networkAddress() {
  for (const list of Object.values(os.networkInterfaces()))
    for (const a of list) if (a.family === 'IPv4' && !a.internal) return a.address;
  return null;
}

(async () => {
  let host = '127.0.0.1';
  if (testCase === 'insecure') {
    host = networkAddress();
    if (!host) {
      console.log('skipped: this machine has no network address to serve an insecure page from');
      process.exit(77);
    }
  }
  const server = await serve(webDir, host);
  const browser = await openBrowser();
  try {
    await cases[testCase](browser, server.url);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
