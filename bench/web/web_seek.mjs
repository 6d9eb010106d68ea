// The page's player in headless chromium: how long a click on the timeline takes to put the
// new picture on screen, and how much CPU the page uses while paused.
//
//   node bench/web/web_seek.mjs [--web build-web] [--runs 5] [--idle-seconds 20]
//
// Seeks: for a point at the start (0:05), the middle (1:30) and the end (2:55) of the
// show, `runs` fresh pages each: the page is loaded, started with a click, played for a
// second, and its timeline clicked there (the first seek after load); then, on the same
// page, the timeline is clicked at the same point once more from 0:30 on. A seek's time
// is from the click's event to the animation frame in which the browser paints the new
// run's first frame (the page's own clock, performance.now()). Medians and ranges.
//
// Paused: in a browser of its own, a page that has played a few seconds is paused (the
// survey worker done by then) and the CPU time of every process of the browser
// (/proc/PID/stat, utime + stime) is taken over `idle-seconds`, as a share of one core;
// for comparison, the same page playing, and in another fresh browser a page that holds
// nothing but a suspended AudioContext (what chromium itself spends on one); and the time the
// paused page's main thread spent in tasks (the DevTools protocol's TaskDuration).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fail, launch, needs, parseArgs, serve, sleep } from '../../tests/web/browser.mjs';

const args = parseArgs(['bench', ...process.argv.slice(2)]);
const web = path.resolve(args.web || 'build-web');
const runs = Number(args.runs || 5);
const idleSeconds = Number(args['idle-seconds'] || 20);
const { puppeteer, chromium } = needs(web);

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const range = (xs) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)}`;

async function startedPage(browser, base) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${base}/index.html`);
  await page.waitForFunction(() => /to start/.test(document.getElementById('start-text').textContent), { timeout: 60_000 });
  await page.waitForFunction(() => window.zoxScenes, { timeout: 60_000 });
  await page.click('#start');
  await page.waitForFunction(() => window.zoxOnScreenMs && window.zoxOnScreenMs() > 1000, { timeout: 60_000 });
  return page;
}

// Clicks the timeline at `ms` (found from the chapters' boxes) and returns the click's time
// to the painted picture, in ms.
async function clickAt(page, ms) {
  await page.mouse.move(640, 400);  // the bar shows
  const p = await page.evaluate((t) => {
    const scenes = window.zoxScenes.scenes;
    const chapters = [...document.querySelectorAll('.chapter')];
    for (let i = 0; i < scenes.length; ++i) {
      const end = i + 1 < scenes.length ? scenes[i + 1].ms : window.zoxScenes.length_ms;
      if (t >= scenes[i].ms && t < end) {
        const r = chapters[i].getBoundingClientRect();
        return { x: r.x + (t - scenes[i].ms) / (end - scenes[i].ms) * r.width, y: r.y + r.height / 2 };
      }
    }
    return null;
  }, ms);
  if (!p) fail(`no point on the timeline for ${ms} ms`);
  const before = await page.evaluate(() => window.zoxRunFirst.run);
  await page.mouse.click(p.x, p.y);
  await page.waitForFunction((b) => window.zoxRunFirst.run > b && window.zoxLastSeek.paintedAt !== undefined,
                             { timeout: 30_000 }, before);
  const s = await page.evaluate(() => window.zoxLastSeek);
  return s.paintedAt - s.requestedAt;
}

// CPU seconds of the browser's processes so far.
function browserCpu(pid) {
  const ticks = Number(process.env.CLK_TCK || 100);
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      children.set(Number(d), { ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / ticks });
    } catch (e) { /* gone */ }
  }
  let total = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    const c = children.get(p);
    if (c) total += c.cpu;
    for (const [q, cq] of children) if (cq.ppid === p) todo.push(q);
  }
  return total;
}

async function cpuShare(pid, seconds) {
  const c0 = browserCpu(pid), t0 = performance.now();
  await sleep(seconds * 1000);
  return (browserCpu(pid) - c0) / ((performance.now() - t0) / 1000) * 100;
}

async function main() {
  const server = await serve(web);
  const base = `http://127.0.0.1:${server.address().port}`;
  const { browser, profile } = await launch(puppeteer, chromium);
  try {
    console.log(`${os.cpus().length} cores, load ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}; ${runs} runs each`);
    for (const [what, ms] of [['start 0:05', 5000], ['middle 1:30', 90000], ['end 2:55', 175000]]) {
      const first = [], later = [];
      for (let i = 0; i < runs; ++i) {
        const page = await startedPage(browser, base);
        first.push(await clickAt(page, ms));
        await page.keyboard.press('Home');
        await sleep(300);
        await clickAt(page, 30000);
        await sleep(300);
        later.push(await clickAt(page, ms));
        await page.close();
      }
      console.log(`click to picture, ${what}: first seek after load median ${median(first).toFixed(0)} ms (${range(first)}), ` +
                  `a later one ${median(later).toFixed(0)} ms (${range(later)})`);
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  try {
    const paused = await inFreshBrowser(async (browser) => {
      const page = await startedPage(browser, base);
      await sleep(3000);
      const playing = await cpuShare(browser.process().pid, idleSeconds);
      await page.keyboard.press('k');
      await sleep(1000);
      const m0 = await page.metrics();
      const share = await cpuShare(browser.process().pid, idleSeconds);
      const m1 = await page.metrics();
      return { playing, paused: share, tasks: (m1.TaskDuration - m0.TaskDuration) * 1000 };
    });
    const bare = await inFreshBrowser(async (browser) => {
      const page = await browser.newPage();
      await page.setContent('<body style="height: 100vh; margin: 0"></body>');
      await page.evaluate(() => { document.body.onclick = () => { window.ac = new AudioContext(); }; });
      await page.mouse.click(5, 5);
      await sleep(1000);
      await page.evaluate(() => window.ac.suspend());
      await sleep(1000);
      return cpuShare(browser.process().pid, idleSeconds);
    });
    console.log(`the browser's CPU over ${idleSeconds} s: the page paused ${paused.paused.toFixed(2)} % of a core, ` +
                `playing ${paused.playing.toFixed(1)} %; a page with only a suspended AudioContext ${bare.toFixed(2)} %; ` +
                `the paused page's own tasks on its main thread ${paused.tasks.toFixed(1)} ms in all`);
  } finally {
    server.close();
  }
}

async function inFreshBrowser(fn) {
  const { browser, profile } = await launch(puppeteer, chromium);
  try {
    return await fn(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => fail(e.stack || String(e)));
