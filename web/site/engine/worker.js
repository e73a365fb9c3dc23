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
const SMALL_BLOCK = 1 << 20;
const SMALL_BLOCKS = 4;
const AHEAD = 16 << 20;

// A File read as the library asks, by slices that cost what they cost in
// a browser: each FileReaderSync call some tens of microseconds, and
// throughput by the slice's size (245 MB in 1 MiB slices: 1.3 to 2.4 s; in
// 16 MiB ones: 0.5 s). Small reads (a survey's 16 KiB, a name read again)
// come from the last few 1 MiB blocks; large ones (a walk's 1 MiB blocks)
// from a window of 16 MiB read ahead. All of it JS memory, not the heap.
function fileReader(file) {
  let blocks = new Map();  // block number -> bytes, the last used last
  let window = null;       // {start, bytes}
  const slice = (start, end) => {
    sliced += end - start;
    return new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
  };
  const block = (n) => {
    let b = blocks.get(n);
    if (b) {
      blocks.delete(n);
    } else {
      const start = n * SMALL_BLOCK;
      b = slice(start, Math.min(start + SMALL_BLOCK, file.size));
      if (blocks.size >= SMALL_BLOCKS) blocks.delete(blocks.keys().next().value);
    }
    blocks.set(n, b);
    return b;
  };
  // Up to into.length bytes at `offset` into `into`; the bytes given.
  // read.ahead: how far a large read reads ahead.
  const read = function (into, offset) {
    const end = Math.min(offset + into.length, file.size);
    if (offset >= end) return 0;
    if (end - offset >= SMALL_BLOCK) {
      if (!window || offset < window.start || end > window.start + window.bytes.length) {
        window = {start: offset, bytes: slice(offset, Math.min(file.size, offset + Math.max(read.ahead, end - offset)))};
      }
      const from = offset - window.start;
      into.set(window.bytes.subarray(from, from + (end - offset)));
      return end - offset;
    }
    let at = offset;
    while (at < end) {
      const b = block(Math.floor(at / SMALL_BLOCK));
      const from = at % SMALL_BLOCK;
      const n = Math.min(end - at, b.length - from);
      if (n <= 0) break;
      into.set(b.subarray(from, from + n), at - offset);
      at += n;
    }
    return at - offset;
  };
  read.ahead = AHEAD;
  return read;
}

let readArchive = null;
let sliced = 0;  // bytes read from Files by the request running

const ODDITY_BATCH = 4096;

// Pieces of a read the page may hold untaken (each at most the library's
// block): the read waits past them.
const IN_FLIGHT = 4;
let inFlight = 0;
let waiting = null;

function taken() {
  inFlight -= 1;
  if (waiting && inFlight < IN_FLIGHT) {
    const w = waiting;
    waiting = null;
    w(1);
  }
}

// Strings as UTF-8, each ended by a zero byte.
function encodeNul(strings) {
  const parts = strings.map((t) => new TextEncoder().encode(t));
  const out = new Uint8Array(parts.reduce((a, b) => a + b.length + 1, 0));
  let at = 0;
  for (const b of parts) { out.set(b, at); at += b.length + 1; }
  return out;
}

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

// The members as listed, in typed arrays that grow by doubling (25 bytes a
// member and its name's bytes); handed to the page whole (transferred) once
// the listing ends. MDT's index is the member's place (no array of its own
// unless some member says otherwise). Past MEMBERS_KEPT members the rest
// are counted, not kept: 64 M empty members of 2 GiB of zeros would take
// gigabytes of the page's memory.
const MEMBERS_KEPT = 16 << 20;
const FIELDS = {offset: Float64Array, packed: Int32Array, size: Int32Array, flags: Uint8Array,
  start: Uint32Array, nameLen: Uint16Array, listedLen: Uint16Array};

function memberStore() {
  const s = {count: 0, total: 0, cap: 0, poolUsed: 0, pool: new Uint8Array(0), index: null};
  for (const [k, T] of Object.entries(FIELDS)) s[k] = new T(0);
  return s;
}

function grown(a, cap) {
  const b = new a.constructor(cap);
  b.set(a.subarray(0, Math.min(a.length, cap)));
  return b;
}

let store = null;
let notices = [];

function flushNotices() {
  if (notices.length > 0) {
    post({id: current, kind: 'notices', notices});
    notices = [];
  }
}
let oddities = [];

function flushOddities() {
  if (oddities.length > 0) {
    post({id: current, kind: 'oddities', oddities});
    oddities = [];
  }
}

const web = {
  readBlock(offset, buf, len) {
    if (!readArchive) return -1;
    try {
      return readArchive(M.HEAPU8.subarray(buf, buf + len), offset);
    } catch (e) {
      return -1;
    }
  },
  memberBatch(records, given, names, namesLen) {
    const s = store;
    s.total += given;
    const count = Math.min(given, MEMBERS_KEPT - s.count);
    if (count <= 0) return;
    if (s.count + count > s.cap) {
      let cap = Math.max(s.cap * 2, 4096);
      while (cap < s.count + count) cap *= 2;
      cap = Math.min(cap, MEMBERS_KEPT);
      for (const k of Object.keys(FIELDS)) s[k] = grown(s[k], cap);
      if (s.index) s.index = grown(s.index, cap);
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
      const index = view.getUint32(r + 16, true);
      if (index !== n && !s.index) {
        s.index = new Uint32Array(s.cap);
        for (let k = 0; k < n; ++k) s.index[k] = k;
      }
      if (s.index) s.index[n] = index;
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
  // A piece to the page; the read goes on at once while fewer than
  // IN_FLIGHT pieces wait there to be taken, else once one is.
  data(ptr, len, wakeUp) {
    const piece = M.HEAPU8.slice(ptr, ptr + len);
    post({id: current, kind: 'data', data: piece}, [piece.buffer]);
    inFlight += 1;
    if (inFlight < IN_FLIGHT) wakeUp(1);
    else waiting = wakeUp;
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
    notices.push(JSON.parse(text(ptr, len)));
    if (notices.length >= ODDITY_BATCH) flushNotices();
  },
};

// --- create and rebuild: the inputs mounted read-only (WORKERFS, read by
// slices as the library asks), the archive written to /out, whose files
// live outside the heap: in the origin-private file system through a sync
// access handle where the browser has one, else in pages of JS memory ---

const PAGE = 1 << 20;

function pageBacking() {
  const pages = [];
  let size = 0;
  return {
    where: 'memory',
    get size() { return size; },
    write(bytes, at) {
      let done = 0;
      while (done < bytes.length) {
        const p = Math.floor((at + done) / PAGE);
        const o = (at + done) % PAGE;
        const n = Math.min(PAGE - o, bytes.length - done);
        if (!pages[p]) pages[p] = new Uint8Array(PAGE);
        pages[p].set(bytes.subarray(done, done + n), o);
        done += n;
      }
      size = Math.max(size, at + bytes.length);
      return bytes.length;
    },
    read(into, at) {
      const n = Math.max(0, Math.min(into.length, size - at));
      let done = 0;
      while (done < n) {
        const p = Math.floor((at + done) / PAGE);
        const o = (at + done) % PAGE;
        const k = Math.min(PAGE - o, n - done);
        if (pages[p]) into.set(pages[p].subarray(o, o + k), done); else into.fill(0, done, done + k);
        done += k;
      }
      return n;
    },
    truncate(n) {
      size = n;
      pages.length = Math.ceil(n / PAGE);
      const last = pages[pages.length - 1];
      if (last && n % PAGE) last.fill(0, n % PAGE);
    },
    async file(name) {
      const parts = pages.map((pg, i) => pg ? pg.subarray(0, Math.min(PAGE, size - i * PAGE)) : new Uint8Array(Math.min(PAGE, size - i * PAGE)));
      return new File(parts, name);
    },
    release() { pages.length = 0; size = 0; },
  };
}

function opfsBacking(fileHandle, access) {
  return {
    where: 'opfs',
    get size() { return access.getSize(); },
    write(bytes, at) { return access.write(bytes, {at}); },
    read(into, at) { return access.read(into, {at}); },
    truncate(n) { access.truncate(n); },
    async file(name) {
      access.flush();
      access.close();
      const f = await fileHandle.getFile();
      return new File([f], name);
    },
    release() { try { access.truncate(0); access.close(); } catch (e) { /* closed */ } },
  };
}

let spare = null;   // the backing the next file made in /out takes

function outNodeOps(base) {
  return Object.assign({}, base, {
    getattr(node) {
      const a = base.getattr(node);
      a.size = node.backing.size;
      a.blocks = Math.ceil(a.size / 4096);
      return a;
    },
    setattr(node, attr) {
      if (attr.size !== undefined) {
        node.backing.truncate(attr.size);
        attr = Object.assign({}, attr);
        delete attr.size;
      }
      base.setattr(node, attr);
    },
  });
}

const outStreamOps = {
  llseek(stream, offset, whence) {
    let at = offset;
    if (whence === 1) at += stream.position;
    else if (whence === 2) at += stream.node.backing.size;
    if (at < 0) throw new M.FS.ErrnoError(28);
    return at;
  },
  read(stream, buffer, offset, length, position) {
    const into = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
    return stream.node.backing.read(into, position);
  },
  write(stream, buffer, offset, length, position) {
    const bytes = new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length);
    stream.node.timestamp = Date.now();
    return stream.node.backing.write(bytes, position);
  },
  fsync() { return 0; },
};

function mountOut() {
  const FS = M.FS;
  const MEMFS = FS.filesystems.MEMFS;
  FS.mkdir('/out');
  FS.mount(MEMFS, {}, '/out');
  const root = FS.lookupPath('/out').node;
  const dirOps = root.node_ops;
  root.node_ops = Object.assign({}, dirOps, {
    mknod(parent, name, mode, dev) {
      const node = dirOps.mknod(parent, name, mode, dev);
      if (FS.isFile(node.mode)) {
        node.backing = spare || pageBacking();
        spare = null;
        node.node_ops = outNodeOps(node.node_ops);
        node.stream_ops = outStreamOps;
      }
      return node;
    },
    unlink(parent, name) {
      const node = FS.lookupNode(parent, name);
      if (node.backing) node.backing.release();
      dirOps.unlink(parent, name);
    },
  });
}

// The backing of the next archive written: a file of its own in the
// origin-private file system (kept while the page may hold its File; those
// of earlier visits removed as the engine starts), else JS pages.
async function outBacking() {
  try {
    if (!self.navigator.storage || !self.navigator.storage.getDirectory) return pageBacking();
    const root = await self.navigator.storage.getDirectory();
    const name = `mdtprs-out-${Date.now()}-${Math.random().toString(36).slice(2)}`;
    const fh = await root.getFileHandle(name, {create: true});
    const access = await fh.createSyncAccessHandle();
    access.truncate(0);
    return opfsBacking(fh, access);
  } catch (e) {
    return pageBacking();
  }
}

async function removeOldOutputs() {
  try {
    const root = await self.navigator.storage.getDirectory();
    for await (const name of root.keys()) {
      if (name.startsWith('mdtprs-out-')) await root.removeEntry(name).catch(() => {});
    }
  } catch (e) {
    // no origin-private file system: nothing kept
  }
}

// The archive's name in /out: the name asked for, with no folder in it.
function outName(name) {
  const n = String(name || 'archive').replace(/[\/]/g, '_');
  return n === '.' || n === '..' ? '_' : n;
}

// The files of a WORKERFS mount read as the archive is (fileReader), not
// by a slice a read() call.
function readThrough(dir) {
  const FS = M.FS;
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const node = FS.lookupPath(`${dir}/${name}`).node;
    if (!FS.isFile(node.mode) || !node.contents) continue;
    const read = fileReader(node.contents);
    node.stream_ops = Object.assign({}, node.stream_ops, {
      read(stream, buffer, offset, length, position) {
        return read(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length), position);
      },
    });
  }
}

async function pack(rebuild, {format, files, original, name, names, verbose, keep, add}) {
  const FS = M.FS;
  const WORKERFS = FS.filesystems.WORKERFS;
  const target = outName(name);
  spare = await outBacking();
  progressAt = 0;
  FS.mkdir('/in');
  FS.mount(WORKERFS, {files: files || []}, '/in');
  if (original) {
    FS.mkdir('/orig');
    FS.mount(WORKERFS, {files: [original]}, '/orig');
  }
  readThrough('/in');
  if (original) readThrough('/orig');
  FS.chdir('/in');
  let r;
  try {
    const options = JSON.stringify({
      format: format || '',
      archive: `/out/${target}`,
      original: original ? `/orig/${original.name}` : '',
      files: (files || []).map((f) => f.name),
      names: names === 'raw' ? 'raw' : 'utf-8',
      verbose: verbose !== false,
      add: add === true,
      keep: keep === undefined ? 100000 : keep,
    });
    notices = [];
    const len = M.lengthBytesUTF8(options) + 1;
    const p = M._malloc(len);
    M.stringToUTF8(options, p, len);
    r = json(M._web_pack(p, rebuild ? 1 : 0));
    M._free(p);
    flushNotices();
  } finally {
    FS.chdir('/');
    FS.unmount('/in');
    FS.rmdir('/in');
    if (original) {
      FS.unmount('/orig');
      FS.rmdir('/orig');
    }
  }
  let output = null;
  const path = `/out/${target}`;
  const made = FS.analyzePath(path);
  if (r.status === 0 && made.exists) {
    r.where = made.object.backing.where;
    output = await made.object.backing.file(name || target);
  }
  if (made.exists) {
    // The node goes; the OPFS file stays for the File handed out.
    made.object.backing = pageBacking();
    FS.unlink(path);
  }
  if (spare) {
    spare.release();
    spare = null;
  }
  r.output = output;
  r.name = name || target;
  return r;
}

const ops = {
  async start({fresh}) {
    if (fresh) await removeOldOutputs();
    M = await createMdtprsModule({web, print() {}, printErr() {}});
    mountOut();
    return {version: M.UTF8ToString(M._web_version())};
  },
  open({file, format}) {
    archive = file;
    readArchive = fileReader(file);
    const hint = format === 'mdt' ? 1 : format === 'prs' ? 2 : 0;
    const name = file.name || '';
    const len = M.lengthBytesUTF8(name) + 1;
    const p = M._malloc(len);
    M.stringToUTF8(name, p, len);
    const r = json(M._web_open(file.size, p, hint));
    M._free(p);
    return r;
  },
  reopen({file, format, noDuplicates}) {
    archive = file;
    readArchive = fileReader(file);
    const name = file.name || '';
    const len = M.lengthBytesUTF8(name) + 1;
    const p = M._malloc(len);
    M.stringToUTF8(name, p, len);
    M._web_reopen(file.size, p, format === 'mdt' ? 1 : format === 'prs' ? 2 : 0, noDuplicates ? 1 : 0);
    M._free(p);
    return {};
  },
  members() {
    store = memberStore();
    const status = M._web_list();
    const s = store;
    store = null;
    const error = status === 0 ? null : json(M._web_error(0));
    // The arrays go whole (no copy); the page takes `count` of each.
    const out = {status, error, count: s.count, total: s.total, pool: s.pool, index: s.index};
    const transfer = [s.pool.buffer];
    if (s.index) transfer.push(s.index.buffer);
    for (const k of Object.keys(FIELDS)) {
      out[k] = s[k];
      transfer.push(s[k].buffer);
    }
    return {result: out, transfer};
  },
  read({index, limit}) {
    const all = limit === Infinity || limit == null;
    // A preview reads no more than the library's own blocks ask.
    readArchive.ahead = all ? AHEAD : 0;
    inFlight = 0;
    waiting = null;
    return M.ccall('web_read', 'number', ['number', 'number'], [index, all ? -1 : limit], {async: true})
      .then((p) => json(p))
      .finally(() => { readArchive.ahead = AHEAD; });
  },
  // The page's names (its member store's arrays) matched by the library's
  // rule, a batch at a time through the heap.
  match({patterns, flags, count, pool, start, nameLen, listedLen, memberFlags}) {
    const ps = encodeNul(patterns);
    const pp = M._malloc(ps.length);
    M.HEAPU8.set(ps, pp);
    const out = new Uint8Array(count);
    const NAMES = 1 << 20;
    const BATCH_OF = 16384;
    const names = M._malloc(NAMES);
    const at = M._malloc(BATCH_OF * 16);
    const hit = M._malloc(BATCH_OF);
    try {
      let k = 0;
      while (k < count) {
        const first = k;
        let used = 0;
        const at32 = new Uint32Array(M.HEAPU8.buffer, at, BATCH_OF * 4);
        while (k < count && k - first < BATCH_OF) {
          const s = start[k];
          const n = nameLen[k];
          const l = listedLen[k];
          const raw = (memberFlags[k] & 16) !== 0;
          const bytes = n + (raw ? 0 : l);
          if (used + bytes > NAMES && k > first) break;
          M.HEAPU8.set(pool.subarray(s, s + bytes), names + used);
          const r = (k - first) * 4;
          at32[r] = used;
          at32[r + 1] = n;
          at32[r + 2] = raw ? 0xffffffff : l === 0 ? used : used + n;
          at32[r + 3] = raw ? 0 : l === 0 ? n : l;
          used += bytes;
          ++k;
        }
        M._web_match(pp, patterns.length, flags, names, at, k - first, hit);
        out.set(M.HEAPU8.subarray(hit, hit + (k - first)), first);
      }
    } finally {
      M._free(hit);
      M._free(at);
      M._free(names);
      M._free(pp);
    }
    return {result: out, transfer: [out.buffer]};
  },
  standsFor({fileNames, names}) {
    return fileNames.map((file) => {
      const len = M.lengthBytesUTF8(file) + 1;
      const p = M._malloc(len);
      M.stringToUTF8(file, p, len);
      const r = json(M._web_stands_for(p, names === 'raw' ? 0 : 1));
      M._free(p);
      return r;
    });
  },
  create(args) {
    return pack(false, args);
  },
  rebuild(args) {
    return pack(true, Object.assign({}, args, {original: archive}));
  },
  test({keep}) {
    oddities = [];
    progressAt = 0;
    const r = json(M._web_test(keep));
    flushOddities();
    return r;
  },
};

// One request at a time, in their order: a create's wait for its output
// file must not let a read run in between (its pieces would be told as
// the create's).
let queue = Promise.resolve();

async function run({id, op, args}) {
  current = id;
  sliced = 0;
  try {
    let r = await ops[op](args || {});
    let transfer = [];
    if (r && r.transfer) {
      transfer = r.transfer;
      r = r.result;
    }
    post({id, done: r, heap: heap(), sliced}, transfer);
  } catch (e) {
    // A wasm abort (past the heap's bound, say) leaves the module unusable:
    // the page starts another worker.
    post({id, failed: {code: 'engine', text: String(e && e.message || e), fatal: true}, heap: heap()});
  }
}

self.onmessage = (event) => {
  // The page took a piece of the read running: not queued behind it.
  if (event.data.op === 'taken') {
    taken();
    return;
  }
  queue = queue.then(() => run(event.data));
};
