// bench/web/run's timing: for each PI file, the native program's decodes and the WebAssembly
// module's in turn (two rounds each, alternated), the lower median of each side's rounds and
// their ratio; then the median ratio over all files.
//   node decode_ratio.mjs NATIVE_PROGRAM MODULE.mjs FILE.pi...
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { pathToFileURL } from 'node:url';

const [native, modulePath, ...files] = process.argv.slice(2);
const mirelbok = await import(pathToFileURL(modulePath).href);
const SECONDS = 0.2;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function nativeRound(file) {
  const [ns] = execFileSync(native, [String(SECONDS), file], { encoding: 'utf8' }).trim().split(' ');
  return Number(ns);
}

function webRound(bytes) {
  const times = [];
  const start = performance.now();
  while (times.length < 5 || performance.now() - start < SECONDS * 1000) {
    const before = performance.now();
    const picture = mirelbok.decode(bytes);
    times.push((performance.now() - before) * 1e6);
    if (!picture.complete) throw new Error('a picture of the set decoded cut off');
  }
  return median(times);
}

const ratios = [];
console.log('picture\tnative ms\twasm ms\tratio');
for (const file of files) {
  const bytes = readFileSync(file);
  webRound(bytes);  // warms the module (compiled tiers, memory grown to this picture)
  const nativeTimes = [];
  const webTimes = [];
  for (let round = 0; round < 2; ++round) {
    nativeTimes.push(nativeRound(file));
    webTimes.push(webRound(bytes));
  }
  const nativeMs = Math.min(...nativeTimes) / 1e6;
  const webMs = Math.min(...webTimes) / 1e6;
  ratios.push(webMs / nativeMs);
  console.log(`${basename(file, '.pi')}\t${nativeMs.toFixed(3)}\t${webMs.toFixed(3)}\t${(webMs / nativeMs).toFixed(2)}`);
}
const sorted = [...ratios].sort((a, b) => a - b);
console.log(`median ratio (wasm / native) over ${ratios.length} pictures: ${median(ratios).toFixed(2)}` +
  ` (lowest ${sorted[0].toFixed(2)}, highest ${sorted[sorted.length - 1].toFixed(2)}); node ${process.version}`);
