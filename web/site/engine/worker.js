// The engine's worker: libmdtprs (mdtprs-wasm.js) over one archive at a
// time, read by File.slice a block at a time. Requests come as
// {id, op, args}; each ends in {id, done: result} or {id, failed: error},
// with {id, kind, ...} messages before it for what it streams (data,
// progress, oddities, notices). A classic worker: the emcc output is a
// script, not a module.
'use strict';
importScripts('mdtprs-wasm.js');

let M = null;            // the module
let archive = null;      // the File open
const reader = new FileReaderSync();
let current = 0;         // the request running
let progressAt = 0;

const PROGRESS_EVERY_MS = 50;
const ODDITY_BATCH = 4096;

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

function heap() {
  return M ? M.HEAPU8.length : 0;
}

function text(ptr, len) {
  return new TextDecoder().decode(M.HEAPU8.subarray(ptr, ptr + len));
}

function json(ptr) {
  return JSON.parse(M.UTF8ToString(ptr));
}

// The members as listed, in typed arrays that grow by doubling; handed to
// the page whole (transferred) once the listing ends.
function memberStore() {
  return {
    count: 0, cap: 0, poolUsed: 0,
    offset: new Float64Array(0), packed: new Int32Array(0), size: new Int32Array(0),
    index: new Uint32Array(0), flags: new Uint8Array(0), start: new Float64Array(0),
    nameLen: new Uint32Array(0), listedLen: new Uint32Array(0), pool: new Uint8Array(0),
  };
}

function grown(a, cap) {
  const b = new a.constructor(cap);
  b.set(a.subarray(0, Math.min(a.length, cap)));
  return b;
}

let store = null;
let oddities = [];

function flushOddities() {
  if (oddities.length > 0) {
    post({id: current, kind: 'oddities', oddities});
    oddities = [];
  }
}

const web = {
  readBlock(offset, buf, len) {
    if (!archive) return -1;
    const end = Math.min(offset + len, archive.size);
    if (offset >= end) return 0;
    try {
      const got = new Uint8Array(reader.readAsArrayBuffer(archive.slice(offset, end)));
      M.HEAPU8.set(got, buf);
      return got.length;
    } catch (e) {
      return -1;
    }
  },
  memberBatch(records, count, names, namesLen) {
    const s = store;
    if (s.count + count > s.cap) {
      let cap = Math.max(s.cap * 2, 4096);
      while (cap < s.count + count) cap *= 2;
      for (const k of ['offset', 'packed', 'size', 'index', 'flags', 'start', 'nameLen', 'listedLen']) {
        s[k] = grown(s[k], cap);
      }
      s.cap = cap;
    }
    if (s.poolUsed + namesLen > s.pool.length) {
      let cap = Math.max(s.pool.length * 2, 65536);
      while (cap < s.poolUsed + namesLen) cap *= 2;
      s.pool = grown(s.pool, cap);
    }
    s.pool.set(M.HEAPU8.subarray(names, names + namesLen), s.poolUsed);
    const view = new DataView(M.HEAPU8.buffer, records, count * 32);
    let at = s.poolUsed;
    for (let i = 0; i < count; ++i) {
      const r = i * 32;
      const n = s.count + i;
      s.offset[n] = view.getFloat64(r, true);
      s.packed[n] = view.getInt32(r + 8, true);
      s.size[n] = view.getInt32(r + 12, true);
      s.index[n] = view.getUint32(r + 16, true);
      s.flags[n] = view.getUint32(r + 20, true);
      const nameLen = view.getUint32(r + 24, true);
      const listedLen = view.getUint32(r + 28, true);
      s.start[n] = at;
      s.nameLen[n] = nameLen;
      s.listedLen[n] = listedLen;
      at += nameLen + listedLen;
    }
    s.poolUsed = at;
    s.count += count;
  },
  data(ptr, len) {
    const piece = M.HEAPU8.slice(ptr, ptr + len);
    post({id: current, kind: 'data', data: piece}, [piece.buffer]);
    return 1;
  },
  progress(done, total) {
    const now = performance.now();
    if (now - progressAt < PROGRESS_EVERY_MS && done < total) return;
    progressAt = now;
    post({id: current, kind: 'progress', done, total});
  },
  oddity(ptr, len) {
    oddities.push(JSON.parse(text(ptr, len)));
    if (oddities.length >= ODDITY_BATCH) flushOddities();
  },
  packNotice(ptr, len) {
    post({id: current, kind: 'notice', notice: JSON.parse(text(ptr, len))});
  },
};

const ops = {
  async start() {
    M = await createMdtprsModule({web, print() {}, printErr() {}});
    return {version: M.UTF8ToString(M._web_version())};
  },
  open({file, format}) {
    archive = file;
    const hint = format === 'mdt' ? 1 : format === 'prs' ? 2 : 0;
    const name = file.name || '';
    const len = M.lengthBytesUTF8(name) + 1;
    const p = M._malloc(len);
    M.stringToUTF8(name, p, len);
    const r = json(M._web_open(file.size, p, hint));
    M._free(p);
    return r;
  },
  members() {
    store = memberStore();
    const status = M._web_list();
    const s = store;
    store = null;
    const error = status === 0 ? null : json(M._web_error(0));
    const keys = ['offset', 'packed', 'size', 'index', 'flags', 'start', 'nameLen', 'listedLen'];
    const out = {status, error, count: s.count};
    const transfer = [];
    for (const k of keys) {
      out[k] = s[k].slice(0, s.count);
      transfer.push(out[k].buffer);
    }
    out.pool = s.pool.slice(0, s.poolUsed);
    transfer.push(out.pool.buffer);
    return {result: out, transfer};
  },
  read({index, limit}) {
    return json(M._web_read(index, limit === Infinity || limit == null ? -1 : limit));
  },
  test() {
    oddities = [];
    progressAt = 0;
    const r = json(M._web_test());
    flushOddities();
    return r;
  },
};

self.onmessage = async (event) => {
  const {id, op, args} = event.data;
  current = id;
  try {
    let r = await ops[op](args || {});
    let transfer = [];
    if (r && r.transfer) {
      transfer = r.transfer;
      r = r.result;
    }
    post({id, done: r, heap: heap()}, transfer);
  } catch (e) {
    // A wasm abort (past the heap's bound, say) leaves the module unusable:
    // the page starts another worker.
    post({id, failed: {code: 'engine', text: String(e && e.message || e), fatal: true}, heap: heap()});
  }
};
