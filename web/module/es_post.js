
// The core is ready once the module is imported: every call below is synchronous.
// The .wasm lies beside this file, wherever the page that imports it is. Node's fetch takes
// no file paths, so there the bytes are read here.
const mirelbok = makeMirelbok(await createMirelbokCore(__dirname
  ? { wasmBinary: require('node:fs').readFileSync(`${__dirname}/mirelbok.wasm`) }
  : { locateFile: (name) => new URL(name, import.meta.url).href }));
const { probe, decode, encode, statusString, memoryBytes, heapInUse } = mirelbok;
export { probe, decode, encode, statusString, memoryBytes, heapInUse, MirelbokError, MirelbokStatus };
