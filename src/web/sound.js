// The run's sound on the audio thread. Sample n of the run plays at the card's
// frame n + delay, whatever arrives when: a block that comes late is skipped
// where its time has passed (the emulated PC keeps to this same clock, so
// nothing drifts and the delay never grows), and a gap fades out and back in
// instead of stepping.
'use strict';

const FADE = 96;  // samples of a fade: 2 ms

class KorvandSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];   // {start, block}, in order
    this.delay = null;
    this.level = 0;     // the last sample played, held through a gap
    this.gain = 0;
    this.record = null; // the tests' copy of what was played, by run sample
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.record) this.record = { start: null, samples: [] };
      if (m.delay !== undefined) this.delay = m.delay;
      if (m.block) this.blocks.push(m);
    };
  }

  // The run's sample n, or undefined when it is not here.
  sample(n) {
    while (this.blocks.length && this.blocks[0].start + this.blocks[0].block.length <= n) this.blocks.shift();
    const b = this.blocks[0];
    return b && n >= b.start ? b.block[n - b.start] : undefined;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i) {
      const v = this.delay === null ? undefined : this.sample(currentFrame + i - this.delay);
      if (v === undefined) {
        this.gain = Math.max(0, this.gain - 1 / FADE);
      } else {
        this.level = v;
        this.gain = Math.min(1, this.gain + 1 / FADE);
      }
      out[i] = this.level * this.gain;
    }
    if (this.record && this.delay !== null) {
      const r = this.record;
      if (r.start === null) r.start = currentFrame - this.delay;
      r.samples.push(...out);
      if (r.samples.length >= 4800) {
        this.port.postMessage({ start: r.start, samples: Float32Array.from(r.samples) });
        r.start += r.samples.length;
        r.samples = [];
      }
    }
    return true;
  }
}

registerProcessor('korvand-sound', KorvandSound);
