// bench/web/run's timing: for each PI file, the native program's decodes and each WebAssembly
// module's in turn (two rounds each, alternated), the lower median of each side's rounds and
// their ratio; then each module's median ratio over all files. Several modules (builds with
// other flags) are timed in the same run, so that their figures compare.
//   node decode_ratio.mjs NATIVE_PROGRAM MODULE.mjs[,MODULE.mjs...] FILE.pi...
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { pathToFileURL } from 'node:url';

const [native, modulePaths, ...files] = process.argv.slice(2);
const modules = [];
for (const path of modulePaths.split(',')) {
  // Each build's module is its own instance; the query keeps Node from sharing one.
  modules.push({ name: basename(dirname(dirname(dirname(path)))), api: await import(`${pathToFileURL(path).href}?${modules.length}`) });
}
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

function webRound(api, bytes) {
  const times = [];
  const start = performance.now();
  while (times.length < 5 || performance.now() - start < SECONDS * 1000) {
    const before = performance.now();
    const picture = api.decode(bytes);
    times.push((performance.now() - before) * 1e6);
    if (!picture.complete) throw new Error('a picture of the set decoded cut off');
  }
  return median(times);
}

const ratios = modules.map(() => []);
console.log(['picture', 'native ms', ...modules.flatMap((m) => [`${m.name} ms`, 'ratio'])].join('\t'));
for (const file of files) {
  const bytes = readFileSync(file);
  // Warms each module: compiled tiers, memory grown to this picture.
  for (const m of modules) webRound(m.api, bytes);
  const nativeTimes = [];
  const webTimes = modules.map(() => []);
  for (let round = 0; round < 2; ++round) {
    nativeTimes.push(nativeRound(file));
    // The module timed right after the native program starts in another place each time,
    // so that whatever that position costs falls on every module alike.
    for (let k = 0; k < modules.length; ++k) {
      const i = (k + round + files.indexOf(file)) % modules.length;
      webTimes[i].push(webRound(modules[i].api, bytes));
    }
  }
  const nativeMs = Math.min(...nativeTimes) / 1e6;
  const cells = [basename(file, '.pi'), nativeMs.toFixed(3)];
  modules.forEach((m, i) => {
    const webMs = Math.min(...webTimes[i]) / 1e6;
    ratios[i].push(webMs / nativeMs);
    cells.push(webMs.toFixed(3), (webMs / nativeMs).toFixed(2));
  });
  console.log(cells.join('\t'));
}
modules.forEach((m, i) => {
  const sorted = [...ratios[i]].sort((a, b) => a - b);
  console.log(`${m.name}: median ratio (wasm / native) over ${sorted.length} pictures: ${median(sorted).toFixed(2)}` +
    ` (lowest ${sorted[0].toFixed(2)}, highest ${sorted[sorted.length - 1].toFixed(2)}); node ${process.version}`);
});
