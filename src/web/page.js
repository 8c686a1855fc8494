// The page around the emulated PC: the canvas, the keys, the settings word,
// full screen and the sound. The run itself is korvand_run in the module
// (korvand2.js and korvand2.wasm); this script is what it calls back.
'use strict';

(function () {
  const RATE = 48000;          // the run's sound: samples a second, mono
  const SOUND_DELAY_MS = 45;   // emulated time to hearing: room for a late frame
  const params = new URLSearchParams(location.search);
  const settings = (params.get('settings') || '').replace(/[^hef0825r]/g, '');
  // A file run for the tests: keys from the address, dumps at the times listed.
  const fileRun = params.has('filerun');
  const recordSound = params.has('recordsound');

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const context = canvas.getContext('2d');

  // What the tests read: the run's state, its dumps, its recorded sound.
  const state = window.korvand = {
    firstFrameAt: null,  // ms from navigation to the first frame on the canvas
    frames: 0, rows: 0,
    cells: new Uint8Array(0), running: false, exitCode: null, dumps: [], sound: [], keyAt: [],
    runMs: null,  // how long korvand_run took
    audible: 0,   // samples of sound the run has made that were not silence
    lateBlocks: 0,  // gaps in the sound: blocks that came after their time
    // From a sample's emulated time to hearing it, the card's own latency included.
    soundLatencyMs: () => SOUND_DELAY_MS + sound.aheadMs +
      1000 * (sound.context ? sound.context.outputLatency || sound.context.baseLatency : 0),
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
      let word = '';
      for (const b of document.querySelectorAll('[data-setting]')) if (b.checked) word += b.dataset.setting;
      const next = new URLSearchParams(location.search);
      if (word) next.set('settings', word); else next.delete('settings');
      location.search = next.toString();  // a new run, and an address to share
    });
  }

  // --- the picture: 4:3, as large as fits; a whole multiple across when that
  // loses little, else nearest-neighbour pixels all the same --------------------------
  function fit() {
    const w = stage.clientWidth, h = stage.clientHeight;
    let width = Math.min(w, h * 4 / 3);
    const whole = 720 * Math.floor(width / 720);
    if (whole >= 0.85 * width) width = whole;
    canvas.style.width = Math.floor(width) + 'px';
    canvas.style.height = Math.floor(width * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fit);
  fit();
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }
  document.getElementById('fullscreen').addEventListener('click', () => { toggleFullScreen(); canvas.focus(); });
  canvas.addEventListener('dblclick', toggleFullScreen);

  // A changed picture is painted at the first retrace after an animation
  // frame, the first one at once. The next frame is asked for with each
  // painting, so a moving picture keeps the display's pace and a still one
  // asks for nothing.
  let frameDue = true, frameAsked = false;
  function frameWanted() {
    const due = frameDue;
    frameDue = false;
    if (!frameAsked) {
      frameAsked = true;
      requestAnimationFrame(() => {
        frameAsked = false;
        frameDue = true;
      });
    }
    return due;
  }

  // --- keys, as DOS keys: characters, and the extended keys as 0 and a scan code ---------
  const EXTENDED = {
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43,
    F10: 0x44, Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D,
    End: 0x4F, ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53,
  };
  const NAMED = { Escape: 27, Enter: 13, Backspace: 8, Tab: 9 };
  const keys = [];
  function dosKeys(e) {
    // The browser's own shortcuts stay its own; AltGr (Ctrl and Alt at once) types.
    if (e.metaKey || e.ctrlKey !== e.altKey) return null;
    if (e.key.length === 1) {
      const c = e.key.charCodeAt(0);
      return c < 128 ? [c] : null;
    }
    if (e.key in NAMED) return [NAMED[e.key]];
    if (e.key in EXTENDED) return [0, EXTENDED[e.key]];
    return null;
  }
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLButtonElement) {
      if (e.key !== 'Escape' && !/^[0-9]$/.test(e.key)) return;
    }
    const bytes = dosKeys(e);
    if (!bytes || !state.running) return;
    e.preventDefault();
    prepareSound();
    keys.push(...bytes);
  });

  // --- sound: the run's samples to an audio worklet, paced by the sound card's clock ------
  // The card is made ready by the key that answers the question (the gesture
  // browsers wait for) and plays from the first sound on: when the answer was
  // no sound, it never runs.
  const sound = { context: null, node: null, wanted: false, offsetMs: null, sent: 0, aheadMs: 0 };
  const PROCESSOR_FRAMES = 512;  // a script processor's block; each is asked for two blocks before it plays
  function prepareSound() {
    if (sound.context || fileRun) return;
    const AudioContext = window.AudioContext || window.webkitAudioContext;
    if (!AudioContext) return;
    const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    sound.context = ctx;
    const heard = (m) => {
      if (m.late) state.lateBlocks++;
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
      n.output.connect(ctx.destination);
      if (recordSound) n.post({ record: true });
      sound.node = n;
      return sound.wanted ? ctx.resume() : ctx.suspend();
    }).catch((e) => console.warn('korvand2: no sound: ' + e));
  }
  function soundRunning() {
    return sound.wanted && sound.node !== null && sound.context.state === 'running';
  }
  // Milliseconds since the run began: the page's clock until sound plays, then
  // the sound card's, continuing from where the other left off.
  let startedAt = null;
  function clockMs() {
    const wall = performance.now() - startedAt;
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

  // FNV-1a of the canvas's bytes: the tests compare pictures by it.
  function pictureHash(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
  }

  // --- the calls of the run ------------------------------------------------------------
  let stopRequested = false;
  window.addEventListener('pagehide', () => { stopRequested = true; });
  const page = {
    clockMs,
    takeKey() {
      if (!keys.length) return -1;
      state.keyAt.push(clockMs() / 1000);
      return keys.shift();
    },
    frameWanted,
    paint(pixels, top, lines, cells, rows) {
      const picture = new Uint8ClampedArray(Module.HEAPU8.buffer, pixels, 720 * 400 * 4);
      context.putImageData(new ImageData(picture, 720, 400), 0, 0, 0, top, 720, lines);
      if (state.firstFrameAt === null) state.firstFrameAt = performance.now();
      state.frames++;
      state.rows = rows;
      state.cells = Module.HEAPU8.slice(cells, cells + rows * 160);
    },
    sound: sendSound,
    dump(seconds, cells, bytes) {
      const picture = context.getImageData(0, 0, 720, 400).data;
      state.dumps.push({ seconds, cells: Array.from(Module.HEAPU8.subarray(cells, cells + bytes)),
        picture: pictureHash(picture) });
    },
    stopRequested: () => stopRequested,
  };

  const Module = { page };
  korvand2(Module).then((module) => {
    Object.assign(Module, module);
    state.running = true;
    canvas.focus();
    const live = fileRun ? 0 : 1;
    startedAt = performance.now();
    return module.ccall('korvand_run', 'number', ['string', 'number', 'string', 'string'],
      [settings, live, params.get('keys') || '', params.get('dumps') || ''], { async: true });
  }).then((code) => {
    state.running = false;
    state.runMs = performance.now() - startedAt;
    state.exitCode = code;
    const again = document.getElementById('again');
    again.hidden = false;
    again.addEventListener('click', () => location.reload());
  }).catch((e) => {
    state.running = false;
    console.error('korvand2: ' + e);
  });
})();
