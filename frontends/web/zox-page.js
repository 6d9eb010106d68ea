// The page around the machine: loads the module and the ten data files, shows the start
// screen, feeds the canvas and the sound output, and draws the control bar over the picture.
//
//   index.html            the show at true speed, with sound, after a click or a tap
//   index.html#t=95       ... from 95 s on (also #t=1:35, #t=web_cube); a new #t= seeks there
//   index.html?offline    the whole show at full speed and silent; at the end
//                         window.zoxLog holds the recording machine's log (JSON lines)
//                         and document.title is "done"
//
// Keys: F (or F11) full screen, Space, K or P pause, M mute, + and - volume, Left and Right
// or J and L 10 s back and on (with Shift 60 s), ',' and '.' one frame back and on while
// paused, PgUp and PgDn the scene before and after, Home the start, End the end, 1 ... 9
// and 0 the ten scenes, C copy a link to the moment on screen.
//
// A seek ends the live run and starts a new one, which replays the show unheard up to its
// time: after it, picture and sound are the uninterrupted show's. The table of scenes and
// the timeline's thumbnails come from a Web Worker (zox-survey.js) that runs its own
// instance of the show as soon as the page has loaded; until it is done the bar shows the
// time alone, and keys that need a scene wait for it.
'use strict';

(() => {
  const kRate = 44100;
  const kFrameMs = 1000 / 70;
  const kHideMs = 3000;          // the bar hides after this long without a move, while playing
  const kThumbEvery = 140;       // a thumbnail every 2 s of the show
  const kDoubleTapMs = 300;
  const offline = new URLSearchParams(location.search).has('offline');
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const stage = $('stage');
  const bar = $('bar');
  const timeline = $('timeline');
  const chaptersBox = $('chapters');
  const knob = $('knob');
  const preview = $('preview');
  const previewPicture = $('preview-picture');
  const previewContext = previewPicture.getContext('2d', { alpha: false });
  const start = $('start');
  const startText = $('start-text');
  const touchScreen = matchMedia('(pointer: coarse)').matches ||
                      (navigator.maxTouchPoints > 0 && !matchMedia('(pointer: fine)').matches);
  if (touchScreen) document.documentElement.classList.add('touch');

  let zox = null;
  let image = null;
  let paused = false;
  let ended = false;             // the show is over; its last screen stays
  let started = false;
  let running = false;           // a live run is under way
  let stopping = false;          // ... and has been asked to end, for a seek
  let nextStart = null;          // where the next live run starts (ms), after a seek
  let endWaiter = null;          // the ended show's wait for a seek
  let runNumber = 0;
  let runFirstFrame = true;      // the run has not shown a frame yet
  let stderrText = '';           // what the show wrote to standard error in this run
  let onScreenMs = 0;

  // ---- the table of scenes and the thumbnails, from the survey --------------------------
  let table = null;              // { scenes: [{ name, ms }], length_ms }
  let chapters = [];             // [{ name, label, start, end, element, fill }]
  const thumbs = [];             // [{ number, ms, width, height, data }] in time order
  const tableWaiters = [];
  let surveyOver = false;        // done or failed: no table is coming any more
  function whenTable(fn) {
    if (table) fn();
    else if (!surveyOver) tableWaiters.push(fn);
  }
  function surveyEnded() {
    surveyOver = true;
    const waiting = tableWaiters.splice(0);
    if (table) waiting.forEach((fn) => fn());
  }

  // ---- picture ----------------------------------------------------------------------
  function present(ptr, width, height) {
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
    }
    image.data.set(zox.HEAPU8.subarray(ptr, ptr + width * height * 4));
    context2d.putImageData(image, 0, 0);
    onScreenMs = zox._zox_on_screen_ms();
    if (runFirstFrame) {
      runFirstFrame = false;
      window.zoxRunFirst = { run: runNumber, ms: onScreenMs };
      const last = window.zoxLastSeek;
      if (last && last.shownAt === undefined) {
        last.shownAt = performance.now();
        // The frame the browser paints it in (one animation frame, only after a seek).
        requestAnimationFrame(() => { last.paintedAt = performance.now(); });
      }
      updatePositionState();
    }
    showTime();
  }

  function pictureIsBlack() {
    if (!image) return true;
    const words = new Uint32Array(image.data.buffer);
    for (let i = 0; i < words.length; ++i) if ((words[i] & 0xFFFFFF) !== 0) return false;
    return true;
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

    // Called inside the first click or tap: browsers (and above all phones) start sound
    // only there. The context is made and resumed before anything is awaited.
    async open() {
      if (navigator.audioSession) {
        try { navigator.audioSession.type = 'playback'; } catch (e) { /* an older form of it */ }
      }
      const context = new AudioContext({ sampleRate: kRate, latencyHint: 'interactive' });
      const resumed = context.resume();
      // A moment of silence played within the gesture unlocks the output on older iPhones.
      const silence = context.createBufferSource();
      silence.buffer = context.createBuffer(1, 1, kRate);
      silence.connect(context.destination);
      silence.start();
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
      context.addEventListener('statechange', () => {
        // Taken away while playing (a call, another app, the background): hold the show
        // until it can be heard again.
        if (context.state !== 'running' && !paused && !document.hidden) interrupted();
      });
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
    // wake it, so it keeps time where the page's timers are held back; a timer covers an
    // output that has stopped reporting.
    wait(target) {
      if (stopping) return Promise.resolve();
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
    // How long after the worklet a sample reaches the ear, in samples: the output's own
    // latency where the browser reports it, its processing latency otherwise.
    latency() {
      if (!this.context) return 0;
      const output = this.context.outputLatency;
      return (output > 0 ? output : (this.context.baseLatency || 0)) * kRate;
    },
    // Suspends or resumes the output, one change at a time: a resume still under way when
    // the next pause comes would otherwise win over it.
    wanted: true,
    switching: false,
    run(on) {
      this.wanted = on;
      if (!this.context || this.switching) return;
      this.switching = true;
      const change = () => {
        const want = this.wanted;
        (want ? this.context.resume() : this.context.suspend()).catch(() => {}).then(() => {
          if (this.wanted !== want) change();
          else this.switching = false;
        });
      };
      change();
    },
    applyVolume() {
      if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume;
      $('mute').classList.toggle('on', this.muted || this.volume === 0);
      const label = this.muted ? 'Unmute (M)' : 'Mute (M)';
      $('mute').setAttribute('aria-label', label);
      $('mute').title = label;
      $('volume').value = String(Math.round(this.volume * 100));
    },
  };

  // A task of its own, with no timer's delay: the offline run's way back to the event loop.
  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();
  function yieldTask() {
    return new Promise((resolve) => {
      yielded.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  // ---- pause and play ---------------------------------------------------------------
  const playWaiters = [];
  function waitPlay() {
    if (!paused || stopping) return Promise.resolve();
    return new Promise((resolve) => playWaiters.push(resolve));
  }
  function wakeMachine() {
    while (playWaiters.length) playWaiters.shift()();
    sound.wake(true);
  }

  function setPaused(on) {
    if (on === paused) return;
    paused = on;
    sound.run(!on);
    if (!on) {
      hideNotice('resume');
      wakeMachine();
    }
    updatePlayButton();
    updatePositionState();
    showBar();
  }

  function updatePlayButton() {
    const play = $('play');
    play.classList.toggle('on', paused || ended);
    const text = ended ? 'Play again (K)' : paused ? 'Play (K)' : 'Pause (K)';
    play.setAttribute('aria-label', text);
    play.title = text;
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = paused || ended ? 'paused' : 'playing';
  }

  function togglePlay() {
    if (!started) return;
    if (ended) {
      seek(0);
      setPaused(false);
      return;
    }
    setPaused(!paused);
  }

  // Hidden, the page does nothing: the show pauses, and goes on when the page is seen again
  // (or, where the browser wants a gesture for its sound, after a tap).
  let pausedByHiding = false;
  document.addEventListener('visibilitychange', () => {
    if (!started || offline) return;
    if (document.hidden) {
      if (!paused && !ended) {
        pausedByHiding = true;
        setPaused(true);
      }
    } else if (pausedByHiding) {
      pausedByHiding = false;
      goOnWhenHeard();
    }
  });

  function goOnWhenHeard() {
    if (!sound.context) {
      setPaused(false);
      return;
    }
    // Some browsers leave a resume outside a gesture pending: a tap then brings it back.
    const waited = new Promise((resolve) => setTimeout(resolve, 1000));
    Promise.race([sound.context.resume(), waited]).catch(() => {}).then(() => {
      if (sound.context.state === 'running') setPaused(false);
      else interrupted();
    });
  }

  // The sound was taken away: the show holds until a tap or click brings it back.
  function interrupted() {
    if (!paused) setPaused(true);
    notice(touchScreen ? 'Tap to go on' : 'Click to go on', '', 'resume');
  }

  // ---- time, as people write it -------------------------------------------------------
  function clock(ms) {
    const s = Math.max(0, Math.floor(ms / 1000));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }
  const label = (name) => name.replace(/_/g, ' ');

  // "95", "95.5", "1:35", "1:35.5" or a scene's name; null when it is none of them.
  function parseShowTime(text) {
    let m = /^([0-9]{1,7})(\.[0-9]{1,9})?$/.exec(text);
    if (m) return { ms: Number(text) * 1000 };
    m = /^([0-9]{1,5}):([0-5][0-9])(\.[0-9]{1,9})?$/.exec(text);
    if (m) return { ms: (Number(m[1]) * 60 + Number(m[2] + (m[3] || ''))) * 1000 };
    if (/^[a-z][a-z0-9_]*$/.test(text)) return { scene: text };
    return null;
  }
  function linkTime() {
    const m = /^#t=(.*)$/.exec(decodeURIComponent(location.hash));
    return m ? parseShowTime(m[1]) : null;
  }
  // Calls `fn` with the time (ms) a link's `t` stands for, once it is known.
  function resolveShowTime(t, fn) {
    if (!t) return;
    if (t.scene === undefined) {
      fn(t.ms);
      return;
    }
    whenTable(() => {
      const s = table.scenes.find((x) => x.name === t.scene);
      if (s) fn(s.ms);
      else notice(`The show has no scene “${t.scene}”`, `Its scenes: ${table.scenes.map((x) => x.name).join(', ')}`, 'link', 6000);
    });
  }

  // A link to the frame on screen: its time in hundredths of a second, cut (not rounded)
  // so that the link leads to this very frame.
  function momentLink() {
    const cs = Math.floor(onScreenMs / 10);
    const seconds = `${Math.floor(cs / 100)}.${String(cs % 100).padStart(2, '0')}`.replace(/\.?0+$/, '') || '0';
    return `${location.href.replace(/#.*$/, '')}#t=${seconds}`;
  }
  async function copyLink() {
    if (!started) return;
    const link = momentLink();
    window.zoxCopiedLink = link;
    let copied = false;
    try {
      await navigator.clipboard.writeText(link);
      copied = true;
    } catch (e) {
      const area = document.createElement('textarea');
      area.value = link;
      area.style.position = 'fixed';
      area.style.opacity = '0';
      document.body.appendChild(area);
      area.select();
      try { copied = document.execCommand('copy'); } catch (e2) { copied = false; }
      area.remove();
    }
    notice(copied ? 'Link copied' : 'The link to this moment', link, 'link', 2500);
  }

  // ---- seeking ----------------------------------------------------------------------
  // Where the show is going: the pending seek's time, or the frame on screen.
  function heading() { return nextStart !== null ? nextStart : onScreenMs; }
  const inShow = (ms) => Math.max(0, table ? Math.min(ms, table.length_ms) : ms);

  // Ends the live run; the run loop then starts the next one at `ms`. A seek keeps a pause:
  // the new run shows its first frame and holds.
  function seek(ms, at) {
    if (!started || offline || !running && !endWaiter) return;
    const target = inShow(ms);
    window.zoxLastSeek = { target, requestedAt: at === undefined ? performance.now() : at, shownAt: undefined };
    nextStart = target;
    if (endWaiter) {
      const w = endWaiter;
      endWaiter = null;
      w();
      return;
    }
    if (running && !stopping) {
      stopping = true;
      zox._zox_power_off();
      wakeMachine();
    }
  }

  // The scene playing at `ms`, by index, or -1.
  function chapterAt(ms) {
    let i = -1;
    if (table) table.scenes.forEach((s, k) => { if (s.ms <= ms) i = k; });
    return i;
  }
  function seekScene(step) {
    whenTable(() => {
      const now = heading();
      const list = table.scenes;
      const i = chapterAt(now);
      if (step < 0) {
        if (i < 0) seek(0);
        else if (now - list[i].ms > 2000) seek(list[i].ms);
        else seek(i > 0 ? list[i - 1].ms : 0);
      } else if (i + 1 < list.length) {
        seek(list[i + 1].ms);
      }
    });
  }
  function seekBy(ms) {
    const now = heading();
    if (ms > 0 && table && now >= table.length_ms) return;
    seek(now + ms);
  }
  // One frame back or on, while paused: the replay makes the step back exact.
  function step(frames) {
    if (!paused && !ended || ended && frames > 0) return;
    if (ended) setPaused(true);
    // The frame shown, or the one a pending seek lands on: the first at or after its time.
    const n = Math.ceil(heading() / kFrameMs - 1e-6);
    seek(frames > 0 ? n * kFrameMs + 0.001 : Math.max(0, (n - 1) * kFrameMs - 5));
  }

  // ---- the control bar --------------------------------------------------------------
  let hideTimer = null;
  let dragging = null;           // a pointer held on the timeline
  function showBar() {
    if (!started) return;
    bar.classList.remove('hidden');
    stage.classList.remove('still');
    placeKnob();
    armHide();
  }
  function hideBar() {
    clearTimeout(hideTimer);
    hideTimer = null;
    bar.classList.add('hidden');
    stage.classList.add('still');
    hidePreview();
  }
  function armHide() {
    clearTimeout(hideTimer);
    hideTimer = null;
    if (paused || ended) return;
    hideTimer = setTimeout(() => {
      hideTimer = null;
      // It stays while it is used, and while the picture is black (the show's opening):
      // a newcomer sees that the show runs.
      // (A touch screen leaves :hover on the last control tapped: only a mouse counts.)
      if (paused || ended || dragging || pointerType === 'mouse' && bar.matches(':hover') || bar.querySelector(':focus-visible')) {
        armHide();
        return;
      }
      if (pictureIsBlack()) {
        hideTimer = setTimeout(() => armHide(), 1000);
        return;
      }
      hideBar();
    }, kHideMs);
  }
  const barShown = () => !bar.classList.contains('hidden');

  let shownSecond = -1;
  function showTime() {
    const second = Math.floor(onScreenMs / 1000);
    if (second !== shownSecond) {
      shownSecond = second;
      $('time').textContent = table ? `${clock(onScreenMs)} / ${clock(table.length_ms)}` : clock(onScreenMs);
      timeline.setAttribute('aria-valuenow', String(Math.min(second, table ? Math.floor(table.length_ms / 1000) : second)));
      const i = chapterAt(onScreenMs);
      const name = i >= 0 ? label(table.scenes[i].name) : '';
      timeline.setAttribute('aria-valuetext', name ? `${clock(onScreenMs)}, ${name}` : clock(onScreenMs));
      if ($('scene-name').textContent !== name) $('scene-name').textContent = name;
    }
    if (barShown()) placeKnob();
  }

  // The timeline's geometry: each chapter's segment stands for its scene's time, the gaps
  // for nothing (a point in a gap is the next scene's start).
  function timeAt(x) {
    if (!chapters.length) return 0;
    for (const c of chapters) {
      const r = c.element.getBoundingClientRect();
      if (x < r.left) return c.start;
      if (x <= r.right) return c.start + (c.end - c.start) * (x - r.left) / r.width;
    }
    return table.length_ms;
  }
  function xAt(ms) {
    const box = timeline.getBoundingClientRect();
    for (const c of chapters) {
      if (ms <= c.end || c === chapters[chapters.length - 1]) {
        const r = c.element.getBoundingClientRect();
        const f = c.end > c.start ? Math.min(1, Math.max(0, (ms - c.start) / (c.end - c.start))) : 1;
        return r.left + f * r.width - box.left;
      }
    }
    return 0;
  }
  let knobAt = null;
  function placeKnob() {
    if (!chapters.length) return;
    const ms = dragging ? dragging.ms : onScreenMs;
    const x = Math.round(xAt(ms) * 2) / 2;
    if (x === knobAt) return;
    knobAt = x;
    knob.style.left = `${x}px`;
    for (const c of chapters) {
      const f = ms >= c.end ? 1 : ms <= c.start ? 0 : (ms - c.start) / (c.end - c.start);
      if (c.filled !== f) {
        c.filled = f;
        c.fill.style.transform = `scaleX(${f})`;
      }
    }
  }

  function setTable(t) {
    table = t;
    window.zoxScenes = t;
    chaptersBox.textContent = '';
    chapters = t.scenes.map((s, i) => {
      const end = i + 1 < t.scenes.length ? t.scenes[i + 1].ms : t.length_ms;
      const element = document.createElement('div');
      element.className = 'chapter';
      element.dataset.name = s.name;
      element.style.flexGrow = String(Math.max(end - s.ms, 1));
      const fill = document.createElement('div');
      fill.className = 'fill';
      element.appendChild(fill);
      chaptersBox.appendChild(element);
      return { name: s.name, start: s.ms, end, element, fill, filled: -1 };
    });
    timeline.setAttribute('aria-valuemax', String(Math.floor(t.length_ms / 1000)));
    timeline.hidden = false;
    shownSecond = -1;
    knobAt = null;
    showTime();
    updatePositionState();
  }

  // The thumbnail nearest `ms` in its scene (else the nearest at all).
  function thumbAt(ms) {
    if (!thumbs.length) return null;
    const i = chapterAt(ms);
    const c = chapters[i];
    let best = null, bestInScene = null;
    for (const t of thumbs) {
      const d = Math.abs(t.ms - ms);
      if (!best || d < Math.abs(best.ms - ms)) best = t;
      if (c && t.ms >= c.start && t.ms < c.end && (!bestInScene || d < Math.abs(bestInScene.ms - ms))) bestInScene = t;
    }
    return bestInScene && Math.abs(bestInScene.ms - ms) <= 2000 ? bestInScene : best;
  }
  let previewThumb = null;
  function showPreview(ms, clientX) {
    if (!chapters.length) return;
    const i = chapterAt(ms);
    chapters.forEach((c, k) => c.element.classList.toggle('hover', k === i));
    $('preview-name').textContent = i >= 0 ? label(chapters[i].name) : '';
    $('preview-time').textContent = clock(ms);
    const t = thumbAt(ms);
    previewPicture.hidden = !t;
    if (t && t !== previewThumb) {
      previewThumb = t;
      previewPicture.width = t.width;
      previewPicture.height = t.height;
      previewContext.putImageData(new ImageData(t.data, t.width, t.height), 0, 0);
      previewPicture.dataset.frame = String(t.number);
      previewPicture.dataset.ms = String(t.ms);
    }
    const box = bar.getBoundingClientRect();
    const x = Math.min(Math.max(clientX - box.left - 80, 4), box.width - 164);
    preview.style.left = `${x}px`;
    preview.hidden = false;
  }
  function hidePreview() {
    preview.hidden = true;
    chapters.forEach((c) => c.element.classList.remove('hover'));
  }

  timeline.addEventListener('pointerdown', (e) => {
    if (!chapters.length || e.button > 0) return;
    timeline.setPointerCapture(e.pointerId);
    dragging = { id: e.pointerId, ms: timeAt(e.clientX) };
    timeline.classList.add('dragging');
    showPreview(dragging.ms, e.clientX);
    placeKnob();
    e.preventDefault();
  });
  timeline.addEventListener('pointermove', (e) => {
    if (!chapters.length) return;
    if (dragging && e.pointerId === dragging.id) {
      dragging.ms = timeAt(e.clientX);
      showPreview(dragging.ms, e.clientX);
      placeKnob();
    } else if (e.pointerType === 'mouse') {
      showPreview(timeAt(e.clientX), e.clientX);
    }
  });
  timeline.addEventListener('pointerup', (e) => {
    if (!dragging || e.pointerId !== dragging.id) return;
    const ms = timeAt(e.clientX);
    dragging = null;
    timeline.classList.remove('dragging');
    if (e.pointerType !== 'mouse') hidePreview();
    seek(ms, e.timeStamp);
    armHide();
  });
  timeline.addEventListener('pointercancel', () => {
    dragging = null;
    timeline.classList.remove('dragging');
    hidePreview();
    knobAt = null;
    placeKnob();
  });
  timeline.addEventListener('pointerleave', (e) => { if (!dragging && e.pointerType === 'mouse') hidePreview(); });

  // ---- buttons ----------------------------------------------------------------------
  function isFullscreen() { return !!document.fullscreenElement || document.documentElement.classList.contains('filled'); }
  function toggleFullscreen() {
    const root = document.documentElement;
    if (document.fullscreenElement) document.exitFullscreen();
    else if (root.requestFullscreen && document.fullscreenEnabled) root.requestFullscreen().catch(() => {});
    else {
      // No element full screen (an iPhone): the picture fills the page instead.
      root.classList.toggle('filled');
      fullscreenChanged();
    }
  }
  function fullscreenChanged() {
    const on = isFullscreen();
    const b = $('fullscreen');
    b.classList.toggle('on', on);
    const text = on ? 'Leave full screen (F)' : 'Full screen (F)';
    b.setAttribute('aria-label', text);
    b.title = text;
    knobAt = null;
    placeKnob();
  }
  document.addEventListener('fullscreenchange', fullscreenChanged);
  window.addEventListener('resize', () => { knobAt = null; placeKnob(); });

  $('play').addEventListener('click', togglePlay);
  $('mute').addEventListener('click', () => { sound.muted = !sound.muted; sound.applyVolume(); });
  $('volume').addEventListener('input', (e) => {
    sound.volume = Number(e.target.value) / 100;
    sound.muted = false;
    sound.applyVolume();
  });
  $('copy').addEventListener('click', copyLink);
  $('fullscreen').addEventListener('click', toggleFullscreen);

  // ---- notices ----------------------------------------------------------------------
  let noticeKind = null, noticeTimer = null;
  function notice(text, detail, kind, ms) {
    $('notice-text').textContent = text;
    $('notice-detail').textContent = detail || '';
    $('notice').hidden = false;
    noticeKind = kind;
    clearTimeout(noticeTimer);
    if (ms) noticeTimer = setTimeout(() => hideNotice(kind), ms);
  }
  function hideNotice(kind) {
    if (kind && kind !== noticeKind) return;
    $('notice').hidden = true;
    noticeKind = null;
  }

  // ---- keys -------------------------------------------------------------------------
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || offline || !started) return;
    const t = e.target;
    // A focused control keeps its own keys: Space and Enter press a button, the arrows
    // move the volume.
    if (t instanceof HTMLButtonElement && (e.key === ' ' || e.key === 'Enter')) return;
    if (t === $('volume') && /^(Arrow|Page|Home|End)/.test(e.key)) return;
    if (e.key === 'Tab') {
      showBar();
      return;
    }
    const shift = e.shiftKey;
    switch (e.key) {
      case 'ArrowLeft': case 'j': case 'J': seekBy(shift ? -60000 : -10000); break;
      case 'ArrowRight': case 'l': case 'L': seekBy(shift ? 60000 : 10000); break;
      case 'Home': seek(0); break;
      case 'End': whenTable(() => seek(table.length_ms)); break;
      case 'PageUp': seekScene(-1); break;
      case 'PageDown': seekScene(1); break;
      case ',': case '<': step(-1); break;
      case '.': case '>': step(1); break;
      case 'f': case 'F': case 'F11': toggleFullscreen(); break;
      case ' ': case 'k': case 'K': case 'p': case 'P': togglePlay(); break;
      case 'm': case 'M': sound.muted = !sound.muted; sound.applyVolume(); break;
      case '+': case '=': sound.volume = Math.min(1, sound.volume + 0.1); sound.muted = false; sound.applyVolume(); break;
      case '-': sound.volume = Math.max(0, sound.volume - 0.1); sound.applyVolume(); break;
      case 'c': case 'C': copyLink(); break;
      default:
        if (/^[0-9]$/.test(e.key)) {
          const n = e.key === '0' ? 9 : Number(e.key) - 1;
          whenTable(() => { if (n < table.scenes.length) seek(table.scenes[n].ms); });
          break;
        }
        return;
    }
    if (e.key !== 'Tab') showBar();
    e.preventDefault();
  });

  // ---- pointer and touch on the picture -----------------------------------------------
  // A mouse: a move shows the bar, a click on the picture pauses, a double click is full
  // screen. A touch: a tap shows or hides the bar, a double tap on the left or right third
  // seeks 10 s back or on.
  let lastTap = null;
  let clickTimer = null;
  let pointerType = 'mouse';
  let armedAt = 0;
  let swallowUp = false;         // the press that brought the sound back ends there
  document.addEventListener('pointermove', (e) => {
    if (e.pointerType === 'mouse' && started) {
      if (!barShown()) showBar();
      else if (!hideTimer || e.timeStamp - (armedAt || 0) > 200) { armedAt = e.timeStamp; armHide(); }
    }
  });
  const onControls = (t) => bar.contains(t) || $('notice').contains(t) && noticeKind !== 'resume';
  document.addEventListener('pointerdown', (e) => {
    pointerType = e.pointerType;
    if (e.pointerType !== 'mouse') document.documentElement.classList.add('touch');
    swallowUp = false;
    if (noticeKind === 'resume' && started) {
      swallowUp = true;
      goOnWhenHeard();
      return;
    }
    if (bar.contains(e.target)) showBar();
  });
  document.addEventListener('pointerup', (e) => {
    if (swallowUp) {
      swallowUp = false;
      return;
    }
    if (!started || offline || onControls(e.target) || start.contains(e.target)) return;
    if (e.pointerType === 'mouse') {
      if (e.button !== 0 || !stage.contains(e.target)) return;
      clearTimeout(clickTimer);
      clickTimer = setTimeout(togglePlay, 250);
      return;
    }
    const r = stage.getBoundingClientRect();
    const third = e.clientX < r.left + r.width / 3 ? 'left' : e.clientX > r.right - r.width / 3 ? 'right' : 'middle';
    const now = e.timeStamp;
    if (lastTap && now - lastTap.at < kDoubleTapMs && third !== 'middle' && third === lastTap.third) {
      lastTap = null;
      seekBy(third === 'left' ? -10000 : 10000);
      ripple(third);
      showBar();
      return;
    }
    lastTap = { at: now, third };
    if (barShown()) hideBar();
    else showBar();
  });
  document.addEventListener('dblclick', (e) => {
    if (pointerType !== 'mouse' || !stage.contains(e.target) || bar.contains(e.target)) return;
    clearTimeout(clickTimer);
    toggleFullscreen();
  });
  function ripple(side) {
    const r = stage.querySelector(`.ripple.${side}`);
    r.classList.add('shown');
    setTimeout(() => r.classList.remove('shown'), 350);
  }

  // ---- the operating system's media controls ------------------------------------------
  function mediaSession() {
    if (!('mediaSession' in navigator)) return;
    const session = navigator.mediaSession;
    session.metadata = new MediaMetadata({
      title: 'MULBA',
      artist: 'ZOX',
      album: 'ZOX — MULBA',
      artwork: [128, 256].map((n) => ({ src: new URL(`icons/zox-mulba-${n}.png`, location.href).href, sizes: `${n}x${n}`, type: 'image/png' })),
    });
    const handlers = {
      play: () => { if (ended) togglePlay(); else if (paused) { pausedByHiding = false; setPaused(false); } },
      pause: () => setPaused(true),
      seekbackward: (d) => seekBy(-1000 * (d && d.seekOffset || 10)),
      seekforward: (d) => seekBy(1000 * (d && d.seekOffset || 10)),
      previoustrack: () => seekScene(-1),
      nexttrack: () => seekScene(1),
      seekto: (d) => seek(1000 * d.seekTime),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try { session.setActionHandler(action, handler); } catch (e) { /* not known to this browser */ }
    }
  }
  function updatePositionState() {
    if (!('mediaSession' in navigator) || !table || !navigator.mediaSession.setPositionState) return;
    const duration = table.length_ms / 1000;
    try {
      navigator.mediaSession.setPositionState({ duration, playbackRate: 1, position: Math.min(duration, Math.max(0, onScreenMs / 1000)) });
    } catch (e) { /* a position the browser refuses */ }
  }

  // ---- the machine ------------------------------------------------------------------
  let wasm = null;
  let files = null;
  async function load() {
    const names = [];
    for (let i = 0; i <= 9; ++i) names.push(`MULBA00${i}.ZOX`);
    const fetched = Promise.all(names.map(async (name) => {
      const response = await fetch(`data/${name}`);
      if (!response.ok) throw new Error(`data/${name}: ${response.status} ${response.statusText}`);
      return [name, new Uint8Array(await response.arrayBuffer())];
    }));
    // The module is compiled once, for the page's machine and the survey's.
    try {
      wasm = await WebAssembly.compileStreaming(fetch('zox.wasm'));
    } catch (e) {
      const response = await fetch('zox.wasm');
      if (!response.ok) throw new Error(`zox.wasm: ${response.status} ${response.statusText}`);
      wasm = await WebAssembly.compile(await response.arrayBuffer());
    }
    zox = await createZox({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      zoxPresent: present,
      zoxAudio: (ptr, count) => sound.push(ptr, count),
      zoxAudioQueued: () => sound.queued(),
      zoxAudioLatency: () => sound.latency(),
      zoxPaused: () => paused && !stopping,
      zoxWaitPlay: waitPlay,
      zoxYield: yieldTask,
      zoxWaitAudio: (target) => sound.wait(target),
      zoxConsole: (stream, text) => {
        if (stream === 2) stderrText += text;
        (stream === 2 ? console.error : console.log)(text.replace(/\n$/, ''));
      },
    });
    zox.FS.mkdir('/data');
    files = await fetched;
    for (const [name, bytes] of files) zox.FS.writeFile(`/data/${name}`, bytes);
  }

  function survey() {
    const worker = new Worker('zox-survey.js');
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'thumb') {
        thumbs.push({ number: m.number, ms: m.ms, width: m.width, height: m.height, data: new Uint8ClampedArray(m.data.buffer) });
      } else if (m.type === 'done') {
        window.zoxThumbnails = thumbs;
        if (m.table.status === 0 && m.table.scenes.length > 0) setTable(m.table);
        else console.warn(`the survey of the show ended with status ${m.table.status}: no table of scenes`);
        surveyEnded();
      } else if (m.type === 'failed') {
        console.warn(`the survey of the show failed: ${m.error}`);
        surveyEnded();
      }
    };
    worker.postMessage({ wasm, files, every: kThumbEvery });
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

  // The show at true speed from `from` (ms). A seek ends the run, and the next one replays
  // to the new time; once the show is over its last screen stays until a seek or a replay.
  async function runLive(withSound, from) {
    window.zoxAudio = sound.context;
    window.zoxOnScreenMs = () => zox._zox_on_screen_ms();
    // The log's frame hash of what the canvas shows, for a test to compare with the
    // recording machine's.
    window.zoxPictureHash = (source = canvas) => {
      const d = source.getContext('2d').getImageData(0, 0, source.width, source.height).data;
      const ptr = zox._malloc(d.length);
      zox.HEAPU8.set(d, ptr);
      const hash = zox.UTF8ToString(zox._zox_picture_hash(ptr, source.width, source.height));
      zox._free(ptr);
      return hash;
    };
    for (;;) {
      running = true;
      stopping = false;
      ended = false;
      updatePlayButton();
      runNumber += 1;
      runFirstFrame = true;
      stderrText = '';
      const status = await zox.ccall('zox_live', 'number', ['number', 'number'], [withSound, from], { async: true });
      running = false;
      if (nextStart === null) {
        window.zoxStatus = status;
        ended = true;
        updatePlayButton();
        if (status !== 0) {
          notice(`The show ended with status ${status}`, stderrText.replace(/\n+$/, ''), 'fault');
          window.zoxFault = { status, stderr: stderrText };
        }
        showBar();
        await new Promise((resolve) => { endWaiter = resolve; });
        hideNotice('fault');
      }
      from = nextStart;
      nextStart = null;
      sound.flush();
    }
  }

  function waitForStart() {
    startText.textContent = touchScreen ? 'Tap to start' : 'Click to start';
    $('keys').hidden = touchScreen;
    $('gestures').hidden = !touchScreen;
    start.hidden = false;
    return new Promise((resolve) => {
      const go = (e) => {
        if (e.type === 'keydown' && (e.key === 'f' || e.key === 'F' || e.key === 'Tab')) return;
        start.removeEventListener('click', go);
        document.removeEventListener('keydown', go);
        e.preventDefault();
        start.hidden = true;
        // Inside the gesture: the sound is unlocked here or not at all.
        resolve(sound.open().then(() => 1, (error) => {
          console.error(`no sound: ${error}`);
          return 0;
        }));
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
        return;
      }
      survey();
      mediaSession();
      // While the page waits for its first click, its machine runs the show once unseen:
      // the kit keeps the song it renders, and no seek then has to render it on the way.
      // The click ends that run at its next step.
      let warming = true;
      const warm = zox.ccall('zox_survey', 'number', ['number'], [0], { async: true }).finally(() => { warming = false; });
      const withSound = await waitForStart();
      if (warming) zox._zox_power_off();
      await warm;
      started = true;
      bar.hidden = false;
      // A link's moment: a scene's name waits for the table of scenes.
      let from = 0;
      const t = linkTime();
      if (t && t.scene !== undefined && !table && !surveyOver) {
        startText.textContent = `Finding ${t.scene}…`;
        start.hidden = false;
        $('keys').hidden = $('gestures').hidden = true;
        await new Promise((resolve) => {
          tableWaiters.push(resolve);
          const check = setInterval(() => { if (surveyOver) { clearInterval(check); resolve(); } }, 200);
        });
        start.hidden = true;
      }
      resolveShowTime(t, (ms) => { from = inShow(ms); });
      window.addEventListener('hashchange', () => resolveShowTime(linkTime(), (ms) => seek(ms)));
      if ('mediaSession' in navigator) navigator.mediaSession.playbackState = 'playing';
      showBar();
      await runLive(withSound, from);
    } catch (e) {
      console.error(e);
      startText.textContent = `The show could not start: ${e.message || e}`;
      start.hidden = false;
      document.title = 'failed';
      window.zoxError = String(e && e.stack || e);
    }
  })();
})();
