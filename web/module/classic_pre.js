// mirelbok.js: reading and writing PI pictures, as one classic script with the WebAssembly
// inside, for pages opened from file:// (which may not import ES modules) and for workers.
// It defines the global Mirelbok (and module.exports under CommonJS); Mirelbok.ready resolves
// once the calls can be made.
(function (root) {
