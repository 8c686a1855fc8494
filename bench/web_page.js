// The web page in headless chromium (see bench/README.md):
//   node bench/web_page.js WEB_DIR NATIVE_KORVAND2 KORVAND2_COM [ROUNDS [EARLIER_WEB_DIR]]
// 1. navigation to the first frame: cold (a new browser, a new profile, each
//    time) and warm (loads again in the same browser);
// 2. the whole browser's CPU while the show plays with the AdLib, side by side
//    in the same minutes, ROUNDS times (default 3), with: a reference page that
//    paints as many frames a second as the show just did and plays a tone
//    through the page's own audio worklet; js-dos 8 playing KORVAND2.COM in a
//    2D canvas and in WebGL; with EARLIER_WEB_DIR, an earlier build of the
//    page too. As shares of one core, and as ratios round by round;
// 3. once: the page waiting at the sound question, and the show with no sound;
// 4. the whole show as a file run (keys 2, no sound made) in the page against
//    the native program's, as a ratio of wall times (median of 5).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openBrowser, serve } = require('../tests/web/web_page');

const [, , webDir, native, com, roundsArg, earlierDir] = process.argv;
const ROUNDS = Number(roundsArg || 3);
const COLD_LOADS = 5, WARM_LOADS = 10;
const WINDOW_S = 30;  // seconds of the show measured, from a second after the key
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs, digits = 0) => `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)})`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']));

// CPU seconds (user + system) of each thread of a process and of its
// descendants, by process and thread id, with the process's type (renderer,
// gpu-process, ...) and the thread's name.
function cpuSeconds(rootPid) {
  const seconds = (stat) => {
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS };
  };
  const procs = {};
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      procs[pid] = { ppid: seconds(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')).ppid,
        type: (cmd.match(/--type=([a-z-]+)/) || [])[1] };
    } catch { /* gone meanwhile */ }
  }
  const inTree = (pid) => { for (let p = pid; p; p = procs[p] ? procs[p].ppid : 0) if (p === rootPid) return true; return false; };
  const threads = {};
  for (const pid of Object.keys(procs).filter((p) => inTree(Number(p)))) {
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tids) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        threads[`${pid}/${tid}`] = { type: procs[pid].type, main: pid === tid, cpu: seconds(stat).cpu,
          name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) };
      } catch { /* gone meanwhile */ }
    }
  }
  return threads;
}

// Where a thread's time counts, beside the whole browser: its renderers and
// GPU process (which composites in software), and within them the renderers'
// main threads (the page's scripts, style and paint), their compositor
// threads, the GPU process's display compositor, the sound's threads (the
// audio worklet, the renderer's and the audio service's output threads) and
// the renderers' workers (where js-dos runs DOSBox).
function kinds(t) {
  const k = ['all'];
  if (t.type === 'renderer') k.push('renderer');
  if (t.type === 'gpu-process') k.push('gpu');
  if (/Audio/.test(t.name)) k.push('sound');
  else if (t.type === 'renderer' && t.main) k.push('main');
  else if (t.type === 'renderer' && t.name === 'Compositor') k.push('compositor');
  else if (t.type === 'gpu-process' && t.name.startsWith('VizCompositor')) k.push('display');
  else if (t.type === 'renderer' && t.name === 'DedicatedWorker') k.push('worker');
  return k;
}

// The CPU used while `during` runs, as percent of one core, by kinds()
// above. A thread gone meanwhile (the last page's) counts nothing.
async function cpuWhile(browser, during) {
  const root = browser.process().pid;
  const before = cpuSeconds(root), start = Date.now();
  await during();
  const wall = (Date.now() - start) / 1000, after = cpuSeconds(root);
  const used = { all: 0, renderer: 0, gpu: 0, main: 0, compositor: 0, display: 0, sound: 0, worker: 0 };
  for (const [id, t] of Object.entries(after))
    for (const k of kinds(t)) used[k] += t.cpu - (before[id] ? before[id].cpu : 0);
  for (const k of Object.keys(used)) used[k] = 100 * used[k] / wall;
  return used;
}
const shares = (u) => `whole browser ${u.all.toFixed(1)} %, renderer ${u.renderer.toFixed(1)} %, GPU process ${u.gpu.toFixed(1)} %` +
  ` (main thread ${u.main.toFixed(1)}, compositor ${u.compositor.toFixed(1)}, display compositor ${u.display.toFixed(1)}, ` +
  `sound ${u.sound.toFixed(1)}${u.worker >= 0.5 ? `, worker ${u.worker.toFixed(1)}` : ''})`;

// The screens a second that differ from the one before, in the native
// program's run with keys 2 over the window measured: what a player showing
// every changed screen paints. From its trace, timed from its key.
function changedScreens() {
  const file = path.join(os.tmpdir(), `korvand2-bench-${process.pid}.trace`);
  try {
    execFileSync(native, ['--display=none', '--keys=2', `--trace=${file}`], { stdio: 'ignore' });
    let keyAt = null, last = null, changed = 0;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const [us, event] = line.split(' ', 2);
      if (keyAt === null && line.endsWith(' int 21 ah=07')) keyAt = Number(us);
      if (event !== 'frame' || keyAt === null) continue;
      const crc = line.slice(line.indexOf(' crc=')), s = (Number(us) - keyAt) / 1e6;
      if (s >= 1 && s < 1 + WINDOW_S && crc !== last) ++changed;
      last = crc;
    }
    return changed / WINDOW_S;
  } finally {
    fs.rmSync(file, { force: true });
  }
}

// What is served: the page's folder as page/, the reference page, js-dos's
// own files as jsdos/ and its page, and a bundle of KORVAND2.COM made here,
// with a dosbox.conf that runs it as ./play.sh --dos does.
function makeSite() {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'korvand2-bench-'));
  fs.symlinkSync(path.resolve(webDir), path.join(site, 'page'));
  if (earlierDir) fs.symlinkSync(path.resolve(earlierDir), path.join(site, 'earlier'));
  fs.symlinkSync(path.resolve(__dirname, '../node_modules/js-dos/dist'), path.join(site, 'jsdos'));
  for (const f of ['web_reference.html', 'web_jsdos.html']) fs.copyFileSync(path.join(__dirname, f), path.join(site, f));
  const bundle = path.join(site, 'bundle');
  fs.mkdirSync(path.join(bundle, '.jsdos'), { recursive: true });
  fs.copyFileSync(com, path.join(bundle, 'KORVAND2.COM'));
  fs.writeFileSync(path.join(bundle, '.jsdos', 'jsdos.json'), '{"version":"8"}\n');
  fs.writeFileSync(path.join(bundle, '.jsdos', 'dosbox.conf'),
    '[cpu]\ncycles=fixed 20000\n[autoexec]\nmount c .\nc:\nKORVAND2.COM\n');
  execFileSync('cmake', ['-E', 'tar', 'cf', path.join(site, 'korvand2.jsdos'), '--format=zip', '.jsdos', 'KORVAND2.COM'],
    { cwd: bundle });
  return site;
}

async function firstFrame(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.korvand.firstFrameAt !== null, { timeout: 10000 });
  const at = await page.evaluate(() => window.korvand.firstFrameAt);
  await page.close();
  return at;
}

// The page playing the show with the AdLib: its CPU over the window, the
// frames it painted a second, and the canvas's size on the page.
async function measurePage(browser, url, key) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.korvand.firstFrameAt !== null, { timeout: 10000 });
  await sleep(2000);  // the dialogue is written by then
  await page.keyboard.press(key);
  await sleep(1000);
  const first = await page.evaluate(() => window.korvand.frames);
  const used = await cpuWhile(page.browser(), () => sleep(WINDOW_S * 1000));
  const { frames, running, card, width, height, late, latency } = await page.evaluate(() => {
    const c = document.getElementById('screen'), k = window.korvand;
    return { frames: k.frames, running: k.running, card: k.soundCard(), late: k.lateBlocks,
      latency: k.soundLatencyMs(), width: parseFloat(c.style.width), height: parseFloat(c.style.height) };
  });
  await page.close();
  if (!running) throw new Error('the show ended within the window measured');
  if (key === '2' && card !== 'running') throw new Error(`the page's sound card is ${card}`);
  const sound = key === '2' ? `; sound ${latency.toFixed(0)} ms behind the emulated PC, ${late} gaps of late blocks` : '';
  return { used, fps: (frames - first) / WINDOW_S, width, height, sound };
}

async function measureReference(browser, base, fps, width, height) {
  const page = await browser.newPage();
  await page.goto(`${base}web_reference.html?fps=${fps.toFixed(2)}&width=${width}&height=${height}`);
  await sleep(1000);
  await page.keyboard.press('2');  // the gesture that lets the tone play
  await sleep(1000);
  const first = await page.evaluate(() => window.reference.frames);
  const used = await cpuWhile(page.browser(), () => sleep(WINDOW_S * 1000));
  const { frames, blocks } = await page.evaluate(() => window.reference);
  await page.close();
  if (!blocks) throw new Error('the reference page played no tone');
  return { used, fps: (frames - first) / WINDOW_S };
}

async function measureJsDos(browser, base, render, width, height) {
  const page = await browser.newPage();
  const outside = [];
  page.on('request', (r) => { if (!/^(data|blob):/.test(r.url()) && !r.url().startsWith(base)) outside.push(r.url()); });
  await page.goto(`${base}web_jsdos.html?render=${render}&width=${width}&height=${height}`);
  await page.waitForFunction(() => window.player.ready, { timeout: 30000 });
  await sleep(3000);  // DOSBox started, the program at its question
  const view = page.viewport();
  await page.mouse.click(view.width / 2, view.height / 2);  // the player's focus, and the gesture for its sound
  await page.keyboard.press('2');
  await sleep(1000);
  const first = await page.evaluate(() => window.player.frames);
  const used = await cpuWhile(page.browser(), () => sleep(WINDOW_S * 1000));
  const frames = await page.evaluate(() => window.player.frames);
  await page.close();
  if (outside.length) throw new Error(`js-dos asked for outside addresses: ${outside.join(' ')}`);
  return { used, fps: (frames - first) / WINDOW_S };
}

(async () => {
  const site = makeSite();
  const server = await serve(site);
  const base = server.url, pageUrl = `${base}page/index.html`;
  try {
    const cold = [];
    for (let i = 0; i < COLD_LOADS; ++i) {
      const browser = await openBrowser();
      try { cold.push(await firstFrame(browser, pageUrl)); } finally { await browser.close(); }
    }
    const browser = await openBrowser();
    try {
      const warm = [];
      await firstFrame(browser, pageUrl);
      for (let i = 0; i < WARM_LOADS; ++i) warm.push(await firstFrame(browser, pageUrl));
      console.log(`the native program's screens that changed over the window (keys 2, from 1 s after the key): ` +
        `${changedScreens().toFixed(1)} a second`);
      console.log(`navigation to first frame: cold ${range(cold)} ms (median (min-max) of ${COLD_LOADS} new browsers), ` +
        `warm ${range(warm)} ms (of ${WARM_LOADS} loads again)`);

      const rows = { page: [], reference: [], canvas: [], webgl: [], earlier: [] };
      for (let round = 1; round <= ROUNDS; ++round) {
        const show = await measurePage(browser, pageUrl, '2');
        const earlier = earlierDir ? await measurePage(browser, `${base}earlier/index.html`, '2') : null;
        const ref = await measureReference(browser, base, show.fps, show.width, show.height);
        const canvas = await measureJsDos(browser, base, 'canvas', show.width, show.height);
        const webgl = await measureJsDos(browser, base, 'webgl', show.width, show.height);
        for (const [k, m] of Object.entries({ page: show, reference: ref, canvas, webgl, earlier })) if (m) rows[k].push(m);
        console.log(`round ${round} (${WINDOW_S} s each, ${show.width}x${show.height} CSS pixels):`);
        console.log(`  the page, AdLib:          ${shares(show.used)}; ${show.fps.toFixed(1)} frames a second${show.sound}`);
        if (earlier) console.log(`  the earlier page, AdLib:  ${shares(earlier.used)}; ${earlier.fps.toFixed(1)} frames a second${earlier.sound}`);
        console.log(`  reference page:           ${shares(ref.used)}; ${ref.fps.toFixed(1)} frames a second`);
        console.log(`  js-dos 8, canvas:         ${shares(canvas.used)}; ${canvas.fps.toFixed(1)} frames a second from DOSBox`);
        console.log(`  js-dos 8, WebGL:          ${shares(webgl.used)}; ${webgl.fps.toFixed(1)} frames a second from DOSBox`);
        console.log(`  whole browser: page / reference ${(show.used.all / ref.used.all).toFixed(2)}, ` +
          `page / js-dos canvas ${(show.used.all / canvas.used.all).toFixed(3)}, ` +
          `page / js-dos WebGL ${(show.used.all / webgl.used.all).toFixed(3)}, ` +
          `reference / js-dos canvas ${(ref.used.all / canvas.used.all).toFixed(3)}` +
          (earlier ? `, page / earlier page ${(show.used.all / earlier.used.all).toFixed(2)}` : ''));
      }
      const ratios = (peer, of = 'page') => rows[of].map((m, i) => m.used.all / rows[peer][i].used.all);
      console.log(`whole browser, median (min-max) of ${ROUNDS} rounds: the page ${range(rows.page.map((m) => m.used.all), 1)} %, ` +
        `reference ${range(rows.reference.map((m) => m.used.all), 1)} %, js-dos canvas ${range(rows.canvas.map((m) => m.used.all), 1)} %, ` +
        `js-dos WebGL ${range(rows.webgl.map((m) => m.used.all), 1)} %`);
      console.log(`ratios: page / reference ${range(ratios('reference'), 2)} (goal: at most 1.25), ` +
        `page / js-dos canvas ${range(ratios('canvas'), 3)}, page / js-dos WebGL ${range(ratios('webgl'), 3)} (goal: at most 0.2); ` +
        `the reference alone / js-dos canvas ${range(ratios('canvas', 'reference'), 3)}` +
        (earlierDir ? `; page / earlier page ${range(ratios('earlier'), 2)}, earlier page / reference ` +
          range(rows.earlier.map((m, i) => m.used.all / rows.reference[i].used.all), 2) : ''));

      const silent = await measurePage(browser, pageUrl, '0');
      console.log(`the page, no sound (key 0): ${shares(silent.used)}; ${silent.fps.toFixed(1)} frames a second`);
      {
        const page = await browser.newPage();
        await page.goto(pageUrl);
        await sleep(3000);  // the dialogue is written by then
        const used = await cpuWhile(browser, () => sleep(20000));
        await page.close();
        console.log(`the page waiting 20 s at the question: ${shares(used)}`);
      }

      const web = [], nat = [];
      for (let i = 0; i < 5; ++i) {
        const page = await browser.newPage();
        await page.goto(`${pageUrl}?filerun&keys=2`);
        await page.waitForFunction(() => window.korvand.exitCode !== null, { timeout: 60000 });
        web.push(await page.evaluate(() => window.korvand.runMs));
        await page.close();
        const t = process.hrtime.bigint();
        execFileSync(native, ['--display=none', '--keys=2'], { stdio: 'ignore' });
        nat.push(Number(process.hrtime.bigint() - t) / 1e6);
      }
      console.log(`whole show as a file run (keys 2): page ${median(web).toFixed(0)} ms, native ${median(nat).toFixed(0)} ms, ` +
        `page / native ${(median(web) / median(nat)).toFixed(2)}`);
    } finally {
      await browser.close();
    }
  } finally {
    server.close();
    fs.rmSync(site, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
