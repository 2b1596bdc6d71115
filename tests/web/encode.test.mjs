// The web module's encode: pictures made by code written as PI files and decoded again, each
// option as the decode reports it, and every refusal with its status and the encoder's reason.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { conformanceDir, firstDifferentRow, hex, mirelbok, patternPicture } from './helpers.mjs';

const { encode, decode, MirelbokError } = mirelbok;

// The 16 colours a file without palette shows, as the library reads such a file.
const defaultPalette16 = decode(readFileSync(join(conformanceDir, '061_mode80_16.PI'))).palette.slice(0, 48);

function doubledRows(picture) {
  const { width, height } = picture;
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) pixels.set(picture.pixels.subarray((y >> 1) * width, ((y >> 1) + 1) * width), y * width);
  return { ...picture, pixels };
}

function padded(picture, stride) {
  const pixels = new Uint8Array(stride * picture.height).fill(0xff);
  for (let y = 0; y < picture.height; ++y) {
    pixels.set(picture.pixels.subarray(y * picture.width, (y + 1) * picture.width), y * stride);
  }
  return { ...picture, pixels, stride };
}

// commentBytes: the comment as the file stores it, Shift-JIS with the end-of-text mark 0x1A.
const roundTrips = [
  { name: '16 colours', picture: patternPicture(64, 48, 4) },
  { name: '256 colours', picture: patternPicture(83, 70, 8, 5) },
  { name: 'the narrowest picture, one row', picture: patternPicture(2, 1, 4) },
  { name: 'an odd width', picture: patternPicture(3, 5, 8, 2) },
  { name: 'the widest picture', picture: patternPicture(4096, 2, 4, 3) },
  { name: 'the tallest picture', picture: patternPicture(2, 32767, 4, 4) },
  { name: 'rows with padding between them', picture: padded(patternPicture(64, 20, 8, 6), 70), compareAs: patternPicture(64, 20, 8, 6) },
  { name: 'a position at the ends of its range', picture: patternPicture(16, 8, 4), options: { x: -32768, y: 32767 }, expect: { x: -32768, y: 32767 } },
  { name: 'x alone stores a position', picture: patternPicture(16, 8, 4), options: { x: 5 }, expect: { x: 5, y: 0 } },
  { name: 'a transparent colour', picture: patternPicture(16, 8, 4), options: { transparent: 3 }, expect: { transparent: 3 } },
  { name: 'halved rows', picture: doubledRows(patternPicture(32, 40, 4)), options: { halve: true }, expect: { doubled: true, storedHeight: 20, height: 40, aspect: [2, 1] } },
  { name: 'an aspect pair without doubling', picture: patternPicture(16, 8, 8), options: { aspect: [1, 2] }, expect: { doubled: false, aspect: [1, 2] } },
  { name: 'a comment as text', picture: patternPicture(16, 8, 4), options: { comment: 'テスト画像 PC-98' }, expect: { comment: 'テスト画像 PC-98' }, commentBytes: '83658358836789e6919c2050432d39381a' },
  { name: 'a comment as Shift-JIS bytes', picture: patternPicture(16, 8, 4), options: { commentBytes: Uint8Array.of(0x82, 0xa0, 0x41) }, expect: { comment: 'あA' }, commentBytes: '82a0411a' },
  { name: 'the default palette', picture: { ...patternPicture(16, 8, 4), palette: defaultPalette16 }, options: { defaultPalette: true }, expect: { defaultPalette: true } },
  { name: 'a tag as text', picture: patternPicture(16, 8, 4), options: { tag: 'ABCD' }, tag: '41424344' },
  { name: 'a tag as bytes', picture: patternPicture(16, 8, 4), options: { tag: Uint8Array.of(1, 2, 3, 255) }, tag: '010203ff' },
  { name: 'no tag given', picture: patternPicture(16, 8, 4), tag: hex(new TextEncoder().encode('MRBK')) },
  { name: 'effort 0', picture: patternPicture(64, 48, 8, 7), options: { effort: 0 } },
  { name: 'effort 2', picture: patternPicture(64, 48, 8, 7), options: { effort: 2 } },
];

describe('encode and decode again', () => {
  for (const row of roundTrips) {
    test(row.name, () => {
      const file = encode(row.picture, row.options);
      assert.ok(file instanceof Uint8Array);
      const back = decode(file);
      const original = row.compareAs || row.picture;
      const colours = 1 << original.planes;
      assert.equal(back.complete, true);
      assert.deepEqual([back.width, back.height, back.planes], [original.width, original.height, original.planes]);
      assert.equal(firstDifferentRow(back.pixels, original.pixels, original.width), -1, 'the same indices');
      assert.equal(hex(back.palette.subarray(0, 3 * colours)), hex(original.palette.subarray(0, 3 * colours)));
      const expect = { x: 0, y: 0, transparent: -1, comment: '', defaultPalette: false, doubled: false, ...row.expect };
      for (const [field, value] of Object.entries(expect)) assert.deepEqual(back[field], value, field);
      if (row.commentBytes !== undefined) assert.equal(hex(back.commentBytes), row.commentBytes);
      if (row.tag !== undefined) assert.equal(hex(back.tag), row.tag);
    });
  }

  test('renumbered colours show the same colour in every pixel', () => {
    const picture = patternPicture(64, 48, 8, 9);
    const back = decode(encode(picture, { renumber: true }), { format: 'rgba8' });
    let wrong = -1;
    for (let i = 0; i < picture.pixels.length && wrong < 0; ++i) {
      const index = picture.pixels[i];
      for (let k = 0; k < 3; ++k) if (back.pixels[4 * i + k] !== picture.palette[3 * index + k]) wrong = i;
    }
    assert.equal(wrong, -1);
  });

  test('the options given are the file written, and the input is left as it was', () => {
    const picture = patternPicture(40, 30, 4, 11);
    const before = hex(picture.pixels);
    const plain = encode(picture);
    const positioned = encode(picture, { x: 1, y: 2 });
    assert.notEqual(hex(plain), hex(positioned));
    assert.equal(hex(encode(picture)), hex(plain), 'the same picture gives the same file');
    assert.equal(hex(picture.pixels), before);
  });
});

const base = patternPicture(16, 8, 4);
const refusals = [
  { name: 'width 1', picture: patternPicture(1, 4, 4), status: 'ENCODE_REFUSED', reason: '2 to 4096' },
  { name: 'width 4097', picture: patternPicture(4097, 1, 4), status: 'ENCODE_REFUSED', reason: '2 to 4096' },
  { name: 'height 0', picture: { ...base, height: 0 }, status: 'ENCODE_REFUSED', reason: '1 to 32767' },
  { name: 'height 32768', picture: patternPicture(2, 32768, 4), status: 'ENCODE_REFUSED', reason: '1 to 32767' },
  { name: 'planes 5', picture: { ...base, planes: 5 }, status: 'ENCODE_REFUSED', reason: 'plane count' },
  { name: 'an index past 16 colours', picture: { ...base, pixels: base.pixels.map((v, i) => (i === 9 ? 16 : v)) }, status: 'ENCODE_REFUSED', reason: 'colour index 16' },
  { name: 'a transparent colour past the colours', picture: base, options: { transparent: 16 }, status: 'ENCODE_REFUSED', reason: 'transparent colour 16' },
  { name: 'a transparent value below -1', picture: base, options: { transparent: -2 }, status: 'INVALID_ARGUMENT', reason: 'transparent' },
  { name: 'effort 3', picture: base, options: { effort: 3 }, status: 'INVALID_ARGUMENT', reason: 'effort' },
  { name: 'effort -1', picture: base, options: { effort: -1 }, status: 'INVALID_ARGUMENT', reason: 'effort' },
  { name: 'x past 32767', picture: base, options: { x: 32768 }, status: 'INVALID_ARGUMENT', reason: 'x must be' },
  { name: 'y below -32768', picture: base, options: { y: -32769 }, status: 'INVALID_ARGUMENT', reason: 'y must be' },
  { name: 'an aspect value past a byte', picture: base, options: { aspect: [256, 1] }, status: 'INVALID_ARGUMENT', reason: 'aspect' },
  { name: 'halving rows that differ', picture: patternPicture(16, 8, 4), options: { halve: true }, status: 'ENCODE_REFUSED', reason: 'cannot be halved' },
  { name: 'halving an odd height', picture: doubledRows(patternPicture(16, 9, 4)), options: { halve: true }, status: 'ENCODE_REFUSED', reason: '' },
  { name: 'a comment Shift-JIS cannot hold', picture: base, options: { comment: 'smile 😀' }, status: 'ENCODE_REFUSED', reason: 'U+1F600' },
  { name: 'a comment as text and as bytes', picture: base, options: { comment: 'a', commentBytes: Uint8Array.of(0x41) }, status: 'INVALID_ARGUMENT', reason: 'not both' },
  { name: 'a comment with a zero byte', picture: base, options: { commentBytes: Uint8Array.of(0x41, 0, 0x42) }, status: 'ENCODE_REFUSED', reason: 'zero byte' },
  { name: 'the default palette with other colours', picture: base, options: { defaultPalette: true }, status: 'ENCODE_REFUSED', reason: '' },
  { name: 'a three-character tag', picture: base, options: { tag: 'ABC' }, status: 'INVALID_ARGUMENT', reason: 'tag' },
  { name: 'a tag past U+00FF', picture: base, options: { tag: 'ABCあ' }, status: 'INVALID_ARGUMENT', reason: 'tag' },
  { name: 'pixels one short of the picture', picture: { ...base, pixels: base.pixels.subarray(1) }, status: 'BUFFER_TOO_SMALL', reason: 'fewer than' },
  { name: 'a stride past the pixels', picture: { ...base, stride: 17 }, status: 'BUFFER_TOO_SMALL', reason: 'fewer than' },
  { name: 'a stride shorter than a row', picture: { ...base, stride: 15 }, status: 'INVALID_ARGUMENT', reason: 'stride' },
  { name: 'a palette one byte short', picture: { ...base, palette: base.palette.subarray(1) }, status: 'BUFFER_TOO_SMALL', reason: 'palette' },
  { name: 'a width that is not a whole number', picture: { ...base, width: 16.5 }, status: 'INVALID_ARGUMENT', reason: 'width' },
];

describe('refused encodes', () => {
  for (const row of refusals) {
    test(row.name, () => {
      assert.throws(() => encode(row.picture, row.options), (error) => {
        assert.ok(error instanceof MirelbokError, String(error));
        assert.equal(error.code, row.status);
        assert.equal(error.status, mirelbok.MirelbokStatus[row.status]);
        assert.ok(error.message.includes(row.reason), `"${error.message}" gives the reason "${row.reason}"`);
        assert.ok(error.message.length > 0);
        return true;
      });
    });
  }

  test('pixels and palettes of the wrong type', () => {
    assert.throws(() => encode({ ...base, pixels: Array.from(base.pixels) }), TypeError);
    assert.throws(() => encode({ ...base, palette: 'red' }), TypeError);
    assert.throws(() => encode(null), TypeError);
    assert.throws(() => encode(base, { comment: 42 }), TypeError);
  });

  test('an encode goes on working after refusals', () => {
    assert.throws(() => encode(patternPicture(1, 4, 4)), MirelbokError);
    const picture = patternPicture(20, 10, 8, 3);
    assert.equal(firstDifferentRow(decode(encode(picture)).pixels, picture.pixels, 20), -1);
  });
});
