// The page's memory over ten shows in a row: the page is started, then sent ten times to
// near the show's end by a #t= link (each a replay of the whole show from power-on, then the
// end played), and after each the renderer's resident memory and the JavaScript heap are
// printed. A benchmark, not a test: it prints figures and judges nothing.
//
//   node bench/web/web_memory.mjs [BUILD_WEB] [SHOWS]     (defaults: build-web, 10)
import fs from 'node:fs';
import path from 'node:path';
import { needs, serve, launch, sleep } from '../../tests/web/browser.mjs';

const web = path.resolve(process.argv[2] || 'build-web');
const shows = Number(process.argv[3] || 10);
const { puppeteer, chromium } = needs(web);
const server = await serve(web);
const { browser } = await launch(puppeteer, chromium);

// The resident memory of chromium's renderer processes, in MB (the page runs in one).
function rendererMb() {
  let kb = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    let cmd;
    try { cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    if (!cmd.includes('--type=renderer') || !cmd.includes(chromium.split('/').pop())) continue;
    const m = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    if (m) kb += Number(m[1]);
  }
  return kb / 1024;
}

const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
await page.waitForSelector('#start');
await page.click('#start');
await page.waitForFunction(() => window.zoxOnScreenMs && window.zoxOnScreenMs() > 1000, { timeout: 60_000 });
const report = async (what) => {
  const m = await page.metrics();
  console.log(`${what}: renderer ${rendererMb().toFixed(0)} MB, JS heap ${(m.JSHeapUsedSize / 1048576).toFixed(1)} MB`);
};
await report('started');
for (let i = 1; i <= shows; ++i) {
  await page.evaluate((n) => { location.hash = `#t=${170 + (n % 2) / 10}`; }, i);
  await page.waitForFunction(() => window.zoxOnScreenMs() > 170_000, { timeout: 120_000 });
  await sleep(1500);
  await report(`show ${i}`);
}
await browser.close();
server.close();
