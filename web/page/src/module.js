// The page's one door to the WebAssembly module: its calls, and its failures sorted into what
// the page shows (not a PI file, refused with the library's sentence, or the module broken).
// The module's classic script runs ahead of the worker's code (the page's build joins them)
// and leaves the global Mirelbok; its calls are there once Mirelbok.ready has resolved.
const mirelbok = self.Mirelbok;

export const probe = (bytes) => mirelbok.probe(bytes);
export const decode = (bytes, options) => mirelbok.decode(bytes, options);
export const encode = (picture, options) => mirelbok.encode(picture, options);
export const ready = () => mirelbok.ready;

const NOT_PI = -31;

export function describeError(error) {
  if (error && error.pageLimit) return { kind: 'refused', sentence: error.message };
  if (error && (error instanceof mirelbok.MirelbokError || error.name === 'MirelbokError')) {
    const status = error.status;
    const notPi = status === NOT_PI || error.code === 'NOT_PI';
    return { kind: notPi ? 'notpi' : 'refused', status, sentence: error.message };
  }
  // Anything else (a trap in the module, memory that ran out) leaves the module unfit for the
  // next file: the page replaces the worker that holds it.
  return { kind: 'failed', fatal: true, sentence: `The decoder stopped: ${error && error.message ? error.message : error}` };
}
