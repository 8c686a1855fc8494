// The web page in headless chromium (see bench/README.md):
//   node bench/web_page.js WEB_DIR NATIVE_KORVAND2 [LOADS]
// 1. load to first frame: LOADS fresh loads (default 10), the first cold;
// 2. CPU of a page doing nothing but change a square at every animation frame
//    (what the browser's frames cost by themselves), of the page waiting at
//    the sound question for 20 s, and of it playing the whole show live, with
//    the AdLib (2) and without sound (0): the renderers', the GPU process's
//    and the whole browser's, as shares of one core;
// 3. the whole show as a file run (keys 2, no sound made) in the page against
//    the native program's, as a ratio of wall times (median of 5).
'use strict';

const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { openBrowser, serve } = require('../tests/web/web_page');

const [, , webDir, native, loadsArg] = process.argv;
const loads = Number(loadsArg || 10);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']));

// CPU seconds (user + system) of a process and of each of its descendants,
// by process id, with each one's type (renderer, gpu-process, ...).
function cpuSeconds(rootPid) {
  const stats = {};
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      stats[pid] = { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS,
        type: (cmd.match(/--type=([a-z-]+)/) || [])[1] };
    } catch { /* gone meanwhile */ }
  }
  const inTree = (pid) => { for (let p = pid; p; p = stats[p] ? stats[p].ppid : 0) if (p === rootPid) return true; return false; };
  return Object.fromEntries(Object.entries(stats).filter(([pid]) => inTree(Number(pid))));
}

// The CPU seconds used between two cpuSeconds(): of the whole browser, of its
// renderers and of its GPU process (the compositor, in software). A process
// gone meanwhile (the last page's) counts nothing, not its whole life.
function cpuUsed(before, after) {
  const used = { all: 0, renderer: 0, gpu: 0 };
  for (const [pid, s] of Object.entries(after)) {
    const d = s.cpu - (before[pid] ? before[pid].cpu : 0);
    used.all += d;
    if (s.type === 'renderer') used.renderer += d;
    if (s.type === 'gpu-process') used.gpu += d;
  }
  return used;
}

(async () => {
  const server = await serve(webDir);
  const browser = await openBrowser();
  const root = browser.process().pid;
  try {
    const firsts = [];
    for (let i = 0; i < loads; ++i) {
      const page = await browser.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => window.korvand.firstFrameAt !== null, { timeout: 10000 });
      firsts.push(await page.evaluate(() => window.korvand.firstFrameAt));
      await page.close();
    }
    console.log(`load to first frame: cold ${firsts[0].toFixed(0)} ms, median of ${loads} ${median(firsts).toFixed(0)} ms (goal: within 300 ms)`);

    // The CPU used while `during` runs, as shares of one core.
    async function cpuWhile(during) {
      const before = cpuSeconds(root), start = Date.now();
      await during();
      const wall = (Date.now() - start) / 1000, used = cpuUsed(before, cpuSeconds(root));
      const share = (x) => (100 * x / wall).toFixed(1);
      return `${wall.toFixed(1)} s: renderer ${share(used.renderer)} %, GPU process ${share(used.gpu)} %, ` +
        `whole browser ${share(used.all)} % of one core`;
    }
    {
      // What frames cost this browser by themselves: a page that only turns
      // a small square another colour at every animation frame.
      const page = await browser.newPage();
      await page.setContent(`<div id="square" style="width:10px;height:10px"></div><script>
        window.squareFrames = 0;
        (function frame() {
          document.getElementById('square').style.background = ++window.squareFrames & 1 ? '#f00' : '#0f0';
          requestAnimationFrame(frame);
        })();</script>`);
      await new Promise((r) => setTimeout(r, 1000));
      const first = await page.evaluate(() => window.squareFrames);
      const used = await cpuWhile(() => new Promise((r) => setTimeout(r, 20000)));
      const rate = (await page.evaluate(() => window.squareFrames) - first) / 20;
      console.log(`a square changing colour at every animation frame (${rate.toFixed(0)} a second), ${used}`);
      await page.close();
    }
    {
      const page = await browser.newPage();
      await page.goto(server.url);
      await new Promise((r) => setTimeout(r, 3000));  // the dialogue is written by then
      console.log(`waiting at the question, ${await cpuWhile(() => new Promise((r) => setTimeout(r, 20000)))}`);
      await page.close();
    }
    for (const choice of ['2', '0']) {
      const page = await browser.newPage();
      await page.goto(server.url);
      await page.waitForFunction(() => window.korvand.firstFrameAt !== null, { timeout: 10000 });
      await page.keyboard.press(choice);
      const used = await cpuWhile(() =>
        page.waitForFunction(() => window.korvand.exitCode !== null, { timeout: 120000, polling: 1000 }));
      const { late, latency, frames } = await page.evaluate(() =>
        ({ late: window.korvand.lateBlocks, latency: window.korvand.soundLatencyMs(), frames: window.korvand.frames }));
      await page.close();
      console.log(`whole show live, key ${choice} (${choice === '2' ? 'AdLib' : 'no sound'}), ${used} (goal: under 10 %); ` +
        `${frames} frames painted` +
        (choice === '2' ? `; sound ${latency.toFixed(0)} ms behind the emulated PC, ${late} gaps of late blocks` : ''));
    }

    const web = [], nat = [];
    for (let i = 0; i < 5; ++i) {
      const page = await browser.newPage();
      await page.goto(`${server.url}?filerun&keys=2`);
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
    server.close();
  }
})().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
