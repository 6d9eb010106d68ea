// The page around the machine: loads the module and the ten data files, shows the
// click-to-start screen, feeds the canvas and the sound output, and handles the keys.
//
//   index.html            the show at true speed, with sound, after a click
//   index.html?offline    the whole show at full speed and silent; at the end
//                         window.zoxLog holds the recording machine's log (JSON lines)
//                         and document.title is "done"
'use strict';

(() => {
  const kRate = 44100;
  const offline = new URLSearchParams(location.search).has('offline');
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const start = document.getElementById('start');
  const startText = document.getElementById('start-text');
  let zox = null;
  let image = null;
  let paused = false;

  // ---- picture ----------------------------------------------------------------------
  function present(ptr, width, height) {
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
    }
    image.data.set(zox.HEAPU8.subarray(ptr, ptr + width * height * 4));
    context2d.putImageData(image, 0, 0);
  }

  // ---- sound ------------------------------------------------------------------------
  // The machine's clock follows this output: it hands over each period's sound a few
  // periods early, and waits whenever more is queued than that.
  const sound = {
    context: null,
    node: null,
    gain: null,
    volume: 1,
    muted: false,
    sent: 0,           // stereo samples handed to the worklet
    played: 0,         // as last reported by the worklet
    reportedAt: 0,     // context time of that report

    async open() {
      const context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
      // resume() first, while the click's activation holds.
      const resumed = context.resume();
      await context.audioWorklet.addModule('zox-audio.js');
      const node = new AudioWorkletNode(context, 'zox-audio', { numberOfInputs: 0, outputChannelCount: [2] });
      const gain = context.createGain();
      node.connect(gain).connect(context.destination);
      node.port.onmessage = (e) => {
        this.played = e.data;
        this.reportedAt = context.currentTime;
      };
      await resumed;
      this.context = context;
      this.node = node;
      this.gain = gain;
      this.applyVolume();
    },
    push(ptr, count) {
      if (!this.node) return;
      const first = ptr >> 1;
      const samples = zox.HEAP16.subarray(first, first + count * 2);
      const out = new Float32Array(count * 2);
      for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
      this.node.port.postMessage(out, [out.buffer]);
      this.sent += count;
    },
    // Samples handed over and not heard yet; -1 without sound.
    queued() {
      if (!this.node) return -1;
      const since = Math.max(0, this.context.currentTime - this.reportedAt);
      const played = Math.min(this.sent, this.played + since * kRate);
      return this.sent - played;
    },
    latency() {
      if (!this.context) return 0;
      return ((this.context.outputLatency || 0) + (this.context.baseLatency || 0)) * kRate;
    },
    applyVolume() {
      if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume;
    },
  };

  // A task of its own, with no timer's delay: the offline run's way back to the event loop.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  function yieldTask() {
    return new Promise((resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  // ---- keys -------------------------------------------------------------------------
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  function setPaused(on) {
    paused = on;
    if (sound.context) {
      if (on) sound.context.suspend();
      else sound.context.resume();
    }
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    switch (e.key) {
      case 'f': case 'F': case 'F11': toggleFullscreen(); break;
      case ' ': case 'p': case 'P': if (!offline) setPaused(!paused); break;
      case 'm': case 'M': sound.muted = !sound.muted; sound.applyVolume(); break;
      case '+': case '=': sound.volume = Math.min(1, sound.volume + 0.1); sound.applyVolume(); break;
      case '-': sound.volume = Math.max(0, sound.volume - 0.1); sound.applyVolume(); break;
      default: return;
    }
    e.preventDefault();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);

  // ---- the machine ------------------------------------------------------------------
  async function load() {
    const names = [];
    for (let i = 0; i <= 9; ++i) names.push(`MULBA00${i}.ZOX`);
    const files = Promise.all(names.map(async (name) => {
      const response = await fetch(`data/${name}`);
      if (!response.ok) throw new Error(`data/${name}: ${response.status} ${response.statusText}`);
      return [name, new Uint8Array(await response.arrayBuffer())];
    }));
    zox = await createZox({
      zoxPresent: present,
      zoxAudio: (ptr, count) => sound.push(ptr, count),
      zoxAudioQueued: () => sound.queued(),
      zoxAudioLatency: () => sound.latency(),
      zoxPaused: () => paused,
      zoxYield: yieldTask,
      zoxConsole: (stream, text) => (stream === 2 ? console.error : console.log)(text.replace(/\n$/, '')),
    });
    zox.FS.mkdir('/data');
    for (const [name, bytes] of await files) zox.FS.writeFile(`/data/${name}`, bytes);
  }

  async function runOffline() {
    document.title = 'running';
    const t0 = performance.now();
    const status = await zox.ccall('zox_offline', 'number', [], [], { async: true });
    window.zoxSeconds = (performance.now() - t0) / 1000;
    window.zoxStatus = status;
    window.zoxLog = zox.UTF8ToString(zox._zox_log_data(), zox._zox_log_size());
    document.title = 'done';
  }

  async function runLive() {
    let withSound = 0;
    try {
      await sound.open();
      withSound = 1;
    } catch (e) {
      console.error(`no sound: ${e}`);
    }
    window.zoxAudio = sound.context;
    window.zoxStatus = await zox.ccall('zox_live', 'number', ['number'], [withSound], { async: true });
  }

  function waitForStart() {
    startText.textContent = 'Click to start';
    start.hidden = false;
    return new Promise((resolve) => {
      const go = (e) => {
        if (e.type === 'keydown' && (e.key === 'f' || e.key === 'F')) return;
        start.removeEventListener('click', go);
        document.removeEventListener('keydown', go);
        start.hidden = true;
        resolve();
      };
      start.addEventListener('click', go);
      document.addEventListener('keydown', go);
    });
  }

  (async () => {
    try {
      if (!offline) {
        start.hidden = false;
        startText.textContent = 'Loading…';
      }
      await load();
      if (offline) {
        await runOffline();
      } else {
        await waitForStart();
        await runLive();
      }
    } catch (e) {
      console.error(e);
      startText.textContent = `The show could not start: ${e.message || e}`;
      start.hidden = false;
      document.title = 'failed';
      window.zoxError = String(e && e.stack || e);
    }
  })();
})();
