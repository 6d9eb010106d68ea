// What the browser tests share: the checks that the web build, puppeteer-core and Debian's
// chromium are there, a static server for the page, and a headless chromium.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

export const kSkip = 77;

export function parseArgs(list) {
  const out = { mode: list[0] };
  for (let i = 1; i < list.length; i += 2) out[list[i].replace(/^--/, '')] = list[i + 1];
  return out;
}

export function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

// puppeteer-core from WEB/npm, or an exit with the skip status when something is missing.
export function needs(web) {
  if (!fs.existsSync(path.join(web, 'index.html')) || !fs.existsSync(path.join(web, 'zox.wasm'))) {
    console.log(`SKIP: no web build in ${web} (./zox web builds it)`);
    process.exit(kSkip);
  }
  let puppeteer;
  try {
    const require = createRequire(path.join(web, 'npm', 'package.json'));
    puppeteer = require('puppeteer-core');
  } catch (e) {
    console.log(`SKIP: puppeteer-core is not installed in ${web}/npm (./zox web installs it)`);
    process.exit(kSkip);
  }
  const chromium = process.env.ZOX_CHROMIUM || '/usr/bin/chromium';
  if (!fs.existsSync(chromium)) fail(`${chromium} is missing (Debian package chromium)`);
  return { puppeteer, chromium };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png' };

// Serves `root` on a free port of 127.0.0.1. `routes` maps a path prefix ("/native/") to
// another folder, or an exact path to a function giving the bytes. server.served counts
// the bytes sent.
export function serve(root, routes = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const name = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const send = (data, file) => {
      server.served += data.length;
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' }).end(data);
    };
    if (typeof routes[name] === 'function') {
      send(routes[name](), name);
      return;
    }
    let base = root, rest = name;
    for (const [prefix, dir] of Object.entries(routes)) {
      if (typeof dir === 'string' && name.startsWith(prefix)) {
        base = dir;
        rest = name.slice(prefix.length - 1);
        break;
      }
    }
    const file = path.join(base, rest);
    if (!file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) res.writeHead(404).end();
      else send(data, file);
    });
  });
  server.served = 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export async function launch(puppeteer, chromium) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zox-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                 '--autoplay-policy=user-gesture-required'];
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: flags,
                                            ignoreDefaultArgs: true, protocolTimeout: 900_000 });
  return { browser, profile };
}

export function pageErrors(page, errors) {
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
