// The page's one door to the WebAssembly module: its calls, and its failures sorted into what
// the page shows (not a PI file, refused with the library's sentence, or the module broken).
import * as mirelbok from 'mirelbok';

export const { probe, decode, encode } = mirelbok;

export async function ready() {
  if (mirelbok.ready && typeof mirelbok.ready.then === 'function') await mirelbok.ready;
  else if (typeof mirelbok.init === 'function') await mirelbok.init();
}

const NOT_PI = -31;

export function describeError(error) {
  if (error && error.pageLimit) return { kind: 'refused', sentence: error.message };
  if (error && (error instanceof mirelbok.MirelbokError || error.name === 'MirelbokError')) {
    const status = error.status;
    return { kind: status === NOT_PI ? 'notpi' : 'refused', status, sentence: error.message };
  }
  // Anything else (a trap in the module, memory that ran out) leaves the module unfit for the
  // next file: the page replaces the worker that holds it.
  return { kind: 'failed', fatal: true, sentence: `The decoder stopped: ${error && error.message ? error.message : error}` };
}
