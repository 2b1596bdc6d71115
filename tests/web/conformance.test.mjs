// Every conformance picture through the web module: the same pixels, palette, header fields
// and report as its expected decode and as the native library's reading of it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { conformanceCases, firstDifferentRow, hex, mirelbok, nativeReading } from './helpers.mjs';

const cases = conformanceCases();

// The probe's fields as the native reader prints them.
function probeAsNative(info) {
  return {
    width: info.width, height: info.height, storedHeight: info.storedHeight, planes: info.planes,
    colours: info.colours, doubled: info.doubled ? 1 : 0, aspect: info.aspect, mode: info.mode,
    tag: hex(info.tag), defaultPalette: info.defaultPalette ? 1 : 0, x: info.x, y: info.y,
    transparent: info.transparent, commentBytes: hex(info.commentBytes),
    comment: hex(new TextEncoder().encode(info.comment)), headerSize: info.headerSize,
    palette: hex(info.palette),
  };
}

describe('conformance pictures', () => {
  test('the set is there', () => {
    assert.ok(cases.some((c) => c.expected.expect === 'picture'));
    assert.ok(cases.some((c) => c.expected.expect === 'no_picture'));
  });

  for (const c of cases.filter((c) => c.expected.expect === 'picture')) {
    test(c.name, () => {
      const e = c.expected;
      const picture = mirelbok.decode(c.bytes);
      assert.deepEqual(
        [picture.width, picture.height, picture.planes, picture.doubled, picture.x, picture.y, picture.transparent],
        [e.width, e.height, e.planes, e.doubled, e.x, e.y, e.transparent]);
      const colours = 1 << e.planes;
      assert.equal(picture.colours, colours);
      assert.equal(hex(picture.palette.subarray(0, 3 * colours)), e.palette);
      assert.ok(picture.palette.subarray(3 * colours).every((v) => v === 0), 'entries past the colours are 0');
      assert.equal(picture.pixels.length, e.width * e.height);
      // A cut-off file gives the rows its data completes, which may be fewer than a reader
      // that goes on past the data's end with zero bytes delivers (rows_delivered), and
      // colour 0 below them; the native library's reading below says how many exactly.
      let expected = c.raw;
      if (picture.complete) {
        assert.ok(e.complete);
        assert.equal(picture.rows, e.height);
      } else {
        assert.ok(picture.rows <= e.rows_delivered, `${picture.rows} rows, at most ${e.rows_delivered}`);
        expected = new Uint8Array(c.raw.length);
        expected.set(c.raw.subarray(0, picture.rows * e.width));
      }
      assert.equal(firstDifferentRow(picture.pixels, expected, e.width), -1, 'every pixel as expected');

      const [native] = nativeReading(c.path, ['all']);
      const { pixels, probeStatus, status, complete, rows, storedRows, cut, ...nativeInfo } = native;
      assert.deepEqual(probeAsNative(mirelbok.probe(c.bytes)), nativeInfo, 'probe as the native library');
      assert.deepEqual(probeAsNative(picture), nativeInfo, 'decode reports the header as probe does');
      assert.deepEqual([picture.complete, picture.rows, picture.storedRows], [complete, rows, storedRows]);
      assert.equal(status, 0);
    });
  }

  for (const c of cases.filter((c) => c.expected.expect === 'no_picture')) {
    test(`${c.name} is refused with the native library's status`, () => {
      const [native] = nativeReading(c.path, ['all']);
      assert.ok(native.probeStatus < 0);
      for (const call of [() => mirelbok.probe(c.bytes), () => mirelbok.decode(c.bytes)]) {
        assert.throws(call, (error) => {
          assert.ok(error instanceof mirelbok.MirelbokError);
          assert.equal(error.status, native.probeStatus);
          assert.equal(error.message, mirelbok.statusString(native.probeStatus));
          return true;
        });
      }
    });
  }
});

describe('RGBA output', () => {
  // Each pixel is its index's colour; with transparentAlpha the transparent index's alpha is 0.
  const pictures = cases.filter((c) => c.expected.expect === 'picture' &&
    (c.expected.transparent >= 0 || c.expected.planes === 8 || c.expected.doubled));
  test('the table holds transparent, 256-colour and doubled pictures', () => {
    assert.ok(pictures.some((c) => c.expected.transparent >= 0));
    assert.ok(pictures.some((c) => c.expected.planes === 8));
    assert.ok(pictures.some((c) => c.expected.doubled));
  });
  for (const c of pictures) {
    for (const transparentAlpha of [false, true]) {
      test(`${c.name}, transparentAlpha ${transparentAlpha}`, () => {
        const picture = mirelbok.decode(c.bytes, { format: 'rgba8', transparentAlpha });
        assert.equal(picture.format, 'rgba8');
        assert.equal(picture.pixels.length, 4 * c.raw.length);
        const key = c.expected.transparent >= 0 ? c.expected.transparent & 0xff : -1;
        const indices = mirelbok.decode(c.bytes).pixels;
        assert.equal(firstDifferentRow(indices.subarray(0, picture.rows * c.expected.width),
          c.raw.subarray(0, picture.rows * c.expected.width), c.expected.width), -1);
        let wrong = -1;
        for (let i = 0; i < indices.length && wrong < 0; ++i) {
          const index = indices[i];
          const alpha = transparentAlpha && index === key ? 0 : 255;
          const p = picture.pixels;
          if (p[4 * i] !== picture.palette[3 * index] || p[4 * i + 1] !== picture.palette[3 * index + 1] ||
              p[4 * i + 2] !== picture.palette[3 * index + 2] || p[4 * i + 3] !== alpha) wrong = i;
        }
        assert.equal(wrong, -1, `pixel ${wrong} is its index's colour`);
      });
    }
  }
});
