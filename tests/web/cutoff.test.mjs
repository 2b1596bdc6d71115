// Conformance pictures cut short at a table of lengths, through the web module and through the
// native library: the same status, report and pixels, the rows the data holds as the whole
// file decodes them, and colour 0 below.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { conformanceCases, firstDifferentRow, mirelbok, nativeReading } from './helpers.mjs';

const pictures = conformanceCases().filter((c) => c.expected.expect === 'picture');

// Lengths on each side of the header's end, and through the pixel stream.
function cutsOf(c) {
  const size = c.bytes.length;
  const header = mirelbok.probe(c.bytes).headerSize;
  const cuts = [header - 1, header, header + 1, header + Math.floor((size - header) / 3),
    header + Math.floor((2 * (size - header)) / 3), size - 1];
  return [...new Set(cuts.filter((cut) => cut >= 0 && cut < size))];
}

describe('cut-off copies', () => {
  let cutOff = 0;
  let refused = 0;
  for (const c of pictures) {
    test(c.name, () => {
      const cuts = cutsOf(c);
      const full = mirelbok.decode(c.bytes);
      const native = nativeReading(c.path, cuts);
      for (const reading of native) {
        const part = c.bytes.subarray(0, reading.cut);
        const where = `${c.name} cut to ${reading.cut} bytes`;
        if (reading.probeStatus !== 0) {
          ++refused;
          assert.throws(() => mirelbok.decode(part), (error) =>
            error instanceof mirelbok.MirelbokError && error.status === reading.probeStatus, where);
          continue;
        }
        const picture = mirelbok.decode(part);
        assert.equal(reading.status, 0, where);
        assert.deepEqual([picture.complete, picture.rows, picture.storedRows],
          [reading.complete, reading.rows, reading.storedRows], where);
        assert.equal(firstDifferentRow(picture.pixels, reading.pixels, picture.width), -1, `${where}: the native pixels`);
        const decodedBytes = picture.rows * picture.width;
        assert.equal(firstDifferentRow(picture.pixels.subarray(0, decodedBytes), full.pixels.subarray(0, decodedBytes),
          picture.width), -1, `${where}: the rows it holds as the whole file gives them`);
        assert.ok(picture.pixels.subarray(decodedBytes).every((v) => v === 0), `${where}: colour 0 below`);
        if (!picture.complete) ++cutOff;
      }
    });
  }
  test('the cuts reached both a refused header and cut-off pictures', () => {
    assert.ok(refused > 0 && cutOff > 0, `${refused} refused, ${cutOff} cut off`);
  });
});

describe('cut-off copies in RGBA', () => {
  const c = pictures.find((p) => p.expected.planes === 8 && p.expected.height >= 40 && p.expected.complete);
  test(`${c.name}: the rows below the data are index 0's colour, opaque`, () => {
    const header = mirelbok.probe(c.bytes).headerSize;
    const half = c.bytes.subarray(0, header + Math.floor((c.bytes.length - header) / 2));
    const picture = mirelbok.decode(half, { format: 'rgba8', transparentAlpha: true });
    assert.equal(picture.complete, false);
    assert.ok(picture.rows > 0 && picture.rows < picture.height);
    const zero = [...picture.palette.subarray(0, 3), 255];
    const below = picture.pixels.subarray(4 * picture.rows * picture.width);
    let wrong = -1;
    for (let i = 0; i < below.length && wrong < 0; i += 4) {
      if (below[i] !== zero[0] || below[i + 1] !== zero[1] || below[i + 2] !== zero[2] || below[i + 3] !== zero[3]) wrong = i;
    }
    assert.equal(wrong, -1);
  });
});
