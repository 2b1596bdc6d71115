// What the page's browser tests share: Debian's Chromium started headless through
// puppeteer-core (no browser of its own), the built page opened from a server or from the disk,
// every request and console error it makes recorded, and the pictures the tests compare.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');

export const site = resolve(process.env.MIRELBOK_WEB_SITE || join(root, 'build-web/site'));
export const pitool = process.env.MIRELBOK_PITOOL || join(root, 'build/tools/pitool/pitool');
export const artefacts = resolve(process.env.MIRELBOK_WEB_ARTEFACTS || join(root, 'build/web-artefacts'));
export const conformance = join(root, 'tests/data/pi-conformance');

export function scratch() {
  // Short, under /tmp, whatever the checkout's depth.
  return mkdtempSync(join(tmpdir(), 'mrbk-web-'));
}

export async function launch() {
  const profile = scratch();
  const args = ['--headless', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`];
  // Chromium's own sandbox cannot start as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.MIRELBOK_CHROMIUM || '/usr/bin/chromium',
    headless: true, args, userDataDir: profile, protocolTimeout: 120000,
  });
  browser.once('disconnected', () => {
    try { rmSync(profile, { recursive: true, force: true, maxRetries: 5 }); } catch { /* Chromium's last writes may race the removal; /tmp is cleared anyway */ }
  });
  return browser;
}

// Opens the page and keeps what it does: `requests` (every URL asked for, in order, with the
// time it was asked after the load), `problems` (console errors and uncaught exceptions, from
// the page and its workers) and a download folder for saveAs-style links.
export async function openPage(browser, url, { width = 1280, height = 900 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const log = { requests: [], problems: [], loaded: false, downloads: scratch() };
  page.on('request', (r) => log.requests.push({ url: r.url(), afterLoad: log.loaded }));
  page.on('console', (m) => { if (m.type() === 'error') log.problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => log.problems.push(`page error: ${e.message}`));
  page.on('workercreated', (w) => {
    w.on('console', (m) => { if (m.type() === 'error') log.problems.push(`worker console: ${m.text()}`); });
  });
  const client = await page.createCDPSession();
  await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: log.downloads, eventsEnabled: true });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready=true]');
  log.loaded = true;
  return { page, log };
}

// The built page's own server (scripts/run-web's), on a free port of 127.0.0.1.
export async function serve() {
  const child = spawn('python3', [join(root, 'web/page/serve.py'), site, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolvePromise, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (match) resolvePromise(match[0]);
    });
    child.once('exit', (code) => reject(new Error(`the server ended with ${code}: ${text}`)));
  });
  return { url, stop: () => child.kill() };
}

export const fileUrl = () => `file://${join(site, 'index.html')}`;

// Waits until every file given to the grid has its tile drawn.
export async function waitForGrid(page, count, timeout = 120000) {
  await page.waitForFunction((n) => document.querySelectorAll('#grid .tile[data-state]').length >= n
    && document.body.dataset.pending === '0', { timeout, polling: 50 }, count);
}

export async function waitForDownload(folder, name, timeout = 30000) {
  const path = join(folder, name);
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (existsSync(path) && !readdirSync(folder).some((f) => f.endsWith('.crdownload'))) return path;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download ${name} in ${folder} after ${timeout} ms (there: ${readdirSync(folder).join(', ')})`);
}

export function expectedDecode(name) {
  const meta = JSON.parse(readFileSync(join(conformance, `${name}.json`), 'utf8'));
  const raw = readFileSync(join(conformance, meta.raw));
  return { ...meta, raw, palette: Buffer.from(meta.palette, 'hex') };
}

// An 8-bit BMP as pitool writes it (bottom-up rows, its colour table): top-down indices and the
// table as red, green, blue.
export function readBmp8(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const offset = view.getUint32(10, true);
  const headerSize = view.getUint32(14, true);
  const width = view.getInt32(18, true);
  const height = view.getInt32(22, true);
  const bits = view.getUint16(28, true);
  if (bits !== 8) throw new Error(`expected an 8-bit BMP, got ${bits} bits`);
  const colours = view.getUint32(46, true) || 256;
  const palette = Buffer.alloc(768);
  for (let i = 0; i < colours; i++) {
    const at = 14 + headerSize + i * 4;
    palette[i * 3] = bytes[at + 2]; palette[i * 3 + 1] = bytes[at + 1]; palette[i * 3 + 2] = bytes[at];
  }
  const stride = (width + 3) & ~3;
  const pixels = Buffer.alloc(width * Math.abs(height));
  for (let y = 0; y < Math.abs(height); y++) {
    const from = offset + (height > 0 ? Math.abs(height) - 1 - y : y) * stride;
    bytes.copy(pixels, y * width, from, from + width);
  }
  return { width, height: Math.abs(height), pixels, palette };
}
