// bench/page/run's measures of the page in Debian's headless Chromium: the folder of pictures
// from the moment it is given to the page to the last thumbnail drawn, and the page's memory
// then; the page's size as a static server sends it; and the module's decode in Chromium
// against the native library's, file by file, the two timed in turn.
//   node page_bench.mjs SITE MODULE.js NATIVE_TIMING FOLDER ROUNDS FILE.pi...
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { gzipSync, brotliCompressSync, constants } from 'node:zlib';

// puppeteer-core is the page tests' package (tests/web/page/package-lock.json).
const require = createRequire(new URL('../../tests/web/page/package.json', import.meta.url));
const puppeteer = require('puppeteer-core');
const [site, modulePath, native, folder, roundsText, ...ratioFiles] = process.argv.slice(2);
const rounds = Number(roundsText);

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// What a static server sends: each file gzip'd at level 6 (nginx's and Apache's usual), and
// brotli at its highest quality, as for files compressed once ahead of time.
let raw = 0, gz = 0, br = 0;
console.log('file\tbytes\tgzip -6\tbrotli 11');
for (const name of readdirSync(site).sort()) {
  const bytes = readFileSync(join(site, name));
  const g = gzipSync(bytes, { level: 6 }).length;
  const b = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length; gz += g; br += b;
  console.log(`${name}\t${bytes.length}\t${g}\t${b}`);
}
console.log(`page in all\t${kib(raw)}\t${kib(gz)}\t${kib(br)}`);

const profile = mkdtempSync(join(tmpdir(), 'mrbk-bench-'));
const args = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, userDataDir: profile, protocolTimeout: 600000 });

// The proportional set size of the page's renderer process (its workers run in it).
function rendererPss() {
  const browserPid = browser.process().pid;
  let total = 0;
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmdline.includes('--type=renderer') || cmdline.includes('--extension-process')) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const ppid = Number(status.match(/PPid:\s+(\d+)/)[1]);
      const parent = readFileSync(`/proc/${ppid}/cmdline`, 'utf8');
      if (ppid !== browserPid && !parent.includes('--type=zygote')) continue;
      total += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/Pss:\s+(\d+)/)[1]) * 1024;
    } catch { /* a process that ended meanwhile */ }
  }
  return total;
}

const count = readdirSync(folder).length;
const drawn = [], walls = [], memory = [], heaps = [], empty = [], idle = [], stalls = [];
for (let round = 0; round < rounds; round++) {
  const page = await browser.newPage();
  await page.goto(`file://${join(site, 'index.html')}`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready=true]');
  await new Promise((r) => setTimeout(r, 500));
  empty.push(rendererPss());
  // The main thread's long tasks (50 ms or more) while the grid fills: where the page would not
  // answer a click or a key.
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ entryTypes: ['longtask'] });
  });
  const input = await page.$('#folder-input');
  const start = Date.now();
  await input.uploadFile(folder);
  await page.waitForFunction((n) => document.querySelectorAll('#grid .tile[data-state]').length >= n
    && document.body.dataset.pending === '0', { timeout: 600000, polling: 20 }, count);
  walls.push(Date.now() - start);
  const stats = await page.evaluate(() => window.mirelbokPage.stats);
  const states = await page.$$eval('#grid .tile', (ts) => ts.filter((t) => t.dataset.state !== 'picture').length);
  if (states) throw new Error(`${states} of the pictures did not show`);
  drawn.push(stats.lastThumbAt - stats.started);
  stalls.push(await page.evaluate(() => window.longTasks));
  await new Promise((r) => setTimeout(r, 500));
  memory.push(rendererPss());
  heaps.push((await page.metrics()).JSHeapUsedSize);
  // The page stops its workers after 10 seconds without work: what the grid itself holds.
  await new Promise((r) => setTimeout(r, 11000));
  idle.push(rendererPss());
  await page.close();
}
console.log(`\n${count} pictures, ${rounds} rounds (a fresh page each)`);
console.log(`from the files given to the last thumbnail drawn: median ${median(drawn).toFixed(0)} ms (rounds: ${drawn.map((t) => t.toFixed(0)).join(', ')}); to the grid done, as seen from outside: ${median(walls)} ms`);
const allStalls = stalls.flat();
console.log(`main-thread tasks of 50 ms or more while the grid filled: ${allStalls.length} in ${rounds} rounds${allStalls.length ? `, the longest ${Math.max(...allStalls).toFixed(0)} ms` : ''}`);
console.log(`the page's renderer process after it (PSS, workers included): median ${mib(median(memory))}, ${mib(median(memory) - median(empty))} more than the page loaded with no picture (${mib(median(empty))}); main thread's JS heap ${mib(median(heaps))}`);
console.log(`once the idle workers have stopped: median ${mib(median(idle))}, ${mib(median(idle) - median(empty))} more than the empty page`);

// Decode in Chromium: the module's classic script in a blank page, each file decoded in
// batches long enough for Chromium's coarse clock, against the native program, in turn.
const page = await browser.newPage();
await page.goto('about:blank');
await page.addScriptTag({ path: modulePath });
await page.evaluate(() => Mirelbok.ready);
const browserRound = (base64) => page.evaluate(async (b64) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const times = [];
  // Chromium's clock moves in steps of a tenth of a millisecond: each timed batch is made
  // to last at least 2 ms.
  let batch = 1;
  for (;;) {
    const t = performance.now();
    for (let i = 0; i < batch; i++) Mirelbok.decode(bytes);
    if (performance.now() - t >= 2) break;
    batch *= 2;
  }
  const start = performance.now();
  while (times.length < 5 || performance.now() - start < 200) {
    const before = performance.now();
    for (let i = 0; i < batch; i++) Mirelbok.decode(bytes);
    times.push(((performance.now() - before) / batch) * 1e6);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}, base64);
const ratios = [];
console.log('\npicture\tnative ms\tchromium ms\tratio');
for (const file of ratioFiles) {
  const base64 = readFileSync(file).toString('base64');
  await browserRound(base64);
  const n = [], w = [];
  for (let r = 0; r < 2; r++) {
    n.push(Number(execFileSync(native, ['0.2', file], { encoding: 'utf8' }).trim().split(' ')[0]));
    w.push(await browserRound(base64));
  }
  const ratio = Math.min(...w) / Math.min(...n);
  ratios.push(ratio);
  console.log(`${basename(file)}\t${(Math.min(...n) / 1e6).toFixed(3)}\t${(Math.min(...w) / 1e6).toFixed(3)}\t${ratio.toFixed(2)}`);
}
if (ratios.length) console.log(`median ratio, Chromium's WebAssembly to native, over ${ratios.length} pictures: ${median(ratios).toFixed(2)}`);
await browser.close();
rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
