// The engine's WebAssembly build on Node, no browser: an archive of each
// format created in the module's own file system, opened through the read
// callback, its members listed and read back byte for byte.
'use strict';
const assert = require('node:assert');
const createModule = require(require('node:path').resolve(process.argv[2]));

async function main() {
  let bytes = null;
  let records = [];
  let pieces = [];
  const web = {
    readBlock(offset, buf, len) {
      const end = Math.min(offset + len, bytes.length);
      if (offset >= end) return 0;
      M.HEAPU8.set(bytes.subarray(offset, end), buf);
      return end - offset;
    },
    memberBatch(ptr, count, names, namesLen) {
      const view = new DataView(M.HEAPU8.buffer, ptr, count * 32);
      let at = names;
      for (let i = 0; i < count; ++i) {
        const nameLen = view.getUint32(i * 32 + 24, true);
        const listedLen = view.getUint32(i * 32 + 28, true);
        records.push({size: view.getInt32(i * 32 + 12, true), index: view.getUint32(i * 32 + 16, true),
          name: Buffer.from(M.HEAPU8.slice(at, at + nameLen)).toString('latin1')});
        at += nameLen + listedLen;
      }
    },
    data(ptr, len, wakeUp) { pieces.push(Buffer.from(M.HEAPU8.slice(ptr, ptr + len))); wakeUp(1); },
    progress() {},
    oddity() {},
    packNotice() {},
  };
  const M = await createModule({web, print() {}, printErr() {}});
  const call = (fn, text, ...rest) => {
    const len = M.lengthBytesUTF8(text) + 1;
    const p = M._malloc(len);
    M.stringToUTF8(text, p, len);
    const r = JSON.parse(M.UTF8ToString(fn(p, ...rest)));
    M._free(p);
    return r;
  };
  M.FS.mkdir('/in');
  const files = {'A.TXT': Buffer.from('hello\n'), 'RUNS.BIN': Buffer.alloc(70000, 7), 'EMPTY': Buffer.alloc(0)};
  for (const [name, data] of Object.entries(files)) M.FS.writeFile(`/in/${name}`, data);
  M.FS.chdir('/in');
  assert.strictEqual(M.UTF8ToString(M._web_version()), '1.0.0');
  for (const format of ['mdt', 'prs']) {
    const made = call(M._web_pack, JSON.stringify({format, archive: `/a.${format}`, files: Object.keys(files)}), 0);
    assert.strictEqual(made.status, 0, JSON.stringify(made));
    // The archive's mode is the packers' (the umask's): the test reads it all the same.
    M.FS.chmod(`/a.${format}`, 0o644);
    bytes = M.FS.readFile(`/a.${format}`);
    const opened = call((p) => M._web_open(bytes.length, p, 0), `a.${format}`);
    assert.strictEqual(opened.format, format, JSON.stringify(opened));
    assert.strictEqual(opened.members, 3);
    records = [];
    assert.strictEqual(M._web_list(), 0);
    assert.deepStrictEqual(records.map((r) => r.name), Object.keys(files));
    for (const r of records) {
      pieces = [];
      const got = JSON.parse(M.UTF8ToString(M._web_read(r.index, -1)));
      assert.strictEqual(got.status, 0, JSON.stringify(got));
      assert.ok(Buffer.concat(pieces).equals(files[r.name]), `${format} ${r.name}`);
    }
    const tested = JSON.parse(M.UTF8ToString(M._web_test(1000)));
    assert.strictEqual(tested.ok, true, JSON.stringify(tested));
    console.log(`ok ${format}: created, opened, listed, read back, tested`);
  }
}

main().catch((e) => { console.error(e && e.errno !== undefined ? `file system error ${e.errno}` : e, e && e.stack); process.exit(1); });
