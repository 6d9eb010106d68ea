// The show in a browser, driven in Debian's chromium through puppeteer-core.
//
//   node web_show.mjs test  --web DIR --capture PROGRAM --data DIR [--out DIR]
//   node web_show.mjs bench --web DIR [--runs N]
//
// test:  1. index.html?offline runs the whole show; its log must equal, line for line, the
//           log of `zoxmulb-capture --log` on the same data: every frame's hash, mode and
//           song state, every mode set, file open and the exit.
//        2. The live page, after a click, shows the show in a 4:3 box centred in the
//           window, the picture moves, and its audio context runs. The page downloads
//           5 MB or less in all. Its table of scenes (from the page's survey worker) is
//           the native show's, and the 0 key seeks to the tenth scene, where the show
//           goes on. A screenshot of the page
//           goes to --out (default: the system's temporary folder).
// bench: times the offline run and prints it in multiples of real time.
//
// Exit status 0 on success, 1 on a failure, 77 when the web build or puppeteer-core is
// missing (the test is then skipped).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fail, launch, needs, pageErrors, parseArgs, serve } from './browser.mjs';

const kMaxDownload = 5_000_000;  // what the page may fetch, everything included
const args = parseArgs(process.argv.slice(2));
const web = path.resolve(args.web || 'build-web');
const { puppeteer, chromium } = needs(web);
let server = null;

// Runs index.html?offline to its end; returns its log, status and host seconds.
async function runOffline(browser, base) {
  const page = await browser.newPage();
  const errors = [];
  pageErrors(page, errors);
  await page.goto(`${base}/index.html?offline`);
  await page.waitForFunction(() => document.title === 'done' || document.title === 'failed',
                             { timeout: 900_000, polling: 200 });
  const result = await page.evaluate(() => ({ title: document.title, log: window.zoxLog, status: window.zoxStatus,
                                             seconds: window.zoxSeconds, error: window.zoxError }));
  await page.close();
  if (result.title !== 'done') fail(`the offline page failed: ${result.error || errors.join('\n')}`);
  result.errors = errors;
  return result;
}

function compareLogs(webLog, nativeLog, errors) {
  const said = errors.length ? `\nthe page said:\n${errors.join('\n')}` : '';
  const a = webLog.split('\n').filter((l) => l.length > 0);
  const b = nativeLog.split('\n').filter((l) => l.length > 0);
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) {
    if (a[i] !== b[i]) {
      fail(`the browser's log differs from the native capture's at line ${i + 1}:\n  browser: ${a[i]}\n  native:  ${b[i]}\n` +
           '(a web build older than the native one? ./zox web rebuilds it)' + said);
    }
  }
  if (a.length !== b.length) fail(`the browser's log has ${a.length} lines, the native capture's ${b.length}${said}`);
  const frames = a.filter((l) => l.includes('"event":"frame"')).length;
  if (frames < 1000) fail(`only ${frames} frames in the log: not a whole show`);
  return { lines: a.length, frames };
}

async function liveCheck(browser, base, outDir, nativeScenes) {
  const page = await browser.newPage();
  const errors = [];
  pageErrors(page, errors);
  await page.setViewport({ width: 1280, height: 720 });
  server.served = 0;
  await page.goto(`${base}/index.html`);
  await page.waitForFunction(() => document.getElementById('start-text').textContent === 'Click to start',
                             { timeout: 60_000 });
  if (await page.evaluate(() => window.zoxAudio !== undefined)) fail('the live page made sound before a click');
  const download = server.served;
  if (download > kMaxDownload) fail(`the page downloads ${download} bytes, more than ${kMaxDownload}`);
  await page.click('#start');
  await page.waitForFunction(() => window.zoxAudio && window.zoxAudio.state === 'running', { timeout: 60_000 })
    .catch(() => fail(`the audio context does not run after the click: ${errors.join('\n')}`));
  // The show is black for its first six seconds; the intro's logo comes up then.
  const lit = () => page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let sum = 0, mix = 0;
    for (let i = 0; i < d.length; i += 4) {
      const v = d[i] + d[i + 1] + d[i + 2];
      sum += v;
      mix = (mix * 31 + v) >>> 0;
    }
    return sum === 0 ? 0 : `${sum}:${mix}`;
  });
  const audioTime = () => page.evaluate(() => window.zoxAudio.currentTime);
  let first = 0;
  while ((first = await lit()) === 0) {
    if ((await audioTime()) > 20) fail('the live picture is still black after twenty seconds of sound');
    await new Promise((r) => setTimeout(r, 250));
  }
  // Then it changes, the sound going on meanwhile.
  const t0 = await audioTime();
  while ((await lit()) === first) {
    if ((await audioTime()) > t0 + 15) fail('the live picture stands still for fifteen seconds');
    await new Promise((r) => setTimeout(r, 100));
  }
  await new Promise((r) => setTimeout(r, 500));
  const t1 = await audioTime();
  if (!(t1 > t0)) fail('the audio clock does not advance');
  const box = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, rendering: getComputedStyle(document.getElementById('screen')).imageRendering };
  });
  if (Math.abs(box.width * 3 - box.height * 4) > 4) fail(`the picture is ${box.width}x${box.height}, not 4:3`);
  if (Math.abs(box.height - 720) > 1 || Math.abs(box.x - (1280 - box.width) / 2) > 1)
    fail(`the picture is not the largest 4:3 box centred in the window: ${JSON.stringify(box)}`);
  if (box.rendering !== 'pixelated') fail(`the picture is scaled with ${box.rendering}, not pixelated`);

  // A scene key leads to its scene: 0 for the tenth, the scroller, replayed up to its start
  // and played on from there; the table of scenes the page found for it is the native show's.
  if (nativeScenes.length < 10) fail(`the native show announces ${nativeScenes.length} scenes, not ten`);
  const last = nativeScenes[9];
  await page.keyboard.press('0');
  await page.waitForFunction((ms) => window.zoxOnScreenMs() >= ms, { timeout: 120_000 }, last.ms)
    .catch(() => fail(`the 0 key did not lead to the scene ${last.name} at ${last.ms} ms`));
  const scenes = await page.evaluate(() => window.zoxScenes.scenes);
  if (scenes.length !== nativeScenes.length ||
      scenes.some((s, i) => s.name !== nativeScenes[i].name || Math.abs(s.ms - nativeScenes[i].ms) >= 0.001))
    fail(`the page's scenes ${JSON.stringify(scenes)} are not the native show's ${JSON.stringify(nativeScenes)}`);
  const after = await page.evaluate(() => window.zoxOnScreenMs());
  if (after > last.ms + 10_000) fail(`the 0 key led to ${after} ms, past the start of ${last.name} at ${last.ms} ms`);
  const s0 = await audioTime();
  await new Promise((r) => setTimeout(r, 1000));
  const moved = await page.evaluate(() => window.zoxOnScreenMs());
  const s1 = await audioTime();
  if (!(moved > after) || !(s1 > s0))
    fail(`the show does not go on after the seek: on screen ${after} ms, a second later ${moved} ms; sound ${s0} s, then ${s1} s`);
  // The scroller, for a look: its pictures in the 4:3 box, black bars beside it.
  const shot = path.join(outDir, 'web-live.png');
  await page.screenshot({ path: shot });
  const state = await page.evaluate(() => window.zoxAudio.state);
  if (errors.length) fail(`the live page reported errors:\n${errors.join('\n')}`);
  await page.close();
  return { box, shot, state, audioSeconds: t1, download };
}

async function main() {
  server = await serve(web);
  const base = `http://127.0.0.1:${server.address().port}`;
  const { browser, profile } = await launch(puppeteer, chromium);
  try {
    if (args.mode === 'bench') {
      const runs = Number(args.runs || 3);
      for (let i = 0; i < runs; ++i) {
        const r = await runOffline(browser, base);
        const lastMs = Number(/"ms":([0-9.]+)/.exec(r.log.trim().split('\n').pop())[1]);
        console.log(`offline run ${i + 1}: ${(lastMs / 1000).toFixed(1)} s of show in ${r.seconds.toFixed(2)} s: ` +
                    `${(lastMs / 1000 / r.seconds).toFixed(1)}x real time`);
      }
    } else if (args.mode === 'test') {
      if (!args.capture || !args.data) fail('test needs --capture PROGRAM and --data DIR');
      const outDir = args.out || os.tmpdir();
      const nativeLog = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zox-web-')), 'native.jsonl');
      const capture = spawnSync(args.capture, ['--data', args.data, '--log', nativeLog, '--no-progress'],
                                { stdio: ['ignore', 'ignore', 'inherit'] });
      if (capture.status !== 0) fail(`the native capture ended with status ${capture.status}`);
      const offline = await runOffline(browser, base);
      const same = compareLogs(offline.log, fs.readFileSync(nativeLog, 'utf8'), offline.errors);
      console.log(`offline: ${same.lines} log lines (${same.frames} frames) equal to the native capture's, ` +
                  `in ${offline.seconds.toFixed(2)} s`);
      const nativeScenes = fs.readFileSync(nativeLog, 'utf8').split('\n').filter((l) => l.includes('"event":"scene"'))
        .map((l) => JSON.parse(l)).map((e) => ({ name: e.name, ms: e.ms }));
      const live = await liveCheck(browser, base, outDir, nativeScenes);
      console.log(`live: the page downloads ${live.download} bytes; a ${live.box.width}x${live.box.height} picture, audio ${live.state} ` +
                  `(${live.audioSeconds.toFixed(1)} s played); screenshot ${live.shot}`);
    } else {
      fail('usage: web_show.mjs test|bench --web DIR ...');
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => fail(e.stack || String(e)));
