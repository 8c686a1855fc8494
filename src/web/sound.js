// The run's sound on the audio thread (an audio worklet, or where a page gets
// none, outside https and localhost, a script processor on the page's own
// thread: the same RunSound either way). Sample n of the run plays at the card's
// frame n + delay, whatever arrives when: the emulated PC keeps to this same
// clock, so nothing drifts. A gap fades out and back in instead of stepping.
// A block that comes late is skipped where its time has passed, and the delay
// grows by its lateness, so that a page whose thread stalls now and then (a
// busy phone, or the script processor sharing the page's thread) has a gap
// once rather than at every stall. Silence does not come at all: the page
// leaves it out.
'use strict';

const FADE = 96;  // samples of a fade: 2 ms
const QUIET = 1 / 1024;  // a step this small is no click
const MARGIN = 480;  // samples waited beyond a late block's lateness: 10 ms
const MAX_GROWTH = 12000;  // the most the delay grows: 250 ms

class RunSound {
  // `post`: how messages go back to the page.
  constructor(post) {
    this.post = post;
    this.blocks = [];   // {start, block}, in order
    this.delay = null;
    this.grown = 0;     // samples the delay has grown by
    this.next = null;   // the run sample the next fill starts from
    this.level = 0;     // the last sample played, held through a gap
    this.gain = 0;
    this.record = null; // the tests' copy of what was played, by run sample (start) and card frame (start + delay)
  }

  message(m) {
    if (m.record) this.record = { start: null, samples: [] };
    if (m.delay !== undefined) this.delay = m.delay;
    if (m.block) {
      if (this.next !== null && m.start < this.next && this.grown < MAX_GROWTH) this.grow(this.next - m.start + MARGIN);
      this.blocks.push(m);
    }
  }

  grow(samples) {
    const more = Math.min(samples, MAX_GROWTH - this.grown);
    this.delay += more;
    this.grown += more;
    this.next -= more;
    this.post({ grown: this.grown });
    const r = this.record;
    if (r && r.start !== null) {  // what follows was recorded at the old delay
      if (r.samples.length) this.post({ start: r.start, delay: this.delay - more, samples: Float32Array.from(r.samples) });
      this.record = { start: null, samples: [] };
    }
  }

  // Fills `out`, whose first sample plays at the card's frame `frame`.
  fill(out, frame) {
    let i = 0;
    while (i < out.length) {
      const n = frame + i - this.delay;
      while (this.blocks.length && this.blocks[0].start + this.blocks[0].block.length <= n) this.blocks.shift();
      const b = this.blocks[0];
      if (this.delay === null || !b || n < b.start) {
        const gap = this.delay === null || !b ? out.length - i : Math.min(out.length - i, b.start - n);
        if (Math.abs(this.level) <= QUIET) {  // silence, which the page does not send
          this.level = 0;
          out.fill(0, i, i + gap);
          i += gap;
          continue;
        }
        if (this.gain === 1) this.post({ late: true });
        for (const end = i + gap; i < end; ++i) {  // a block late: fade out what played last
          this.gain = Math.max(0, this.gain - 1 / FADE);
          out[i] = this.level * this.gain;
        }
        continue;
      }
      const from = n - b.start, count = Math.min(out.length - i, b.block.length - from);
      if (this.gain === 1) {
        out.set(b.block.subarray(from, from + count), i);
        i += count;
      } else {
        for (let k = 0; k < count; ++k, ++i) {
          this.gain = Math.min(1, this.gain + 1 / FADE);
          out[i] = b.block[from + k] * this.gain;
        }
      }
      this.level = b.block[from + count - 1];
    }
    if (this.delay !== null) this.next = frame + out.length - this.delay;
    if (this.record && this.delay !== null) {
      const r = this.record;
      if (r.start === null) r.start = frame - this.delay;
      r.samples.push(...out);
      if (r.samples.length >= 4800) {
        this.post({ start: r.start, delay: this.delay, samples: Float32Array.from(r.samples) });
        r.start += r.samples.length;
        r.samples = [];
      }
    }
  }
}

if (typeof AudioWorkletProcessor === 'function') {
  registerProcessor('korvand-sound', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.sound = new RunSound((m) => this.port.postMessage(m));
      this.port.onmessage = (e) => this.sound.message(e.data);
    }
    process(inputs, outputs) {
      this.sound.fill(outputs[0][0], currentFrame);
      return true;
    }
  });
} else {
  self.RunSound = RunSound;
}
