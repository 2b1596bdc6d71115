// The web module's failures: each status the library gives for a header, with its sentence and
// the native library's verdict; the limits on each side; wrong JavaScript types; and hostile
// bytes, after which the module still decodes the next file right.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { conformanceCases, firstDifferentRow, mirelbok, nativeReading, patternPicture } from './helpers.mjs';

const { probe, decode, encode, MirelbokError, MirelbokStatus, statusString, memoryBytes } = mirelbok;

function throwsStatus(call, code) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof MirelbokError, String(error));
    assert.ok(error instanceof Error);
    assert.equal(error.name, 'MirelbokError');
    assert.equal(error.code, code);
    assert.equal(error.status, MirelbokStatus[code]);
    assert.equal(error.message, statusString(error.status));
    return true;
  });
}

// The native library's verdict on bytes made in the test.
function nativeOf(bytes) {
  const folder = mkdtempSync(join(tmpdir(), 'mw-'));
  try {
    writeFileSync(join(folder, 'f.pi'), bytes);
    return nativeReading(join(folder, 'f.pi'), ['all'])[0];
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

describe('header statuses', () => {
  const ascii = (text) => new TextEncoder().encode(text);
  const rows = [
    { name: 'no bytes', bytes: new Uint8Array(0), code: 'TRUNCATED' },
    { name: 'one byte', bytes: ascii('P'), code: 'TRUNCATED' },
    { name: 'the magic alone', bytes: ascii('Pi'), code: 'TRUNCATED' },
    { name: 'another magic', bytes: ascii('PI\x1a\x00\x00\x00\x00\x04'), code: 'NOT_PI' },
    { name: 'text', bytes: ascii('hello, world'), code: 'NOT_PI' },
  ];
  for (const row of rows) {
    test(row.name, () => {
      throwsStatus(() => probe(row.bytes), row.code);
      throwsStatus(() => decode(row.bytes), row.code);
      assert.equal(nativeOf(row.bytes).probeStatus, MirelbokStatus[row.code]);
    });
  }

  test('every cut inside a header is the native library\'s status', () => {
    const c = conformanceCases().find((k) => k.name.startsWith('064_'));
    const header = probe(c.bytes).headerSize;
    const cuts = Array.from({ length: header + 1 }, (_, i) => i);
    for (const reading of nativeReading(c.path, cuts)) {
      const part = c.bytes.subarray(0, reading.cut);
      if (reading.probeStatus === 0) {
        assert.equal(reading.cut, header, 'only the whole header probes');
        assert.equal(probe(part).headerSize, header);
      } else {
        assert.throws(() => probe(part), (e) => e instanceof MirelbokError && e.status === reading.probeStatus,
          `cut to ${reading.cut}`);
      }
    }
  });

  test('the longest comment a header holds, and one byte more', () => {
    const picture = patternPicture(8, 4, 4);
    // The encoder refuses a comment one byte too long: the longest it takes is the limit.
    let low = 1;
    let high = 50000;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      try {
        encode(picture, { commentBytes: new Uint8Array(middle).fill(0x41) });
        low = middle;
      } catch (error) {
        assert.equal(error.code, 'ENCODE_REFUSED');
        high = middle - 1;
      }
    }
    const longest = encode(picture, { commentBytes: new Uint8Array(low).fill(0x41) });
    const info = probe(longest);
    assert.equal(info.commentBytes.length, low + 1, 'the comment and its end mark');
    assert.equal(firstDifferentRow(decode(longest).pixels, picture.pixels, 8), -1);
    assert.equal(nativeOf(longest).probeStatus, 0);
    // The same file with one more comment byte.
    const longer = new Uint8Array(longest.length + 1);
    longer.set(longest.subarray(0, 2));
    longer[2] = 0x41;
    longer.set(longest.subarray(2), 3);
    throwsStatus(() => probe(longer), 'HEADER_TOO_LONG');
    assert.equal(nativeOf(longer).probeStatus, MirelbokStatus.HEADER_TOO_LONG);
  });
});

describe('pixel limits', () => {
  const picture = patternPicture(40, 25, 4);
  const file = encode(picture);
  test('maxPixels at the picture\'s size, and one below', () => {
    assert.equal(decode(file, { maxPixels: 1000 }).complete, true);
    throwsStatus(() => decode(file, { maxPixels: 999 }), 'TOO_MANY_PIXELS');
    assert.equal(decode(file, { maxPixels: 0 }).complete, true, '0 is no limit of the caller\'s');
  });

  // A header that claims the largest picture, with the pixels of two rows behind it.
  function claimingLargest() {
    const small = encode(patternPicture(4096, 2, 4, 5));
    const info = probe(small);
    // Width and height are the last numbers before the palette, two bytes each, high first.
    const at = info.headerSize - 48 - 4;
    assert.deepEqual([small[at] << 8 | small[at + 1], small[at + 2] << 8 | small[at + 3]], [4096, 2]);
    const large = small.slice();
    large[at + 2] = 0x7f;
    large[at + 3] = 0xff;
    return large;
  }

  test('a header claiming 4096 x 32767 under a limit is refused before memory is taken', () => {
    const large = claimingLargest();
    assert.equal(probe(large).height, 32767);
    const memory = memoryBytes();
    throwsStatus(() => decode(large, { maxPixels: 4096 * 4096 }), 'TOO_MANY_PIXELS');
    assert.equal(memoryBytes(), memory);
  });

  test('a header claiming 4096 x 32767 without a limit decodes cut off', () => {
    const large = claimingLargest();
    const picture = decode(large);
    assert.equal(picture.pixels.length, 4096 * 32767);
    assert.equal(picture.complete, false);
    const native = nativeOf(large);
    assert.deepEqual([picture.rows, picture.storedRows], [native.rows, native.storedRows]);
    assert.ok(picture.rows >= 2 && picture.rows < 16, `${picture.rows} rows`);
    assert.ok(picture.pixels.subarray(4096 * picture.rows).every((v) => v === 0));
  });
});

describe('arguments', () => {
  const file = encode(patternPicture(16, 8, 4));
  test('bytes as an ArrayBuffer or any view read the same', () => {
    const copy = file.slice();
    const expected = decode(file).pixels;
    const padded = new Uint8Array(file.length + 8);
    padded.set(file, 5);
    for (const bytes of [copy.buffer, new DataView(copy.buffer), Buffer.from(copy), padded.subarray(5, 5 + file.length)]) {
      assert.equal(firstDifferentRow(decode(bytes).pixels, expected, 16), -1);
    }
  });
  test('options left out, null or empty are the defaults', () => {
    const expected = decode(file).pixels;
    for (const options of [undefined, null, {}]) {
      assert.equal(firstDifferentRow(decode(file, options).pixels, expected, 16), -1);
      assert.equal(decode(encode(patternPicture(16, 8, 4), options)).width, 16);
    }
  });
  test('a format that does not exist', () => {
    throwsStatusLoose(() => decode(file, { format: 'rgb8' }), 'INVALID_ARGUMENT', 'rgb8');
    throwsStatusLoose(() => decode(file, { maxPixels: -1 }), 'INVALID_ARGUMENT', 'maxPixels');
  });
  test('what is not bytes', () => {
    for (const value of ['Pi', null, undefined, [0x50, 0x69], 42]) {
      assert.throws(() => probe(value), TypeError);
      assert.throws(() => decode(value), TypeError);
    }
  });
});

// An error of the right status whose message names the argument.
function throwsStatusLoose(call, code, named) {
  assert.throws(call, (error) => error instanceof MirelbokError && error.code === code && error.message.includes(named));
}

describe('hostile bytes', () => {
  const cases = conformanceCases();
  const good = cases.find((c) => c.name.startsWith('002_'));
  test('changed and cut bytes give a status or a picture, and the next file decodes right', () => {
    let state = 12345;
    const random = (n) => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) >>> 8) % n;
    const statuses = new Set();
    for (let i = 0; i < 600; ++i) {
      const source = cases[random(cases.length)].bytes;
      if (source.length === 0) continue;
      const bytes = source.slice(0, 1 + random(source.length));
      for (let k = 1 + random(8); k > 0; --k) bytes[random(bytes.length)] = random(256);
      try {
        const picture = decode(bytes);
        assert.ok(picture.rows <= picture.height);
        assert.equal(picture.pixels.length, picture.width * picture.height);
        statuses.add(picture.complete ? 'complete' : 'cut off');
      } catch (error) {
        if (!(error instanceof MirelbokError)) throw error;
        statuses.add(error.code);
      }
      if (i % 50 === 0) assert.equal(firstDifferentRow(decode(good.bytes).pixels, good.raw, good.expected.width), -1);
    }
    assert.ok(statuses.has('complete') && statuses.has('cut off') && statuses.size > 3, [...statuses].join(', '));
    assert.equal(firstDifferentRow(decode(good.bytes).pixels, good.raw, good.expected.width), -1);
  });
});
