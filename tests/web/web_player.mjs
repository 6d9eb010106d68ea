// The page's player, driven in Debian's chromium through puppeteer-core: on a desktop
// (1280x800, a mouse) and on a phone (390x844, touch), against the native recording
// machine's log and frames.
//
//   node web_player.mjs test --web DIR --capture PROGRAM --data DIR [--out DIR]
//
// Desktop: the bar shows while the show starts; a click on the picture pauses and plays; a
// click on the timeline puts the show at
// the time of that point (the frame on screen is the first at or after it, and the canvas
// holds the recording machine's frame there, by its hash), paused and playing; the
// thumbnails of the previews are the recording machine's frames scaled down the same way;
// the timeline is a slider in seconds, reached by Tab with a visible focus, moved by the
// arrows; K, J, L, ',' '.' and C; links (#t=web_cube, #t=95, #t=1:35) start at their
// frame; the bar hides after 3 s while playing and comes back with a move; the Media
// Session has its metadata and its handlers, which act; a paused or hidden page asks for
// no animation frame and shows no new frame; a show that ends with an error shows its
// standard error and status. Phone: "Tap to start" with the gestures, the picture on top
// at full width and the bar under it, every target at least 44 CSS pixels, a double tap
// on the right or left third seeks 10 s on or back, a tap shows and hides the bar, a drag
// along the timeline previews and its release seeks. Screenshots of both go to --out.
//
// Exit status 0 on success, 1 on a failure, 77 when the web build or puppeteer-core is
// missing (the test is then skipped).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fail, launch, needs, pageErrors, parseArgs, serve, sleep } from './browser.mjs';

const kFrameMs = 1000 / 70;
const args = parseArgs(process.argv.slice(2));
const web = path.resolve(args.web || 'build-web');
const { puppeteer, chromium } = needs(web);
if (args.mode !== 'test' || !args.capture || !args.data) fail('usage: web_player.mjs test --web DIR --capture PROGRAM --data DIR [--out DIR]');
const outDir = args.out || os.tmpdir();
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zox-player-'));

// ---- the recording machine's reference ------------------------------------------------
const kThumbEvery = 140;
const framesDir = path.join(scratch, 'frames');
const logFile = path.join(scratch, 'native.jsonl');
{
  const r = spawnSync(args.capture, ['--data', args.data, '--log', logFile, '--frames', framesDir, '--every', String(kThumbEvery),
                                     '--no-progress'], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) fail(`the native capture ended with status ${r.status}`);
}
const events = fs.readFileSync(logFile, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l));
const frames = new Map();  // number -> { ms, hash }
for (const e of events) if (e.event === 'frame') frames.set(e.frame, e);
const nativeScenes = events.filter((e) => e.event === 'scene');
const lastFrame = events.filter((e) => e.event === 'frame').pop();
// The first frame scanned after a time: what a seek there shows.
const frameAfter = (ms) => {
  let n = Math.max(1, Math.floor(ms / kFrameMs) - 1);
  while (frames.get(n) && frames.get(n).ms < Math.floor(ms * 1000) / 1000) ++n;
  return frames.get(n);
};
// A show that the kit refuses, for the fault case: its standard error and status.
const brokenModule = Buffer.alloc(3000, 0x5a);
const brokenData = path.join(scratch, 'broken');
fs.mkdirSync(brokenData);
for (const f of fs.readdirSync(args.data)) fs.copyFileSync(path.join(args.data, f), path.join(brokenData, f));
fs.writeFileSync(path.join(brokenData, 'MULBA009.ZOX'), brokenModule);
const broken = spawnSync(args.capture, ['--data', brokenData, '--no-progress'], { encoding: 'utf8' });
if (broken.status === 0 || !broken.stderr.trim()) fail(`the native show with a broken module ended with ${broken.status} and said "${broken.stderr}"`);

// ---- helpers --------------------------------------------------------------------------
async function openPage(browser, base, url, viewport, errors) {
  const page = await browser.newPage();
  pageErrors(page, errors);
  await page.setViewport(viewport);
  // Records what the page asks of the Media Session, and counts animation frames.
  await page.evaluateOnNewDocument(() => {
    window.zoxTest = { handlers: {}, positions: [], frames: 0 };
    if ('mediaSession' in navigator) {
      const session = navigator.mediaSession;
      const set = session.setActionHandler.bind(session);
      session.setActionHandler = (action, fn) => { window.zoxTest.handlers[action] = fn; set(action, fn); };
      const position = session.setPositionState.bind(session);
      session.setPositionState = (s) => { window.zoxTest.positions.push(s); position(s); };
    }
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => { window.zoxTest.frames += 1; return raf(fn); };
  });
  await page.goto(`${base}/${url}`);
  await page.waitForFunction(() => /to start/.test(document.getElementById('start-text').textContent), { timeout: 60_000 });
  return page;
}

const onScreen = (page) => page.evaluate(() => window.zoxOnScreenMs());
// The frame on screen and its canvas' hash, taken together.
const shown = (page) => page.evaluate(() => ({ ms: window.zoxOnScreenMs(), hash: window.zoxPictureHash(), run: window.zoxRunFirst && window.zoxRunFirst.run }));
const runNumber = (page) => page.evaluate(() => (window.zoxRunFirst ? window.zoxRunFirst.run : 0));
async function landed(page, before, what) {
  await page.waitForFunction((b) => window.zoxRunFirst && window.zoxRunFirst.run > b, { timeout: 30_000 }, before)
    .catch(() => fail(`${what}: no new picture`));
}
// Checks that the show stands at the first frame at or after `ms`, and the canvas holds
// the recording machine's picture of it.
function expectFrame(got, ms, what) {
  const want = frameAfter(ms);
  if (!want) fail(`${what}: the native show has no frame after ${ms} ms`);
  if (Math.abs(got.ms - want.ms) > 0.001 || got.ms < ms - 0.001 || got.ms - ms >= kFrameMs)
    fail(`${what}: on screen ${got.ms} ms, not the first frame after ${ms} ms (${want.ms} ms, frame ${want.frame})`);
  if (got.hash !== want.hash) fail(`${what}: the canvas at ${got.ms} ms has the hash ${got.hash}, the native frame ${want.frame} ${want.hash}`);
}
const isPaused = (page) => page.evaluate(() => document.getElementById('play').getAttribute('aria-label').startsWith('Play'));
const barHidden = (page) => page.evaluate(() => document.getElementById('bar').classList.contains('hidden'));
async function pause(page, on, how) {
  if ((await isPaused(page)) === on) return;
  await how();
  await page.waitForFunction((p) => document.getElementById('play').getAttribute('aria-label').startsWith(p ? 'Play' : 'Pause'),
                             { timeout: 5000 }, on).catch(() => fail(`the show did not ${on ? 'pause' : 'play'}`));
}
// Where on screen time `ms` lies on the timeline, from the chapters' boxes and the native
// table of scenes (not the page's own arithmetic).
async function timelinePoint(page, ms) {
  const boxes = await page.evaluate(() => [...document.querySelectorAll('.chapter')].map((c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, name: c.dataset.name };
  }));
  const length = Math.floor(lastFrame.ms);
  if (boxes.length !== nativeScenes.length) fail(`the timeline has ${boxes.length} chapters, the show ${nativeScenes.length} scenes`);
  for (let i = 0; i < boxes.length; ++i) {
    const s = nativeScenes[i].ms, e = i + 1 < nativeScenes.length ? nativeScenes[i + 1].ms : length;
    if (boxes[i].name !== nativeScenes[i].name) fail(`chapter ${i} is ${boxes[i].name}, the scene ${nativeScenes[i].name}`);
    if (ms >= s && ms < e) return { x: boxes[i].x + (ms - s) / (e - s) * boxes[i].width, y: boxes[i].y + boxes[i].height / 2, chapter: i };
  }
  fail(`${ms} ms is outside the show`);
}
// The native frame `number` scaled down by `factor` as the thumbnails are (each pixel the
// rounded mean of its block), against the preview's picture.
async function comparePreview(page, base, what) {
  const r = await page.evaluate(async (baseUrl) => {
    const c = document.getElementById('preview-picture');
    if (document.getElementById('preview').hidden || c.hidden) return { error: 'no preview picture' };
    const number = Number(c.dataset.frame);
    const thumb = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const img = new Image();
    img.src = `${baseUrl}/native/frame-${String(number).padStart(6, '0')}.png`;
    try { await img.decode(); } catch (e) { return { error: `no native frame ${number}` }; }
    const full = document.createElement('canvas');
    full.width = img.width;
    full.height = img.height;
    full.getContext('2d').drawImage(img, 0, 0);
    const d = full.getContext('2d').getImageData(0, 0, img.width, img.height).data;
    const k = img.width / c.width;
    if (k !== Math.floor(k) || img.height / c.height !== k) return { error: `a ${c.width}x${c.height} thumbnail of a ${img.width}x${img.height} frame` };
    let differ = 0;
    for (let y = 0; y < c.height; ++y) {
      for (let x = 0; x < c.width; ++x) {
        for (let ch = 0; ch < 3; ++ch) {
          let sum = 0;
          for (let dy = 0; dy < k; ++dy) for (let dx = 0; dx < k; ++dx) sum += d[((y * k + dy) * img.width + x * k + dx) * 4 + ch];
          if (Math.floor((sum + k * k / 2) / (k * k)) !== thumb[(y * c.width + x) * 4 + ch]) ++differ;
        }
      }
    }
    let lit = 0;
    for (let i = 0; i < thumb.length; i += 4) lit += thumb[i] + thumb[i + 1] + thumb[i + 2];
    return { number, ms: Number(c.dataset.ms), differ, lit, name: document.getElementById('preview-name').textContent,
             time: document.getElementById('preview-time').textContent };
  }, base);
  if (r.error) fail(`${what}: ${r.error}`);
  if (r.differ) fail(`${what}: the thumbnail of frame ${r.number} differs from the native frame scaled down in ${r.differ} values`);
  return r;
}
const clock = (ms) => { const s = Math.floor(ms / 1000); return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`; };

// ---- the desktop ------------------------------------------------------------------------
async function desktop(browser, base) {
  const errors = [];
  const page = await openPage(browser, base, 'index.html', { width: 1280, height: 800 }, errors);
  await page.waitForFunction(() => window.zoxScenes && window.zoxThumbnails, { timeout: 60_000 })
    .catch(() => fail('the survey gave no table of scenes before the first click'));
  // Media Session: metadata and the seven handlers, before the first click.
  const session = await page.evaluate(async () => {
    const m = navigator.mediaSession.metadata;
    const art = m.artwork.map((a) => a.src);
    const big = new Image();
    big.src = art[art.length - 1];
    await big.decode();
    return { title: m.title, artist: m.artist, art, size: [big.width, big.height], handlers: Object.keys(window.zoxTest.handlers).sort() };
  });
  if (session.title !== 'MULBA' || session.artist !== 'ZOX') fail(`the media session says "${session.title}" by "${session.artist}"`);
  if (session.size[0] !== 256 || session.size[1] !== 256) fail(`the media session's artwork is ${session.size.join('x')}`);
  const wanted = ['nexttrack', 'pause', 'play', 'previoustrack', 'seekbackward', 'seekforward', 'seekto'];
  if (JSON.stringify(session.handlers) !== JSON.stringify(wanted)) fail(`the media session's handlers are ${session.handlers}`);

  await page.click('#start');
  await page.waitForFunction(() => window.zoxAudio && window.zoxAudio.state === 'running', { timeout: 30_000 })
    .catch(() => fail('the sound does not run after the click'));
  // The show opens black (its first caption comes at 1.9 s): the bar is there meanwhile,
  // with the time and the chapters.
  await sleep(1000);
  const opening = await page.evaluate(() => ({ ms: window.zoxOnScreenMs(), hidden: document.getElementById('bar').classList.contains('hidden'),
                                              time: document.getElementById('time').textContent }));
  if (opening.ms < 1800 && opening.hidden) fail(`the bar is hidden at ${opening.ms} ms, while the show is still black`);
  if (!new RegExp(`^0:0[0-9] / ${clock(lastFrame.ms)}$`).test(opening.time)) fail(`the bar's time reads "${opening.time}"`);
  await page.screenshot({ path: path.join(outDir, 'web-player-desktop-start.png') });

  // A click on the picture pauses and plays, as on video sites; the play button too.
  await pause(page, true, () => page.mouse.click(640, 300));
  await pause(page, false, () => page.mouse.click(640, 300));
  // Paused, a click at a point of the timeline: start, middle and end of the show.
  await pause(page, true, () => page.click('#play'));
  // (Times halfway between two frames: the page's arithmetic and this test's may differ in
  // their last bits.)
  const midFrame = (ms) => (Math.floor(ms / kFrameMs) + 0.5) * kFrameMs;
  for (const [what, ms] of [['start', midFrame(1234.5)], ['middle', midFrame((nativeScenes[5].ms + nativeScenes[6].ms) / 2)],
                            ['end', midFrame(lastFrame.ms - 2100)]]) {
    const p = await timelinePoint(page, ms);
    const before = await runNumber(page);
    await page.mouse.click(p.x, p.y);
    await landed(page, before, `a click on the timeline at ${what}`);
    await sleep(200);
    expectFrame(await shown(page), ms, `a click on the timeline at ${what} (${ms.toFixed(1)} ms)`);
    if (!(await isPaused(page))) fail(`a click on the timeline at ${what} ended the pause`);
  }
  // One frame on and one back, while paused: exact frames.
  for (const [key, delta] of [['.', 1], ['.', 1], [',', -1]]) {
    const now = await shown(page);
    const n = frameAfter(now.ms).frame;
    const before = await runNumber(page);
    await page.keyboard.press(key);
    await landed(page, before, `the key ${key}`);
    expectFrame(await shown(page), frames.get(n + delta).ms, `the key ${key} from frame ${n}`);
  }
  // J and L: 10 s back and on.
  for (const [key, delta] of [['j', -10000], ['l', 10000]]) {
    const now = await onScreen(page);
    const before = await runNumber(page);
    await page.keyboard.press(key);
    await landed(page, before, `the key ${key}`);
    expectFrame(await shown(page), now + delta, `the key ${key} at ${now} ms`);
  }
  // C: a link to this very frame.
  {
    const now = await onScreen(page);
    await page.keyboard.press('c');
    const link = await page.waitForFunction(() => window.zoxCopiedLink, { timeout: 5000 }).then((h) => h.jsonValue());
    const m = /#t=([0-9.]+)$/.exec(link);
    if (!m || frameAfter(Number(m[1]) * 1000).ms !== frameAfter(now).ms) fail(`C copied ${link} for the frame at ${now} ms`);
  }

  // Previews: the chapter's name, the time and a thumbnail within 2 s, exact (the first while
  // the show is still black).
  for (const ms of [500, Math.floor(nativeScenes[6].ms / 1000) * 1000 + 7500, Math.floor(nativeScenes[9].ms / 1000) * 1000 + 4500]) {
    const p = await timelinePoint(page, ms);
    await page.mouse.move(p.x, p.y);
    await page.waitForFunction(() => !document.getElementById('preview').hidden, { timeout: 5000 })
      .catch(() => fail(`no preview over the timeline at ${ms} ms`));
    const r = await comparePreview(page, base, `the preview at ${ms} ms`);
    if (Math.abs(r.ms - ms) > 2000) fail(`the preview at ${ms} ms shows the frame at ${r.ms} ms`);
    const name = nativeScenes[p.chapter].name.replace(/_/g, ' ');
    if (r.name !== name || r.time !== clock(ms)) fail(`the preview at ${ms} ms says "${r.name}" "${r.time}", not "${name}" "${clock(ms)}"`);
    if (ms === 500 ? r.lit !== 0 : r.lit === 0) fail(`the thumbnail at ${ms} ms is ${r.lit ? 'lit' : 'black'}`);
  }
  await page.screenshot({ path: path.join(outDir, 'web-player-desktop-preview.png') });

  // The slider: its values in seconds, reached by Tab with a visible focus, moved by the
  // arrows.
  await page.mouse.move(640, 300);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = [];
  for (let i = 0; i < 8; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const a = document.activeElement;
      const s = getComputedStyle(a);
      return { id: a.id, tag: a.tagName, label: a.getAttribute('aria-label'), outline: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 };
    }));
  }
  for (const id of ['timeline', 'play', 'mute', 'volume', 'copy', 'fullscreen']) {
    const r = reached.find((x) => x.id === id);
    if (!r) fail(`Tab does not reach #${id}: ${reached.map((x) => x.id).join(', ')}`);
    if (!r.outline) fail(`#${id} shows no visible focus`);
    if (!r.label) fail(`#${id} has no label`);
    if (id !== 'timeline' && id !== 'volume' && r.tag !== 'BUTTON') fail(`#${id} is a ${r.tag}, not a button`);
  }
  await page.focus('#timeline');
  const slider = await page.evaluate(() => {
    const t = document.getElementById('timeline');
    return { role: t.getAttribute('role'), min: t.getAttribute('aria-valuemin'), max: t.getAttribute('aria-valuemax'), now: Number(t.getAttribute('aria-valuenow')) };
  });
  const now = await onScreen(page);
  if (slider.role !== 'slider' || slider.min !== '0' || slider.max !== String(Math.floor(lastFrame.ms / 1000)) || slider.now !== Math.floor(now / 1000))
    fail(`the timeline as a slider: ${JSON.stringify(slider)} at ${now} ms`);
  {
    const before = await runNumber(page);
    await page.keyboard.press('ArrowLeft');
    await landed(page, before, 'ArrowLeft on the timeline');
    expectFrame(await shown(page), now - 10000, 'ArrowLeft on the timeline');
  }

  // The Media Session's handlers act on the show.
  {
    const before = await runNumber(page);
    await page.evaluate(() => window.zoxTest.handlers.seekto({ action: 'seekto', seekTime: 100 }));
    await landed(page, before, 'the media session\'s seekto');
    expectFrame(await shown(page), 100000, 'the media session\'s seekto 100 s');
    const at = await onScreen(page);
    const next = nativeScenes.find((s) => s.ms > at);
    const before2 = await runNumber(page);
    await page.evaluate(() => window.zoxTest.handlers.nexttrack({ action: 'nexttrack' }));
    await landed(page, before2, 'the media session\'s nexttrack');
    expectFrame(await shown(page), next.ms, `the media session's nexttrack (${next.name})`);
    const positions = await page.evaluate(() => window.zoxTest.positions);
    const last = positions[positions.length - 1];
    if (!last || Math.abs(last.duration - Math.floor(lastFrame.ms) / 1000) > 0.01 || Math.abs(last.position - next.ms / 1000) > 0.1)
      fail(`the media session's position is ${JSON.stringify(last)} after nexttrack to ${next.ms} ms`);
    await page.evaluate(() => window.zoxTest.handlers.play({ action: 'play' }));
    if (await isPaused(page)) fail('the media session\'s play does not play');
    await page.evaluate(() => window.zoxTest.handlers.pause({ action: 'pause' }));
    if (!(await isPaused(page))) fail('the media session\'s pause does not pause');
  }

  // Idle is idle: paused, and hidden while playing, no frame and no animation frame.
  for (const how of ['paused', 'hidden']) {
    if (how === 'hidden') {
      await pause(page, false, () => page.keyboard.press('k'));
      await sleep(300);
      await page.evaluate(() => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
    }
    await sleep(300);
    const a = await page.evaluate(() => ({ ms: window.zoxOnScreenMs(), frames: window.zoxTest.frames, audio: window.zoxAudio.state }));
    await sleep(1500);
    const b = await page.evaluate(() => ({ ms: window.zoxOnScreenMs(), frames: window.zoxTest.frames }));
    if (b.ms !== a.ms || b.frames !== a.frames || a.audio !== 'suspended')
      fail(`${how}, the page works: on screen ${a.ms} then ${b.ms} ms, ${b.frames - a.frames} animation frames, sound ${a.audio}`);
  }
  // Seen again, it goes on.
  await page.evaluate(() => {
    delete document.hidden;
    delete document.visibilityState;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  {
    const a = await onScreen(page);
    await sleep(1000);
    if (!((await onScreen(page)) > a + 300)) fail('the show does not go on once the page is seen again');
  }

  // A click on the timeline while playing: read with its picture at once.
  {
    const ms = midFrame(nativeScenes[7].ms + 3333.3);
    const p = await timelinePoint(page, ms);
    const before = await runNumber(page);
    await page.mouse.click(p.x, p.y);
    await page.waitForFunction((b) => window.zoxRunFirst && window.zoxRunFirst.run > b, { timeout: 30_000, polling: 'mutation' }, before)
      .catch(() => {});
    const got = await page.evaluate(() => ({ first: window.zoxRunFirst.ms, ms: window.zoxOnScreenMs(), hash: window.zoxPictureHash() }));
    if (Math.abs(got.first - frameAfter(ms).ms) > 0.001) fail(`a click at ${ms} ms while playing landed at ${got.first} ms`);
    const f = frameAfter(got.ms - 0.001);
    if (f.hash !== got.hash) fail(`playing, the canvas at ${got.ms} ms is not the native frame ${f.frame}`);
  }

  // The bar hides after 3 s of stillness while playing (and nothing in it has the keyboard's
  // focus), and a move brings it back.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.mouse.move(600, 200);
  await sleep(2000);
  if (await barHidden(page)) fail('the bar hid within 2 s of a move');
  await sleep(2500);
  if (!(await barHidden(page))) fail('the bar is still there 4.5 s after the last move, while playing');
  await page.mouse.move(610, 210);
  await sleep(100);
  if (await barHidden(page)) fail('a move does not bring the bar back');
  await page.screenshot({ path: path.join(outDir, 'web-player-desktop.png') });
  if (errors.length) fail(`the page reported errors:\n${errors.join('\n')}`);
  await page.close();
}

// Links: the first frame at or after the moment they name.
async function links(browser, base) {
  const cubeFirst = frames.get(nativeScenes.find((s) => s.name === 'web_cube').frame + 1);
  for (const [hash, ms] of [['web_cube', cubeFirst.ms], ['95', 95000], ['1:35', 95000], ['2:10.25', 130250]]) {
    const errors = [];
    const page = await openPage(browser, base, `index.html#t=${hash}`, { width: 1280, height: 800 }, errors);
    await page.click('#start');
    await page.waitForFunction(() => window.zoxRunFirst, { timeout: 30_000 }).catch(() => fail(`#t=${hash}: no picture`));
    const first = await page.evaluate(() => window.zoxRunFirst.ms);
    if (Math.abs(first - frameAfter(ms).ms) > 0.001) fail(`#t=${hash} starts at ${first} ms, not at the frame at ${frameAfter(ms).ms} ms`);
    if (hash === 'web_cube' && Math.abs(first - cubeFirst.ms) > 0.001) fail(`#t=web_cube starts at ${first} ms, the cube's first frame is at ${cubeFirst.ms} ms`);
    await page.close();
  }
}

// A show that ends with an error says so on the page, as the native one does.
async function fault(browser, base) {
  const errors = [];
  const page = await openPage(browser, base, 'broken/index.html', { width: 1280, height: 800 }, errors);
  await page.click('#start');
  await page.waitForFunction(() => !document.getElementById('notice').hidden, { timeout: 30_000 })
    .catch(() => fail('the page says nothing when the show ends with an error'));
  const said = await page.evaluate(() => ({ text: document.getElementById('notice-text').textContent,
                                            detail: document.getElementById('notice-detail').textContent }));
  if (said.text !== `The show ended with status ${broken.status}` || said.detail !== broken.stderr.replace(/\n+$/, ''))
    fail(`the broken show's page says "${said.text}" / "${said.detail}"; the native show: status ${broken.status}, "${broken.stderr}"`);
  await page.screenshot({ path: path.join(outDir, 'web-player-fault.png') });
  await page.close();
}

// ---- the phone ------------------------------------------------------------------------
async function phone(browser, base) {
  const errors = [];
  const page = await openPage(browser, base, 'index.html', { width: 390, height: 844, hasTouch: true, isMobile: true }, errors);
  const startScreen = await page.evaluate(() => ({ text: document.getElementById('start-text').textContent,
                                                  gestures: !document.getElementById('gestures').hidden,
                                                  keys: !document.getElementById('keys').hidden }));
  if (startScreen.text !== 'Tap to start' || !startScreen.gestures || startScreen.keys)
    fail(`the phone's start screen: ${JSON.stringify(startScreen)}`);
  await page.waitForFunction(() => window.zoxScenes, { timeout: 60_000 });
  await page.touchscreen.tap(195, 420);
  await page.waitForFunction(() => window.zoxAudio && window.zoxAudio.state === 'running', { timeout: 30_000 })
    .catch(() => fail('the sound does not run after the tap'));
  // The picture on top at full width, the bar under it, every target 44 px or more.
  const layout = await page.evaluate(() => {
    const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
    const targets = [...document.querySelectorAll('#bar button, #timeline, #volume')]
      .filter((e) => getComputedStyle(e).display !== 'none').map((e) => ({ id: e.id, ...box(e) }));
    return { screen: box(document.getElementById('screen')), bar: box(document.getElementById('bar')), targets };
  });
  const s = layout.screen;
  if (s.x !== 0 || s.y !== 0 || Math.abs(s.width - 390) > 0.5 || Math.abs(s.height - 292.5) > 0.5) fail(`the phone's picture is at ${JSON.stringify(s)}`);
  if (Math.abs(layout.bar.y - (s.y + s.height)) > 1) fail(`the phone's bar is at ${layout.bar.y}, the picture ends at ${s.y + s.height}`);
  for (const t of layout.targets) if (t.width < 44 || t.height < 44) fail(`#${t.id} is ${t.width}x${t.height} CSS px on the phone`);
  if (!layout.targets.some((t) => t.id === 'timeline')) fail('the phone shows no timeline');

  await page.waitForFunction(() => window.zoxOnScreenMs() > 7000, { timeout: 30_000 });
  // A tap shows and hides the bar; still, it hides after 3 s while playing.
  await sleep(3500);
  if (!(await barHidden(page))) fail('the phone\'s bar is still there 3.5 s after the last tap');
  await page.touchscreen.tap(195, 150);
  await sleep(150);
  if (await barHidden(page)) fail('a tap does not show the bar');
  await page.screenshot({ path: path.join(outDir, 'web-player-phone.png') });
  await sleep(500);
  await page.touchscreen.tap(195, 150);
  await sleep(150);
  if (!(await barHidden(page))) fail('a second tap does not hide the bar');

  // Double taps, paused: the right third 10 s on, the left third 10 s back.
  await page.touchscreen.tap(195, 150);
  await sleep(100);
  await pause(page, true, () => page.tap('#play'));
  for (const [x, delta] of [[350, 10000], [40, -10000]]) {
    const now = await onScreen(page);
    const before = await runNumber(page);
    await sleep(400);  // no double tap with the taps before
    await page.touchscreen.tap(x, 150);
    await sleep(60);
    await page.touchscreen.tap(x, 150);
    await landed(page, before, `a double tap at x ${x}`);
    expectFrame(await shown(page), now + delta, `a double tap at x ${x} from ${now} ms`);
  }
  // A drag along the timeline previews as it goes, and its release seeks.
  {
    await page.touchscreen.tap(195, 150);
    await sleep(100);
    if (await barHidden(page)) await page.touchscreen.tap(195, 150);
    const from = await timelinePoint(page, nativeScenes[3].ms + 2000);
    const to = await timelinePoint(page, nativeScenes[4].ms + 4000);
    const before = await runNumber(page);
    await page.touchscreen.touchStart(from.x, from.y);
    for (let i = 1; i <= 5; ++i) await page.touchscreen.touchMove(from.x + (to.x - from.x) * i / 5, to.y);
    await sleep(100);
    const r = await comparePreview(page, base, 'the preview of a drag');
    if (Math.abs(r.ms - (nativeScenes[4].ms + 4000)) > 2000) fail(`dragged to ${nativeScenes[4].ms + 4000} ms, the preview shows ${r.ms} ms`);
    await page.screenshot({ path: path.join(outDir, 'web-player-phone-drag.png') });
    await page.touchscreen.touchEnd();
    await landed(page, before, 'the release of a drag');
    const got = await shown(page);
    const endMs = nativeScenes[4].ms + 4000;
    if (Math.abs(got.ms - endMs) > 1000) fail(`the release of a drag at ${endMs} ms led to ${got.ms} ms`);
    const f = frameAfter(got.ms - 0.001);
    if (got.hash !== f.hash) fail(`after the release of a drag the canvas at ${got.ms} ms is not the native frame ${f.frame}`);
  }
  if (errors.length) fail(`the phone's page reported errors:\n${errors.join('\n')}`);
  await page.close();
}

async function main() {
  const server = await serve(web, { '/native/': framesDir, '/broken/data/MULBA009.ZOX': () => brokenModule, '/broken/': web });
  const base = `http://127.0.0.1:${server.address().port}`;
  const { browser, profile } = await launch(puppeteer, chromium);
  try {
    await desktop(browser, base);
    console.log('desktop: the bar, timeline clicks, frame steps, J L C, previews, the slider, Tab, the media session, idle, hiding: ok');
    await links(browser, base);
    console.log('links: #t=web_cube, #t=95, #t=1:35, #t=2:10.25: ok');
    await fault(browser, base);
    console.log(`fault: the page shows status ${broken.status} and "${broken.stderr.trim()}": ok`);
    await phone(browser, base);
    console.log('phone: tap to start, layout, 44 px targets, taps, double taps, a drag: ok');
    console.log(`screenshots in ${outDir}: web-player-desktop*.png, web-player-phone*.png, web-player-fault.png`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((e) => fail(e.stack || String(e)));
