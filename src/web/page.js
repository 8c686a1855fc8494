// The page around the emulated PC: the canvas, the keys (typed or tapped), the
// settings word, full screen and the sound. The run itself is korvand_run in
// the module (korvand2.js and korvand2.wasm); this script is what it calls back.
'use strict';

(function () {
  const RATE = 48000;          // the run's sound: samples a second, mono
  const SOUND_DELAY_MS = 45;   // emulated time to playing: room for a late frame
  const KEY_ROOM = 256;        // key bytes that may wait, as the native keyboard holds
  const MAX_SETTINGS = 64;     // characters of the settings word
  const PAINTS_KEPT = 8192;    // the paints the timing model keeps, a whole show's

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d');
  const message = document.getElementById('message');
  function say(text) {
    message.textContent = text;
    message.hidden = false;
  }

  // --- the address: the settings word; a file run for the tests, with keys
  // and screen dumps at the times listed. A live page always waits for a person.
  const params = new URLSearchParams(location.search);
  const fileRun = params.has('filerun');
  let refused = null;
  const word = params.get('settings') || '';
  if (word.length > MAX_SETTINGS) refused = `settings=: longer than ${MAX_SETTINGS} characters`;
  const settings = word.slice(0, MAX_SETTINGS).replace(/[^hef0825r]/g, '');
  const testParams = ['keys', 'dumps'].filter((p) => params.has(p));
  if (!fileRun && testParams.length) {
    say(`The address's ${testParams.map((p) => p + '=').join(' and ')} act only in a test run (filerun); ` +
      'this page waits for you.');
  }
  // The tests' copy of what the audio graph plays: set by a test before the page runs.
  const recordSound = window.korvandRecordSound === true;

  // A device with touch and no fine pointer gets the key buttons' hint.
  const touchOnly = navigator.maxTouchPoints > 0 && !matchMedia('(any-pointer: fine)').matches;

  // What the tests read: the run's state, its dumps, its timing, its recorded sound.
  const state = window.korvand = {
    firstFrameAt: null,  // ms from navigation to the first frame on the canvas
    frames: 0, rows: 0,
    get cells() { return shownCells.subarray(0, this.rows * 160); },
    running: false, exitCode: null, dumps: [], sound: [],
    failure: null,       // why the run was refused or stopped, as the page says it
    seconds: 0,          // the emulated time of the last retrace
    firstKeyAt: null,    // the emulated time the first key reached the keyboard
    phase: 'loading',    // then 'question' (the console), 'show' (the screen taken), 'ended'
    runMs: null,  // how long korvand_run took
    audible: 0,   // samples of sound the run has made that were not silence
    lateBlocks: 0,  // gaps in the sound: blocks that came after their time
    // Each paint: the emulated second of its picture (`moment`), when it was
    // painted and when the next animation frame took it to the screen
    // (`shownAt`, performance.now() ms), with the sound card's output
    // timestamp then (`output`, when sound plays).
    paints: [],
    keysQueued: () => keys.length + keyboardWaiting,  // key bytes waiting, here and in the keyboard
    // From a sample's emulated time to hearing it, the card's own latency included.
    soundLatencyMs: () => SOUND_DELAY_MS + sound.aheadMs + sound.grownMs + outputLatencyMs(),
    soundCard: () => (sound.context ? sound.context.state : 'none'),
    get text() {  // the characters shown, row after row
      let s = '';
      for (let i = 0; i < this.cells.length; i += 2) s += String.fromCharCode(this.cells[i]);
      return s;
    },
  };

  // --- settings, chosen here or in the address ---------------------------------------
  for (const box of document.querySelectorAll('[data-setting]')) {
    box.checked = settings.includes(box.dataset.setting);
    box.addEventListener('change', () => {
      let chosen = '';
      for (const b of document.querySelectorAll('[data-setting]')) if (b.checked) chosen += b.dataset.setting;
      const next = new URLSearchParams(location.search);
      if (chosen) next.set('settings', chosen); else next.delete('settings');
      location.search = next.toString();  // a new run, and an address to share
    });
  }

  // --- the controls of each phase, and their hint ------------------------------------
  const HINTS = {
    question: touchOnly ? 'Tap 0, 1 or 2 to answer the question (3 quits)'
      : 'Keys: 0 1 2 (or 3 to quit) at the question, Esc ends the show',
    show: touchOnly ? 'Tap Esc to end the show' : 'Esc ends the show',
    ended: '',
  };
  function enter(phase) {
    if (state.phase === phase) return;
    state.phase = phase;
    for (const b of document.querySelectorAll('[data-key]'))
      b.hidden = !(phase === 'question' || (phase === 'show' && b.dataset.key === 'Escape'));
    document.getElementById('again').hidden = phase !== 'ended' || state.failure !== null;  // the same address fails again
    document.getElementById('hint').textContent = HINTS[phase] || '';
  }

  // --- the picture: 4:3, as large as fits; with a mouse, a whole multiple
  // across when that loses little, else nearest-neighbour pixels all the same ---------
  function fit() {
    const w = stage.clientWidth, h = stage.clientHeight;
    let width = Math.min(w, h * 4 / 3);
    const whole = 720 * Math.floor(width / 720);
    if (!touchOnly && whole >= 0.85 * width) width = whole;
    canvas.style.width = Math.floor(width) + 'px';
    canvas.style.height = Math.floor(width * 3 / 4) + 'px';
  }
  // The stage changes with the window, the orientation and full screen.
  if (window.ResizeObserver) new ResizeObserver(fit).observe(stage);
  else window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();
  // The whole page, so that the keys stay at hand.
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }
  document.getElementById('fullscreen').addEventListener('click', () => { toggleFullScreen(); canvas.focus(); });
  canvas.addEventListener('dblclick', toggleFullScreen);
  document.getElementById('again').addEventListener('click', () => location.reload());

  // A changed picture is painted at the first retrace after an animation
  // frame, the first one at once. The next frame is asked for with each
  // painting, so a moving picture keeps the display's pace and a still one
  // asks for nothing. That frame is when the paint reaches the screen.
  let frameDue = true, frameAsked = false, unshown = [];
  let presentLagMs = 0;  // from a paint to its animation frame, on average
  function frameWanted() {
    const due = frameDue;
    frameDue = false;
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame((at) => {
        frameAsked = false;
        frameDue = true;
        const output = soundRunning() && sound.context.getOutputTimestamp ? sound.context.getOutputTimestamp() : null;
        for (const p of unshown) {
          p.shownAt = at;
          p.output = output;
          presentLagMs += (at - p.paintedAt - presentLagMs) / 16;
        }
        unshown = [];
      });
    }
    return due;
  }

  // --- keys, as DOS keys: characters, and the extended keys as 0 and a scan code ---------
  let EXTENDED = {};  // the scan codes by key name, from the module (korvand_extended_keys)
  const NAMED = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };
  const keys = [];
  let keyboardWaiting = 0;  // bytes in the emulated keyboard at the last retrace
  function dosKeys(key) {
    if (key.length === 1) {
      const c = key.charCodeAt(0);
      return c < 128 ? [c] : null;
    }
    if (key in NAMED) return [NAMED[key]];
    if (key in EXTENDED) return [0, EXTENDED[key]];
    return null;
  }
  // A key typed or tapped, for the next retrace; past the keyboard's room it is lost.
  function press(key) {
    const bytes = dosKeys(key);
    if (!bytes || !state.running || fileRun) return false;
    prepareSound();  // the gesture browsers wait for
    if (keys.length + keyboardWaiting + bytes.length <= KEY_ROOM) keys.push(...bytes);
    return true;
  }
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) {
      if (e.key !== 'Escape' && !/^[0-9]$/.test(e.key)) return;
    }
    // The browser's own shortcuts stay its own; AltGr (Ctrl and Alt at once) types.
    if (e.metaKey || e.ctrlKey !== e.altKey) return;
    if (press(e.key)) e.preventDefault();
  });
  for (const b of document.querySelectorAll('[data-key]')) b.addEventListener('click', () => press(b.dataset.key));

  // --- sound: the run's samples to an audio worklet, paced by the sound card's clock ------
  // The card is made ready by the key that answers the question (the gesture
  // browsers wait for) and plays from the first sound on: when the answer was
  // no sound, it never runs. It is closed when the run ends or the page goes.
  const sound = { context: null, node: null, wanted: false, offsetMs: null, sent: 0, aheadMs: 0, grownMs: 0, closed: false };
  const PROCESSOR_FRAMES = 512;  // a script processor's block; each is asked for two blocks before it plays
  function prepareSound() {
    if (sound.context || sound.closed || fileRun) return;
    const AudioContext = window.AudioContext || window.webkitAudioContext;
    if (!AudioContext) return;
    const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    sound.context = ctx;
    const heard = (m) => {
      if (m.late) state.lateBlocks++;
      else if (m.grown !== undefined) sound.grownMs = 1000 * m.grown / RATE;
      else state.sound.push(m);
    };
    let node;
    if (ctx.audioWorklet) {
      node = ctx.audioWorklet.addModule('sound.js').then(() => {
        const worklet = new AudioWorkletNode(ctx, 'korvand-sound', { outputChannelCount: [1] });
        worklet.port.onmessage = (e) => heard(e.data);
        return { output: worklet, post: (m, transfer) => worklet.port.postMessage(m, transfer) };
      });
    } else {  // no worklets outside secure contexts: the same sound on this thread
      node = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = 'sound.js';
        script.onload = resolve;
        script.onerror = () => reject(new Error('sound.js did not load'));
        document.head.appendChild(script);
      }).then(() => {
        const run = new self.RunSound(heard);
        const processor = ctx.createScriptProcessor(PROCESSOR_FRAMES, 0, 1);
        let frame = null;  // counted, as the blocks' own times may jitter
        processor.onaudioprocess = (e) => {
          if (frame === null) frame = Math.round(e.playbackTime * RATE);
          run.fill(e.outputBuffer.getChannelData(0), frame);
          frame += PROCESSOR_FRAMES;
        };
        sound.aheadMs = 2000 * PROCESSOR_FRAMES / RATE;
        return { output: processor, post: (m) => run.message(m) };
      });
    }
    node.then((n) => {
      if (sound.closed) return undefined;
      n.output.connect(ctx.destination);
      if (recordSound) n.post({ record: true });
      sound.node = n;
      return sound.wanted ? ctx.resume() : ctx.suspend();
    }).catch((e) => console.warn('korvand2: no sound: ' + e));
  }
  function closeSound() {
    sound.closed = true;
    if (sound.context && sound.context.state !== 'closed') sound.context.close().catch(() => {});
  }
  function soundRunning() {
    return sound.wanted && sound.node !== null && sound.context.state === 'running';
  }
  // How long the card takes from a frame it is given to its output: from its
  // output timestamp where it keeps one, else from what it says.
  function outputLatencyMs() {
    const ctx = sound.context;
    if (!ctx) return 0;
    const ts = ctx.getOutputTimestamp ? ctx.getOutputTimestamp() : null;
    if (ts && ts.contextTime > 0)
      return 1000 * (ctx.currentTime - ts.contextTime) - (performance.now() - ts.performanceTime);
    return 1000 * (ctx.outputLatency || ctx.baseLatency || 0);
  }
  // Milliseconds since the run began: the page's clock until sound plays, then
  // the sound card's, continuing from where the other left off. The page's
  // clock stands still while the page is hidden, as a suspended program's
  // does: a hidden page without sound holds the show, then goes on from there.
  let startedAt = null, heldMs = 0, hiddenAt = null;
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenAt === null) hiddenAt = performance.now();
    } else if (hiddenAt !== null) {
      heldMs += performance.now() - hiddenAt;
      hiddenAt = null;
    }
  });
  function clockMs() {
    const wall = (hiddenAt === null ? performance.now() : hiddenAt) - startedAt - heldMs;
    if (!soundRunning()) return wall;
    if (sound.offsetMs === null) {
      sound.offsetMs = wall - sound.context.currentTime * 1000;
      // Sample n of the run, emulated time n / RATE, plays at the card's
      // frame n + delay.
      const delay = Math.round((SOUND_DELAY_MS + sound.aheadMs - sound.offsetMs) * RATE / 1000);
      sound.node.post({ delay });
    }
    return sound.context.currentTime * 1000 + sound.offsetMs;
  }
  // The emulated moment whose picture should reach the screen now: the
  // picture waits for its sound, less the time a paint takes to be shown.
  let pictureDelayMs = 0;
  function pictureMomentMs() {
    const now = clockMs();
    if (!soundRunning() || sound.offsetMs === null) return now;
    const wanted = Math.max(0, state.soundLatencyMs() - presentLagMs);
    pictureDelayMs += (wanted - pictureDelayMs) / 16;  // the card's figures jitter
    return now - pictureDelayMs;
  }
  function sendSound(ptr, count) {
    const start = sound.sent;
    sound.sent += count;
    if (!ptr) return;  // silence
    state.audible += count;
    if (!sound.wanted && sound.node) sound.context.resume();
    sound.wanted = true;
    if (!soundRunning() || sound.offsetMs === null) return;  // the first moments, while the card starts
    const block = new Float32Array(count);
    const pcm = Module.HEAP16.subarray(ptr >> 1, (ptr >> 1) + count);
    for (let i = 0; i < count; ++i) block[i] = pcm[i] / 32768;
    sound.node.post({ start, block }, [block.buffer]);
  }

  // The picture last painted, a view of the module's memory, and its text
  // memory, copied into a buffer of its own: the tests read the text at any time.
  let picture = null, picturePtr = 0;
  const shownCells = new Uint8Array(50 * 160);

  // FNV-1a of the canvas's bytes: the tests compare pictures by it.
  function pictureHash(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  // --- the calls of the run ------------------------------------------------------------
  // A page left (closed, or kept by the browser for Back) stops its run and
  // lets go of the sound card; shown again from the browser's cache, it starts afresh.
  let stopRequested = false;
  window.addEventListener('pagehide', () => {
    stopRequested = true;
    closeSound();
  });
  window.addEventListener('pageshow', (e) => { if (e.persisted) location.reload(); });
  const page = {
    clockMs,
    pictureMomentMs,
    retrace(seconds, waiting, screenTaken) {
      state.seconds = seconds;
      keyboardWaiting = waiting;
      if (!fileRun) enter(screenTaken ? 'show' : 'question');
    },
    takeKey() {
      if (!keys.length) return -1;
      if (state.firstKeyAt === null) state.firstKeyAt = state.seconds;
      keyboardWaiting++;
      return keys.shift();
    },
    frameWanted,
    paint(pixels, x, y, width, height, cells, rows, moment) {
      // The run's picture in place, its rectangle x, y, width x height
      // changed: made anew only when the module's memory has grown.
      if (!picture || picture.data.buffer !== Module.HEAPU8.buffer || picturePtr !== pixels) {
        picture = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pixels, 720 * 400 * 4), 720, 400);
        picturePtr = pixels;
      }
      context.putImageData(picture, 0, 0, x, y, width, height);
      const now = performance.now();
      if (state.firstFrameAt === null) state.firstFrameAt = now;
      state.frames++;
      state.rows = rows;
      shownCells.set(Module.HEAPU8.subarray(cells, cells + rows * 160));
      const p = { moment, paintedAt: now, shownAt: null, output: null };
      if (state.paints.length === PAINTS_KEPT) state.paints.shift();
      state.paints.push(p);
      unshown.push(p);
    },
    sound: sendSound,
    dump(seconds, cells, bytes) {
      const picture = context.getImageData(0, 0, 720, 400).data;
      state.dumps.push({ seconds, cells: Array.from(Module.HEAPU8.subarray(cells, cells + bytes)),
        picture: pictureHash(picture) });
    },
    stopRequested: () => stopRequested,
    fail(text) {
      state.failure = text;
      say(`This address cannot be played: ${text}.`);
    },
  };

  const Module = { page };
  function ended(code) {
    state.running = false;
    closeSound();
    enter('ended');
    if (code !== undefined) state.exitCode = code;
  }
  if (refused) {
    page.fail(refused);
    ended(2);
    return;
  }
  korvand2(Module).then((module) => {
    Object.assign(Module, module);
    EXTENDED = JSON.parse(module.ccall('korvand_extended_keys', 'string', [], []));
    state.running = true;
    canvas.focus();
    const live = fileRun ? 0 : 1;
    startedAt = performance.now();
    return module.ccall('korvand_run', 'number', ['string', 'number', 'string', 'string'],
      [settings, live, fileRun ? params.get('keys') || '' : '', fileRun ? params.get('dumps') : null], { async: true });
  }).then((code) => {
    state.runMs = performance.now() - startedAt;
    ended(code);
  }).catch((e) => {
    ended();
    say(`The show stopped: ${e}`);
    console.error('korvand2: ' + e);
  });
})();
