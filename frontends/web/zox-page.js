// The page around the machine: loads the module and the ten data files, shows the
// click-to-start screen, feeds the canvas and the sound output, and handles the keys.
//
//   index.html            the show at true speed, with sound, after a click
//   index.html?offline    the whole show at full speed and silent; at the end
//                         window.zoxLog holds the recording machine's log (JSON lines)
//                         and document.title is "done"
//
// Keys: F (or F11) full screen, Space or P pause, M mute, + and - volume, Left and Right
// 10 s back and on (with Shift 60 s), PgUp and PgDn the scene before and after, Home the
// start, 1 ... 9 and 0 the ten scenes. A seek replays the show unheard up to its time; the
// first key that needs the table of scenes has the show run once unseen to find them.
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
  let scenes = null;        // { scenes: [{ name, ms }], length_ms }
  let seekTo = null;        // where the next live run starts, after a seek key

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
    generation: 0,     // counts start again at each flush
    waiting: null,     // the machine's wait: { target, resolve }

    async open() {
      const context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
      // resume() first, while the click's activation holds.
      const resumed = context.resume();
      await context.audioWorklet.addModule('zox-audio.js');
      const node = new AudioWorkletNode(context, 'zox-audio', { numberOfInputs: 0, outputChannelCount: [2] });
      const gain = context.createGain();
      node.connect(gain).connect(context.destination);
      node.port.onmessage = (e) => {
        if (e.data[0] !== this.generation) return;
        this.played = e.data[1];
        this.reportedAt = context.currentTime;
        this.wake();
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
      if (this.reportedAt === null) return this.sent;  // nothing heard since the flush yet
      const since = Math.max(0, this.context.currentTime - this.reportedAt);
      const played = Math.min(this.sent, this.played + since * kRate);
      return this.sent - played;
    },
    // Resolves once no more than `target` samples wait to be heard. The worklet's reports
    // wake it, so it keeps time where the page's timers are held back (a hidden tab); a
    // timer covers an output that has stopped reporting.
    wait(target) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => this.wake(true), 250);
        this.waiting = { target, resolve, timer };
      });
    },
    wake(always) {
      const w = this.waiting;
      if (!w || (!always && this.queued() > w.target)) return;
      this.waiting = null;
      clearTimeout(w.timer);
      w.resolve();
    },
    // Drops what is queued: the show goes on from another time.
    flush() {
      if (!this.node) return;
      this.generation += 1;
      this.node.port.postMessage({ flush: this.generation });
      this.sent = 0;
      this.played = 0;
      this.reportedAt = null;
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

  // Where a seeking key leads from `now` (ms), kept inside the show; null for nowhere,
  // undefined for a key that does not seek. Without the table of scenes only the keys that
  // need none are answered: the table is found the first time a key asks for it.
  const sceneKeys = /^(PageUp|PageDown|[0-9])$/;
  function seekTarget(key, shift, now) {
    const end = scenes ? scenes.length_ms : Infinity;
    const inside = (t) => Math.min(Math.max(t, 0), end);
    switch (key) {
      case 'ArrowLeft': return inside(now - (shift ? 60000 : 10000));
      case 'ArrowRight': return now >= end ? null : inside(now + (shift ? 60000 : 10000));
      case 'Home': return 0;
      default: break;
    }
    if (!sceneKeys.test(key)) return undefined;
    const list = scenes.scenes;
    let i = -1;
    list.forEach((s, k) => { if (s.ms <= now) i = k; });
    switch (key) {
      case 'PageUp':
        if (i < 0) return 0;
        if (now - list[i].ms > 2000) return list[i].ms;
        return i > 0 ? list[i - 1].ms : 0;
      case 'PageDown': return i + 1 < list.length ? list[i + 1].ms : null;
      default: {
        const n = key === '0' ? 9 : Number(key) - 1;
        return n < list.length ? list[n].ms : null;
      }
    }
  }

  // A seek ends the live run; the run loop then starts the next one at the new time.
  function seek(key, shift) {
    if (!running || seekTo !== null) return;
    const now = zox._zox_on_screen_ms();
    if (!scenes && sceneKeys.test(key)) {
      seekTo = { key, shift, now };  // answered once the scenes are known
    } else {
      const target = seekTarget(key, shift, now);
      if (target === null) return;
      seekTo = { target };
    }
    if (paused) setPaused(false);
    zox._zox_power_off();
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (!offline && (sceneKeys.test(e.key) || /^(ArrowLeft|ArrowRight|Home)$/.test(e.key))) {
      seek(e.key, e.shiftKey);
      e.preventDefault();
      return;
    }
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
      zoxWaitAudio: (target) => sound.wait(target),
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

  let running = false;

  async function findScenes() {
    await zox.ccall('zox_find_scenes', 'number', [], [], { async: true });
    scenes = JSON.parse(zox.UTF8ToString(zox._zox_scenes()));
    window.zoxScenes = scenes;
  }

  // The show at true speed. A seek ends the run; the next one replays to the new time.
  async function runLive() {
    let withSound = 0;
    try {
      await sound.open();
      withSound = 1;
    } catch (e) {
      console.error(`no sound: ${e}`);
    }
    window.zoxAudio = sound.context;
    window.zoxOnScreenMs = () => zox._zox_on_screen_ms();
    let from = 0;
    for (;;) {
      running = true;
      const status = await zox.ccall('zox_live', 'number', ['number', 'number'], [withSound, from], { async: true });
      running = false;
      if (seekTo === null) {
        window.zoxStatus = status;
        return;
      }
      if (seekTo.target === undefined) {
        startText.textContent = 'Finding the scenes…';
        start.hidden = false;
        await findScenes();
        start.hidden = true;
        const target = seekTarget(seekTo.key, seekTo.shift, seekTo.now);
        seekTo.target = target === null ? seekTo.now : target;  // nowhere to go: on from here
      }
      from = seekTo.target;
      seekTo = null;
      sound.flush();
    }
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
