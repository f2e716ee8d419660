// The page's zip writer (fflate's streaming Zip with stored entries, as the
// Worker calls it) past 4 GiB: an extraction whose members add up to more
// than 4 GiB gets ZIP64 records. No member's bytes are made: each member is
// one chunk that has a length and nothing else, and its entry is given its
// CRC, so only the declared sizes and offsets cross 4 GiB. The test reads
// the zip's end back as an unzipper would and finds, at every offset the
// central directory declares, the local header the writer wrote there.
//   node --test web/tests/zip64.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Zip, ZipPassThrough } from 'fflate';

const kLargestMember = 2 ** 31 - 1;  // an entry's decoded size is at most this
const k4GiB = 2 ** 32;

// A stored entry whose bytes are declared, not held: the CRC is given.
class Declared extends ZipPassThrough {
  constructor(name, crc) {
    super(name);
    this.givenCrc = crc;
  }
  push(chunk, final) {
    this.size += chunk.length;
    if (final) this.crc = this.givenCrc;
    this.process(chunk, final);
  }
}

// The zip of an extraction as the Worker writes it: the members, then the
// index file, each under folder/. Chunks are {at, bytes} (bytes written by
// the writer) or {at, length} (a member's declared bytes).
function zipExtraction(folder, members, indexBytes) {
  const chunks = [];
  let at = 0;
  const zip = new Zip((err, chunk) => {
    if (err) throw err;
    chunks.push(chunk instanceof Uint8Array ? { at, bytes: chunk } : { at, length: chunk.length });
    at += chunk.length;
  });
  for (const { name, size, crc } of members) {
    const entry = new Declared(folder + '/' + name, crc);
    zip.add(entry);
    entry.push({ length: size }, true);
  }
  const index = new ZipPassThrough(folder + '/' + folder + '.ls11');
  zip.add(index);
  index.push(indexBytes, true);
  zip.end();
  return { chunks, size: at };
}

// Reads n bytes at offset of the zip: they must lie in one chunk the writer
// wrote (a declared member's bytes are not there to read).
function reader(chunks) {
  return (offset, n) => {
    const c = chunks.find((k) => k.bytes && offset >= k.at && offset + n <= k.at + k.bytes.length);
    assert.ok(c, `no written bytes at ${offset} (+${n})`);
    const b = Buffer.from(c.bytes.buffer, c.bytes.byteOffset, c.bytes.length).subarray(offset - c.at, offset - c.at + n);
    return { u16: (i) => b.readUInt16LE(i), u32: (i) => b.readUInt32LE(i), u64: (i) => Number(b.readBigUInt64LE(i)), b };
  };
}

test('an extraction past 4 GiB is zipped with ZIP64 records that hold', () => {
  const members = [0, 1, 2].map((i) => ({ name: `DATA.00${i}`, size: kLargestMember, crc: 0x1234567 * (i + 1) }));
  const indexBytes = Buffer.from('DATA.nb6\r\nDATA.000\r\nDATA.001\r\nDATA.002\r\n');
  const { chunks, size } = zipExtraction('DATA', members, indexBytes);
  const read = reader(chunks);
  assert.ok(size > k4GiB);

  // The end of central directory points on to the ZIP64 one.
  const eocd = read(size - 22, 22);
  assert.equal(eocd.u32(0), 0x06054b50);
  assert.equal(eocd.u16(10), 0xffff);
  assert.equal(eocd.u32(16), 0xffffffff);
  const locator = read(size - 42, 20);
  assert.equal(locator.u32(0), 0x07064b50);
  assert.equal(locator.u32(16), 1);
  const z64 = read(locator.u64(8), 56);
  assert.equal(z64.u32(0), 0x06064b50);
  assert.equal(z64.u64(4), 44);
  const count = z64.u64(24), cdSize = z64.u64(40), cdAt = z64.u64(48);
  assert.equal(count, members.length + 1);
  assert.equal(cdAt + cdSize, locator.u64(8));
  assert.ok(cdAt > k4GiB);

  // Every entry: its sizes, and its local header and data descriptor where
  // it says they are.
  const want = [...members, { name: 'DATA.ls11', size: indexBytes.length }];
  let at = cdAt;
  let expectedOffset = 0;
  for (const w of want) {
    const fixed = read(at, 46);
    assert.equal(fixed.u32(0), 0x02014b50);
    const nameLength = fixed.u16(28), extraLength = fixed.u16(30), commentLength = fixed.u16(32);
    const entry = read(at, 46 + nameLength + extraLength);
    const name = entry.b.subarray(46, 46 + nameLength).toString();
    assert.equal(name, 'DATA/' + w.name);
    // The fields set to 0xFFFFFFFF are in the ZIP64 extra field, in order.
    const z64Fields = [];
    for (let e = 46 + nameLength; e < 46 + nameLength + extraLength; e += 4 + entry.u16(e + 2))
      if (entry.u16(e) === 1) for (let f = 0; f < entry.u16(e + 2); f += 8) z64Fields.push(entry.u64(e + 4 + f));
    const field = (value) => (value === 0xffffffff ? z64Fields.shift() : value);
    const stored = field(entry.u32(24)), compressed = field(entry.u32(20)), offset = field(entry.u32(42));
    assert.equal(z64Fields.length, 0, w.name);
    assert.equal(stored, w.size, w.name);
    assert.equal(compressed, w.size, w.name);
    assert.equal(offset, expectedOffset, w.name);
    if (w.crc !== undefined) assert.equal(entry.u32(16), w.crc);

    const local = read(offset, 30);
    assert.equal(local.u32(0), 0x04034b50, w.name);
    const localName = read(offset + 30, local.u16(26)).b.toString();
    assert.equal(localName, name);
    const dataAt = offset + 30 + local.u16(26) + local.u16(28);
    const descriptor = read(dataAt + w.size, 16);
    assert.equal(descriptor.u32(0), 0x08074b50, w.name);
    assert.equal(descriptor.u32(8), w.size, w.name);
    assert.equal(descriptor.u32(12), w.size, w.name);
    if (w.crc === undefined) assert.deepEqual(read(dataAt, w.size).b, indexBytes);

    expectedOffset = dataAt + w.size + 16;
    at += 46 + nameLength + extraLength + commentLength;
  }
  assert.equal(at, cdAt + cdSize);
  assert.equal(expectedOffset, cdAt);
  // The last member and the index file start past 4 GiB.
  assert.ok(expectedOffset - 16 - indexBytes.length > k4GiB);
});
