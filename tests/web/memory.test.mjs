// The web module keeps nothing between calls: 1,000 decodes of every kind (whole, cut off,
// refused, index and RGBA) and a run of encodes leave the heap in use where it was and the
// WebAssembly memory no larger than after the first round.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { conformanceCases, mirelbok, patternPicture } from './helpers.mjs';

const { decode, encode, probe, heapInUse, memoryBytes } = mirelbok;
const files = conformanceCases().map((c) => c.bytes);

// One call of each kind for file i; errors are part of the loop, as a page meets them.
function oneDecode(i) {
  const bytes = files[i % files.length];
  const kind = Math.floor(i / files.length) % 3;
  try {
    if (kind === 0) decode(bytes);
    else if (kind === 1) decode(bytes, { format: 'rgba8', transparentAlpha: true });
    else decode(bytes.subarray(0, bytes.length >> 1));
  } catch (error) {
    if (!(error instanceof mirelbok.MirelbokError)) throw error;
  }
}

test('1,000 decodes leave the heap and the memory as they were', () => {
  // The first round of every kind grows the memory to the largest picture.
  for (let i = 0; i < 3 * files.length; ++i) oneDecode(i);
  const inUse = heapInUse();
  const memory = memoryBytes();
  for (let i = 0; i < 1000; ++i) {
    oneDecode(i);
    if (heapInUse() !== inUse) assert.fail(`decode ${i} left ${heapInUse() - inUse} bytes in use`);
  }
  assert.equal(memoryBytes(), memory);
});

test('encodes, refused encodes and probes leave the heap as it was', () => {
  const picture = patternPicture(160, 100, 8, 3);
  encode(picture);
  const inUse = heapInUse();
  const memory = memoryBytes();
  for (let i = 0; i < 100; ++i) {
    const file = encode(picture, { comment: `画像 ${i}`, x: i, y: -i, effort: i % 3 });
    probe(file);
    assert.throws(() => encode({ ...picture, width: 1 }), mirelbok.MirelbokError);
    assert.throws(() => encode(picture, { comment: '😀' }), mirelbok.MirelbokError);
    if (heapInUse() !== inUse) assert.fail(`encode ${i} left ${heapInUse() - inUse} bytes in use`);
  }
  assert.equal(memoryBytes(), memory);
});
