// The web page in a real browser (Debian's chromium, headless, through
// puppeteer-core), against the native program.
//   node web_test.js CASE WEB_DIR NATIVE_KORVAND2
// CASE: one of `cases` below (insecure exits 77, skipped, on a machine without a network address). Exits non-zero with the reason on a failure.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { KnownDevices } = require('puppeteer-core');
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

// The page's state, read through the DevTools protocol without user
// activation (puppeteer's evaluate gives the page activation, which would let
// it play sound without a gesture): `fn` applied to `args`, by value.
const sessions = new WeakMap();
async function read(page, fn, ...args) {
  if (!sessions.has(page)) sessions.set(page, await page.createCDPSession());
  const r = await sessions.get(page).send('Runtime.evaluate', {
    expression: `(${fn})(...${JSON.stringify(args)})`, returnByValue: true, awaitPromise: true, userGesture: false,
  });
  if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
  return r.result.value;
}

// Waits for `fn(...args)` to be true in the page; returns its value. A page
// that is still loading (no page script yet, or a document on its way) is
// asked again.
async function waitFor(page, fn, timeoutMs, ...args) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value, error = null;
    try {
      value = await read(page, `() => window.korvand && (${fn})(...${JSON.stringify(args)})`);
    } catch (e) {
      error = e;
    }
    if (value) return value;
    if (Date.now() > deadline) throw error || new Error(`timed out after ${timeoutMs} ms waiting for ${fn}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const canvasBytes = (lines) => Array.from(document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, lines).data);

// The canvas equals the native picture in every pixel line above the text
// row `cursorRow` (the cursor blinks on its own phase in each).
async function expectCanvasMatches(page, picture, cursorRow) {
  const lines = cursorRow * 16;
  const canvas = Buffer.from(await read(page, canvasBytes, lines));
  expectSamePicture(canvas, picture.subarray(0, 720 * 4 * lines), 'the canvas');
}
function expectSamePicture(actual, expected, what) {
  let differing = 0;
  for (let i = 0; i < expected.length; ++i) if (actual[i] !== expected[i]) ++differing;
  assert.equal(differing, 0, `${differing} bytes of ${what} differ from the native picture`);
}

async function shownText(page) {
  return read(page, () => window.korvand.text);
}
const questionShown = (q) => window.korvand.text.includes(q);

// The page on the screen: no scrolling across, the canvas as wide (upright)
// or as high (on its side) as the room the controls leave. Returns the layout.
async function expectFits(page, landscape) {
  await sleep(100);  // a resize's fit comes with the next frame
  const layout = await read(page, () => {
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const visible = [...document.querySelectorAll('#keys button')].filter((b) => !b.hidden).map((b) => b.textContent);
    return { scroll: document.documentElement.scrollWidth, width: innerWidth, height: innerHeight,
      canvas: box('screen').toJSON(), stage: box('stage').toJSON(), visible, hint: document.getElementById('hint').textContent };
  });
  assert.ok(layout.scroll <= layout.width, `${layout.scroll} px wide in a ${layout.width} px screen`);
  const [side, room] = landscape ? ['height', layout.stage.height] : ['width', layout.stage.width];
  assert.ok(Math.abs(layout.canvas[side] - room) <= 1, `the canvas is ${layout.canvas[side]} px of the ${room} px ${side} left`);
  assert.ok(layout.canvas.right <= layout.width + 0.5 && layout.canvas.bottom <= layout.height + 0.5, 'the canvas is on the screen');
  return layout;
}

// A touch device as puppeteer knows it: taps alone answer 2, the show plays
// to the turning panel (the canvas the native picture of that moment), the Esc
// control ends it, "Play again" starts afresh; the page fits the screen, in
// full screen too.
async function touch(browser, url, device) {
  const page = await browser.newPage();
  await page.emulate(KnownDevices[device]);
  await page.goto(url);
  await waitFor(page, questionShown, 10000, QUESTION);
  const landscape = KnownDevices[device].viewport.isLandscape;
  const layout = await expectFits(page, landscape);
  // Full screen by one tap, and back, the picture fitted again each time.
  await page.tap('#fullscreen');
  await waitFor(page, () => document.fullscreenElement !== null, 5000);
  const full = await expectFits(page, landscape);
  assert.ok(full.stage.height >= layout.stage.height && full.stage.width >= layout.stage.width,
    'full screen leaves the picture no less room');
  await page.tap('#fullscreen');
  await waitFor(page, () => document.fullscreenElement === null, 5000);
  await expectFits(page, landscape);
  assert.deepEqual(layout.visible, ['0', '1', '2', '3', 'Esc', 'Full screen']);
  assert.match(layout.hint, /^Tap 0, 1 or 2/);

  await page.tap('[data-key="2"]');
  const keyAt = await waitFor(page, () => window.korvand.firstKeyAt, 5000);
  await waitFor(page, (at) => window.korvand.phase === 'show' && window.korvand.paints.at(-1).moment > at + 9, 30000, keyAt);
  // The picture on the canvas and the emulated moment it is of, at once.
  const shown = await read(page, () => ({ moment: window.korvand.paints.at(-1).moment,
    canvas: Array.from(document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, 400).data) }));
  const png = path.join(tmp, 'panel.png');
  runNative([`--keys=@${keyAt.toFixed(9)}:2`, `--screenshot=${shown.moment.toFixed(9)}:${png}`]);
  expectSamePicture(Buffer.from(shown.canvas), decodePng(png), `the canvas at ${shown.moment.toFixed(3)} s`);
  assert.deepEqual(await read(page, () => [...document.querySelectorAll('#keys button')].filter((b) => !b.hidden).map((b) => b.textContent)),
    ['Esc', 'Full screen']);
  assert.equal(await read(page, () => window.korvand.soundCard()), 'running');

  await page.tap('[data-key="Escape"]');
  await waitFor(page, () => window.korvand.exitCode !== null, 10000);
  assert.equal(await read(page, () => window.korvand.exitCode), 0);
  assert.ok((await shownText(page)).startsWith(CLOSING_LINE), 'the closing line is shown');
  assert.equal(await read(page, () => window.korvand.soundCard()), 'closed');
  await Promise.all([page.waitForNavigation(), page.tap('#again')]);
  await waitFor(page, questionShown, 10000, QUESTION);
  assert.equal(await read(page, () => window.korvand.firstKeyAt), null, 'a fresh run');
  await page.close();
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
    await waitFor(page, questionShown, 10000, QUESTION);
    assert.match(await shownText(page), /^hUrM presents -- KORVANDiSTO/);
    assert.match(await read(page, () => document.getElementById('hint').textContent), /^Keys: 0 1 2/);
    await expectCanvasMatches(page, nativePicture('@2:3', 1), 7);

    await page.keyboard.press('2');
    await waitFor(page, (q) => !window.korvand.text.includes(q), 10000, QUESTION);
    await sleep(1000);
    assert.equal(await read(page, () => window.korvand.running), true, 'the show runs');

    await page.keyboard.press('Escape');
    await waitFor(page, () => window.korvand.exitCode !== null, 10000);
    assert.equal(await read(page, () => window.korvand.exitCode), 0);
    assert.ok((await shownText(page)).startsWith(CLOSING_LINE), 'the closing line is shown');
    await expectCanvasMatches(page, nativePicture('2@3<esc>', 10), 1);
    assert.deepEqual(errors, []);
  },

  touch_phone: (browser, url) => touch(browser, url, 'iPhone 13'),
  touch_phone_landscape: (browser, url) => touch(browser, url, 'Pixel 5 landscape'),
  touch_tablet: (browser, url) => touch(browser, url, 'iPad Mini'),

  // The settings word from the address, and chosen on the page: a new run
  // with the new word, which the address then carries.
  async settings(browser, url) {
    const page = await browser.newPage();
    await page.goto(`${url}?settings=e`);
    await waitFor(page, questionShown, 10000, 'What are your audio capabilities like?');
    assert.match(await shownText(page), /Current settings:English; 80x43\/50 supported; Screen at b800;  BeamSync On/);
    const checked = await page.$$eval('[data-setting]', (boxes) => boxes.filter((b) => b.checked).map((b) => b.dataset.setting));
    assert.deepEqual(checked, ['e']);
    await Promise.all([page.waitForNavigation(), page.click('[data-setting="2"]')]);
    assert.equal(new URL(page.url()).searchParams.get('settings'), 'e2');
    await waitFor(page, questionShown, 10000, 'Current settings:');
    assert.match(await shownText(page), /Current settings:English; 80x25; Screen at b800;  BeamSync On/);
    await page.close();
  },

  // A page closed mid-show takes its renderer, and the run in it, with it.
  async close(browser, url) {
    const session = await browser.target().createCDPSession();
    const renderers = async () => (await session.send('SystemInfo.getProcessInfo')).processInfo.filter((p) => p.type === 'renderer');
    const page = await browser.newPage();
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await page.keyboard.press('2');
    await sleep(2000);
    assert.equal(await read(page, () => window.korvand.running), true, 'the show runs');
    // The page's renderer is the one at work (the browser may keep a spare one idle).
    const before = await renderers();
    await sleep(1000);
    const busiest = (await renderers()).map((p) => ({ id: p.id, used: p.cpuTime - (before.find((b) => b.id === p.id)?.cpuTime ?? 0) }))
      .sort((a, b) => b.used - a.used)[0];
    assert.ok(busiest && busiest.used > 0, 'the page has a renderer at work');
    await page.close();
    // A loaded machine (the other tests run beside this one) can take seconds to
    // end it; the browser may also keep the process for a later page, but then
    // it stands idle: the run in it has ended.
    const cpuOf = async () => (await renderers()).find((p) => p.id === busiest.id)?.cpuTime;
    const ended = async () => {
      const t0 = await cpuOf();
      if (t0 === undefined) return true;
      await sleep(1000);
      const t1 = await cpuOf();
      return t1 === undefined || t1 - t0 < 0.02;
    };
    const deadline = Date.now() + 20000;
    let done = await ended();
    while (!done && Date.now() < deadline) done = await ended();
    assert.equal(done, true, `the page's renderer (process ${busiest.id}) is left running the show`);
    assert.equal((await browser.pages()).some((p) => p.url().startsWith(url)), false);
  },

  // The end and Back: Escape closes the sound card; a page left mid-show lets
  // it go while away, and shown again by Back it is a run that plays.
  async end_back(browser, url) {
    const page = await browser.newPage();
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await page.keyboard.press('2');
    await waitFor(page, () => window.korvand.soundCard() === 'running' && window.korvand.audible > 0, 10000);
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.korvand.exitCode !== null, 10000);
    await waitFor(page, () => window.korvand.soundCard() === 'closed', 5000);

    await page.reload();
    await waitFor(page, questionShown, 10000, QUESTION);
    const audio = await page.createCDPSession();
    const states = new Map();  // the sound cards' last states, by context
    audio.on('WebAudio.contextCreated', (e) => states.set(e.context.contextId, e.context.contextState));
    audio.on('WebAudio.contextChanged', (e) => states.set(e.context.contextId, e.context.contextState));
    audio.on('WebAudio.contextWillBeDestroyed', (e) => states.set(e.contextId, 'destroyed'));
    await audio.send('WebAudio.enable');
    await page.keyboard.press('2');
    await waitFor(page, () => window.korvand.soundCard() === 'running' && window.korvand.audible > 0, 10000);
    assert.deepEqual([...states.values()], ['running']);
    const [card] = states.keys();
    states.clear();
    await page.goto(`${url}elsewhere`);
    await sleep(1000);
    // The page kept for Back is frozen; shown again, the browser tells the
    // state its card was left in before the page starts afresh.
    await page.goBack();
    const deadline = Date.now() + 5000;
    while (!states.has(card) && Date.now() < deadline) await sleep(50);
    assert.ok(['closed', 'destroyed'].includes(states.get(card)), `the sound card was ${states.get(card)} while away`);
    await waitFor(page, questionShown, 10000, QUESTION);
    assert.equal(await read(page, () => window.korvand.firstKeyAt), null, 'a fresh run');
    await page.keyboard.press('2');
    await waitFor(page, () => window.korvand.phase === 'show' && window.korvand.soundCard() === 'running', 10000);
    const frames = await read(page, () => window.korvand.frames);
    await sleep(1000);
    assert.ok(await read(page, () => window.korvand.frames) > frames, 'the page shown plays');
    await page.close();
  },

  // Picture against sound: the hearing time of each painted moment (the
  // sound card's output timestamps, with the card frame the tap in the audio
  // graph played its sample at) against the animation frame that showed it.
  async sync(browser, url) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => { window.korvandRecordSound = true; });
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await page.keyboard.press('2');
    await waitFor(page, () => window.korvand.exitCode !== null, 100000);
    const { paints, taps } = await read(page, () => ({
      paints: window.korvand.paints.filter((p) => p.output && p.output.contextTime > 0),
      taps: window.korvand.sound.map((b) => ({ start: b.start, end: b.start + b.samples.length, delay: b.delay })),
    }));
    await page.close();
    // The delay a paint's moment was heard at: that of the last stretch of the
    // tap holding it (the delay grows where a block came late).
    const delayAt = (n) => {
      let delay = null;
      for (const t of taps) if (t.start <= n && n < t.end) delay = t.delay;
      return delay;
    };
    assert.ok(taps.length > 0, 'the tap heard the sound');
    const offsets = paints.flatMap((p) => {
      const delay = delayAt(Math.round(p.moment * 48000));
      if (delay === null) return [];
      const cardSeconds = (p.moment * 48000 + delay) / 48000;
      return [p.output.performanceTime + 1000 * (cardSeconds - p.output.contextTime) - p.shownAt];
    }).sort((a, b) => a - b);
    assert.ok(offsets.length > 1000, `${offsets.length} paints with sound`);
    const median = offsets[offsets.length >> 1];
    const q = (f) => offsets[Math.floor(f * (offsets.length - 1))].toFixed(1);
    console.log(`sound after picture over ${offsets.length} paints: median ${median.toFixed(1)} ms, 10 % ${q(0.1)}, 90 % ${q(0.9)}`);
    assert.ok(Math.abs(median) <= 10, `the sound is heard ${median.toFixed(1)} ms after its picture is shown`);
  },

  // A file run in the page hands over the same text memory as --screendump,
  // and paints the same canvas as --screenshot, in 80x50 and 80x25: intro
  // words, panel, landscape, picture, outro words, orbit.
  async exact(browser, url) {
    const times = [3, 10, 17, 38, 45, 58];
    for (const settings of ['', '2']) {
      const page = await browser.newPage();
      await page.goto(`${url}?filerun&keys=2&dumps=${times.join(',')}&settings=${settings}`);
      await waitFor(page, () => window.korvand.exitCode !== null, 60000);
      const dumps = await read(page, () => window.korvand.dumps);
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

  // What the address may ask: each bad or oversize value refused with one
  // visible line on the page that says which; test keys in a live page do
  // not answer the question.
  async params(browser, url) {
    const many = (n, s) => Array.from({ length: n }, (_, i) => s(i)).join('');
    const refusals = [
      ['filerun&keys=@abc', /^This address cannot be played: keys=: '@' without a number of seconds in '@abc'\.$/],
      ['filerun&keys=<f1', /keys=: '<' without '>'/],
      ['filerun&keys=' + '0'.repeat(257), /keys=: more than 256 keys/],
      ['filerun&keys=2&dumps=-1', /dumps=: '-1' is not a number of seconds from 0 to 3600/],
      ['filerun&keys=2&dumps=3,x', /dumps=: 'x' is not a number/],
      ['filerun&keys=2&dumps=', /dumps=: '' is not a number/],
      ['filerun&keys=2&dumps=' + many(101, (i) => (i ? ',' : '') + i % 60), /dumps=: more than 100 times/],
      ['filerun&keys=2&dumps=4000', /dumps=: '4000' is not a number of seconds from 0 to 3600/],
      ['filerun', /the show waits for a key and keys= has no more/],
      ['filerun&keys=x', /the show waits for a key and keys= has no more/],
      ['settings=' + 'e'.repeat(65), /settings=: longer than 64 characters/],
    ];
    const page = await browser.newPage();
    for (const [query, line] of refusals) {
      await page.goto(`${url}?${query}`);
      const shown = await waitFor(page, () => {
        const m = document.getElementById('message');
        return window.korvand.exitCode !== null && !m.hidden && m.offsetHeight > 0 && m.textContent;
      }, 20000);
      assert.match(shown, line, `?${query.slice(0, 60)}`);
      assert.ok(!shown.includes('\n') && !shown.includes('--keys'), `one line in the page's terms: ${shown}`);
      assert.notEqual(await read(page, () => window.korvand.exitCode), 0);
    }
    // The most a file run takes still runs.
    await page.goto(`${url}?filerun&keys=${'x'.repeat(255)}2&dumps=${many(100, (i) => (i ? ',' : '') + i * 0.01)}`);
    await waitFor(page, () => window.korvand.dumps.length === 100, 30000);
    assert.equal(await read(page, () => window.korvand.failure), null);

    // A live page with test keys waits for a person, and says why.
    await page.goto(`${url}?keys=2&dumps=1`);
    await waitFor(page, questionShown, 10000, QUESTION);
    await sleep(1500);
    assert.deepEqual(await read(page, () => [window.korvand.phase, window.korvand.firstKeyAt, window.korvand.soundCard(),
      document.getElementById('message').textContent]),
    ['question', null, 'none', "The address's keys= and dumps= act only in a test run (filerun); this page waits for you."]);
    await page.close();
  },

  // Keys come in no faster than the keyboard holds them: a flood of 20,000
  // at the question keeps 256 bytes, and the question still takes its answer.
  async keys(browser, url) {
    const page = await browser.newPage();
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await page.keyboard.press('x');
    await waitFor(page, () => window.korvand.firstKeyAt !== null, 5000);
    const queued = await read(page, () => {
      for (let i = 0; i < 20000; ++i) document.dispatchEvent(new KeyboardEvent('keydown', { key: i % 2 ? 'x' : 'ArrowUp' }));
      return window.korvand.keysQueued();
    });
    assert.equal(queued, 256);
    await waitFor(page, () => window.korvand.keysQueued() === 0, 10000);
    assert.equal(await read(page, () => window.korvand.phase), 'question');
    await page.keyboard.press('0');
    await waitFor(page, () => window.korvand.phase === 'show', 10000);
    await page.close();
  },

  // A hidden page without sound holds the show: no time passes while hidden,
  // and back in view it goes on at its own pace, without catching up.
  async hidden(browser, url) {
    const page = await browser.newPage();
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await page.keyboard.press('0');
    await waitFor(page, () => window.korvand.phase === 'show', 10000);
    await sleep(1000);
    const other = await browser.newPage();
    await other.bringToFront();
    await sleep(300);
    const hiddenAt = await read(page, () => [document.visibilityState, window.korvand.seconds]);
    assert.equal(hiddenAt[0], 'hidden');
    await sleep(3000);
    const stillAt = await read(page, () => window.korvand.seconds);
    await page.bringToFront();
    await other.close();
    const wallBack = Date.now(), backAt = await read(page, () => window.korvand.seconds);
    assert.ok(stillAt - hiddenAt[1] < 0.1, `${(stillAt - hiddenAt[1]).toFixed(2)} s went by while hidden`);
    await sleep(2000);
    const later = await read(page, () => window.korvand.seconds), wall = (Date.now() - wallBack) / 1000;
    assert.ok(backAt - stillAt < 0.2, `${(backAt - stillAt).toFixed(2)} s made up on return`);
    assert.ok(Math.abs(later - backAt - wall) < 0.3, `${(later - backAt).toFixed(2)} s played in ${wall.toFixed(2)} s back in view`);
    await page.close();
  },

  // The sound the page's audio graph plays, in the browser's default autoplay
  // policy: nothing before the key; after it, the AdLib (2) and the speaker
  // (1) near the native --wav's level over the same emulated seconds. No
  // sound (0) leaves the card stopped, with not one sample of sound made.
  sound: (browser, url) => playedSound(browser, url, ['2', '1', '0']),

  // Served from this machine's own network address, an insecure context
  // where pages get no audio worklet, the page plays the AdLib all the same.
  async insecure(browser, url) {
    const page = await browser.newPage();
    await page.goto(url);
    assert.deepEqual(await read(page, () => [window.isSecureContext, typeof AudioWorklet]), [false, 'undefined']);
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
    await page.evaluateOnNewDocument(() => { window.korvandRecordSound = true; });
    await page.goto(url);
    await waitFor(page, questionShown, 10000, QUESTION);
    await sleep(500);
    assert.deepEqual(await read(page, () => [window.korvand.soundCard(), window.korvand.audible]), ['none', 0],
      'no sound card before the key');
    await page.keyboard.press(choice);
    const keyAt = await waitFor(page, () => window.korvand.firstKeyAt, 5000);
    if (choice === '0') {
      await sleep(to * 1000);
      assert.equal(await read(page, () => window.korvand.running), true, 'the show runs');
      assert.equal(await read(page, () => window.korvand.audible), 0, 'no sound makes no sound');
      assert.notEqual(await read(page, () => window.korvand.soundCard()), 'running');
      await page.close();
      continue;
    }
    await waitFor(page, (end) => {
      const s = window.korvand.sound;
      return s.length && s[s.length - 1].start / 48000 > end;
    }, 30000, keyAt + to + 0.2);
    const played = await read(page, () => window.korvand.sound.map((b) => ({ start: b.start, delay: b.delay, samples: Array.from(b.samples) })));
    const lateBlocks = await read(page, () => window.korvand.lateBlocks);
    await page.close();
    // The card takes its time to start on a busy machine: the seconds
    // measured begin where it has.
    const cardFrom = played[0].start / 48000 - keyAt, begin = keyAt + Math.max(from, cardFrom);
    assert.ok(cardFrom < to - 4, `the sound card played from ${cardFrom.toFixed(2)} s after the key`);
    const web = samplesBetween(played, begin, keyAt + to);
    const wav = path.join(tmp, 'native.wav');
    runNative([`--keys=@${keyAt.toFixed(9)}:${choice}`, `--wav=${wav}`]);
    const pcm = wavSamples(wav);
    const nativePart = pcm.subarray(Math.round(begin * 48000), Math.round((keyAt + to) * 48000));
    const db = 20 * Math.log10(rms(web) / rms(nativePart));
    const grown = (played[played.length - 1].delay - played[0].delay) / 48;
    console.log(`key ${choice}: the page's level against the native run's ${db.toFixed(2)} dB (rms ${rms(web).toFixed(4)}), ` +
      `${lateBlocks} gaps, the delay grown by ${grown.toFixed(1)} ms, the card from ${cardFrom.toFixed(2)} s after the key`);
    assert.ok(rms(web) > 0.01, `key ${choice}: the page plays sound`);
    assert.ok(Math.abs(db) < 3, `the page plays ${db.toFixed(2)} dB off the native level`);
    // A frame late now and then on a busy machine is what the fades and the
    // growing delay are for (none here when idle); blocks late several times
    // a second are a sound card out of step with the emulated PC.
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
  if (have !== end - first) {
    const hole = out.findIndex((v, i) => !blocks.some((b) => b.start <= first + i && first + i < b.start + b.samples.length));
    assert.fail(`the page played ${have} of the ${end - first} samples measured; the first one missing at ${((first + hole) / 48000).toFixed(3)} s`);
  }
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
