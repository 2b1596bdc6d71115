// mirelbok.mjs: reading and writing PI pictures in the browser and in Node, as an ES module.
// Node runs this file as an ES module, where the CommonJS names the core's loader uses for
// reading its .wasm do not exist; they are made here, and only under Node.
let require, __dirname;
if (typeof process === 'object' && process.versions && typeof process.versions.node === 'string') {
  const { createRequire } = await import('node:module');
  const { fileURLToPath } = await import('node:url');
  require = createRequire(import.meta.url);
  __dirname = require('node:path').dirname(fileURLToPath(import.meta.url));
}
