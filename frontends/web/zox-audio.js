// The sound output: plays the machine's samples in the order they came, one retrace period
// (630 stereo samples, as Float32Array L, R, L, R, ...) per message. When nothing is
// queued it plays silence and counts nothing, so no sample is dropped or played twice.
// Every few render quanta it tells the page how many samples it has played, and each time
// the page's wait for the sound can end. A message { flush: n } drops what is queued
// (a seek) and starts the count again as generation n.
class ZoxAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.head = 0;      // next sample (pair) index into queue[0], in floats
    this.played = 0;    // stereo samples played so far
    this.quanta = 0;
    this.generation = 0;
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) {
        this.queue.push(e.data);
      } else {
        this.queue = [];
        this.head = 0;
        this.played = 0;
        this.generation = e.data.flush;
      }
    };
  }

  process(inputs, outputs) {
    const left = outputs[0][0], right = outputs[0][1];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const buf = this.queue[0];
      while (i < n && this.head < buf.length) {
        left[i] = buf[this.head];
        right[i] = buf[this.head + 1];
        this.head += 2;
        ++i;
      }
      if (this.head >= buf.length) {
        this.queue.shift();
        this.head = 0;
      }
    }
    this.played += i;
    for (; i < n; ++i) left[i] = right[i] = 0;
    if (++this.quanta % 4 === 0) this.port.postMessage([this.generation, this.played]);
    return true;
  }
}

registerProcessor('zox-audio', ZoxAudio);
