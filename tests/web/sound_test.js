// The page's RunSound (src/web/sound.js) without a browser: a model sound card
// takes 128 samples at a time while a model page hands it the run's sound in
// retrace-sized blocks, some of them late. Run: node sound_test.js SOUND_JS
'use strict';

const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

globalThis.self = globalThis;
vm.runInThisContext(fs.readFileSync(process.argv[2], 'utf8'), { filename: 'sound.js' });
const { RunSound } = globalThis;

const QUANTUM = 128, BLOCK = 800, DELAY = 2160;  // a render quantum, a retrace's sound, 45 ms
const sample = (n) => 0.5 * Math.sin(n / 7);     // the run's sound, never silent for long

// Plays `frames` card frames; block j (run samples 800j..800j+799) reaches the
// card when the card is at frame 800(j+1) + stalls[j] (in samples), and not
// before the block before it.
function play(frames, stalls = {}) {
  const posts = [];
  const sound = new RunSound((m) => posts.push(m));
  sound.message({ delay: DELAY });
  const out = new Float32Array(QUANTUM), heard = new Float32Array(frames);
  let j = 0;
  for (let frame = 0; frame < frames; frame += QUANTUM) {
    for (; BLOCK * (j + 1) + (stalls[j] || 0) <= frame; ++j) {
      const block = new Float32Array(BLOCK);
      for (let i = 0; i < BLOCK; ++i) block[i] = sample(BLOCK * j + i);
      sound.message({ start: BLOCK * j, block });
    }
    sound.fill(out, frame);
    heard.set(out.subarray(0, Math.min(QUANTUM, frames - frame)), frame);
  }
  const grown = posts.filter((m) => m.grown !== undefined).map((m) => m.grown);
  return { heard, late: posts.filter((m) => m.late).length, grown: grown.length ? grown[grown.length - 1] : 0, delay: sound.delay };
}

// Card frames from..to-1 play the run's samples at `delay`, exactly.
function assertExact(heard, from, to, delay, what) {
  for (let f = from; f < to; ++f)
    assert.ok(Math.abs(heard[f] - sample(f - delay)) < 1e-6, `${what}: card frame ${f} is not run sample ${f - delay}`);
}

const SECONDS = 48000, STALL = 4800;  // a stall of 100 ms
const cases = [
  // name, stalls by block, gaps, growth of the delay
  ['on time', {}, 0, 0],
  ['a stall the delay covers', { 10: DELAY - BLOCK - QUANTUM }, 0, 0],
  ['the same stall three times', { 10: STALL, 30: STALL, 50: STALL }, 1, null],
  ['longer and longer stalls', { 10: STALL, 30: 2 * STALL, 50: 3 * STALL }, 3, 12000],
  ['stalls beyond the most the delay grows', { 10: 24000, 30: 24000, 50: 24000 }, 3, 12000],
];
for (const [name, stalls, gaps, growth] of cases) {
  const run = play(3 * SECONDS, stalls);
  assert.equal(run.late, gaps, `${name}: ${run.late} gaps`);
  if (growth !== null) assert.equal(run.grown, growth, `${name}: the delay grew by ${run.grown}`);
  assert.equal(run.delay, DELAY + run.grown, `${name}: the delay is the first one and its growth`);
  // After the last stall the sound is the run's, at the grown delay, to the sample.
  assertExact(run.heard, 2 * SECONDS, 3 * SECONDS, run.delay, name);
  if (!gaps) assertExact(run.heard, DELAY + 96, 3 * SECONDS, DELAY, name);  // after the first fade in
}

// A late block makes the delay grow by as much as it was late and a margin
// of 10 ms, not more: the picture waits for the sound as long.
const once = play(2 * SECONDS, { 10: STALL });
const lateBy = BLOCK * 11 + STALL - (BLOCK * 10 + DELAY);  // when it came less when it was due, in frames
assert.ok(once.grown >= lateBy + 480 && once.grown <= lateBy + 480 + QUANTUM, `grew by ${once.grown}, late by ${lateBy}`);

// The gap fades out and in: no step between two samples larger than the
// sound's own steepest.
const steepest = 0.5 / 7 + 1e-3;
for (let f = 1; f < once.heard.length; ++f)
  assert.ok(Math.abs(once.heard[f] - once.heard[f - 1]) <= steepest, `a click at card frame ${f}`);
console.log(`a 100 ms stall: one gap, the delay grew by ${(once.grown / 48).toFixed(1)} ms`);
