// The page's way to the engine: a worker running libmdtprs over the archive
// the user opened. Every call is a promise; what a call streams (data,
// progress, notices) goes to the callbacks it was given. CONTRACT.md says
// what the page may count on.

// A member's flags as libmdtprs gives them (MDTPRS_MEMBER_*).
const REFUSED = 1;
const DUPLICATE = 2;
const SHORT = 4;
const NEGATIVE = 8;
const RAW_NAME = 16;
const MEETS_READING = 32;
// MDTPRS_MATCH_CASE
const MATCH_CASE = 1;

const utf8 = new TextDecoder('utf-8');

function hexOf(bytes) {
  let s = '';
  for (const b of bytes) s += (b < 16 ? '0' : '') + b.toString(16);
  return s;
}

// The members of the open archive, kept in typed arrays (some 40 bytes a
// member and its name's bytes), so that 8 M members fit.
export class Members {
  constructor(r, format) {
    this.format = format;
    this.count = r.count;
    // Members past the store's bound (16 M) are counted, not kept.
    this.total = r.total;
    this.truncated = r.total > r.count;
    this.status = r.status;
    this.error = r.error;
    this._offset = r.offset;
    this._packed = r.packed;
    this._size = r.size;
    this._index = r.index;  // null: each member's index is its place
    this._flags = r.flags;
    this._start = r.start;
    this._nameLen = r.nameLen;
    this._listedLen = r.listedLen;
    this._pool = r.pool;
  }

  index(i) {
    return this._index === null ? i : this._index[i];
  }

  // The raw name's bytes (a view: copy to keep).
  raw(i) {
    const s = this._start[i];
    return this._pool.subarray(s, s + this._nameLen[i]);
  }

  hasReading(i) {
    return (this._flags[i] & RAW_NAME) === 0;
  }

  // The UTF-8 reading's bytes, or null where the name has none.
  readingBytes(i) {
    if (!this.hasReading(i)) return null;
    const n = this._listedLen[i];
    if (n === 0) return this.raw(i);
    const s = this._start[i] + this._nameLen[i];
    return this._pool.subarray(s, s + n);
  }

  // The UTF-8 reading, or null.
  name(i) {
    const b = this.readingBytes(i);
    return b === null ? null : utf8.decode(b);
  }

  // The name as `mdtprs list --json` gives it: its reading, else its bytes
  // escaped.
  listed(i) {
    const n = this._listedLen[i];
    const s = this._start[i] + this._nameLen[i];
    return utf8.decode(n === 0 ? this.raw(i) : this._pool.subarray(s, s + n));
  }

  hex(i) {
    return hexOf(this.raw(i));
  }

  flags(i) {
    const f = this._flags[i];
    return {
      refused: (f & REFUSED) !== 0,
      duplicate: (f & DUPLICATE) !== 0,
      short: (f & SHORT) !== 0,
      negative: (f & NEGATIVE) !== 0,
      rawName: (f & RAW_NAME) !== 0,
      meets: (f & MEETS_READING) !== 0,
    };
  }

  // The flags' words, in list --json's order.
  flagList(i) {
    const f = this._flags[i];
    const out = [];
    if (f & REFUSED) out.push('refused');
    if (f & DUPLICATE) out.push('duplicate');
    if (f & SHORT) out.push('short');
    if (f & NEGATIVE) out.push('negative');
    if (f & RAW_NAME) out.push('raw-name');
    if (f & MEETS_READING) out.push('meets-reading');
    return out;
  }

  at(i) {
    return {
      index: this.index(i),
      name: this.name(i),
      listed: this.listed(i),
      raw: this.raw(i),
      size: this._size[i],
      packed: this._packed[i],
      offset: this._offset[i],
      flags: this.flags(i),
    };
  }

  // The member as a row of `mdtprs list --json`.
  json(i) {
    const j = {index: this.index(i), name: this.listed(i), name_hex: this.hex(i),
      offset: this._offset[i], size: this._size[i], packed: this._packed[i]};
    j.flags = this.flagList(i);
    return j;
  }
}

function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}


class Engine {
  constructor(base) {
    this._base = base;
    this._next = 1;
    this._pending = new Map();
    this._file = null;
    this._format = null;
    this._members = null;
    this.version = '';
    this.heapPeak = 0;  // the WebAssembly heap's largest size seen, in bytes
    this.lastSliced = 0;  // bytes the last call read of its Files
    this.piecesHeld = 0;  // pieces of a read given to onData and not yet taken
    this.piecesHeldPeak = 0;
  }

  async _spawn() {
    this._worker = new Worker(new URL('worker.js', this._base));
    this._worker.onmessage = (e) => this._message(e.data);
    this._worker.onerror = (e) => {
      e.preventDefault();
      this._failAll({code: 'engine', text: e.message || 'the engine stopped', fatal: true});
    };
    // The first worker of a page clears the outputs an earlier visit left.
    const r = await this._call('start', {fresh: !this._started});
    this._started = true;
    this.version = r.version;
  }

  _message(m) {
    const p = this._pending.get(m.id);
    if (!p) return;
    if (m.heap !== undefined && m.heap > this.heapPeak) this.heapPeak = m.heap;
    if (m.sliced !== undefined) this.lastSliced = m.sliced;
    if (m.kind) {
      const fn = p.on[m.kind];
      if (fn) fn(m);
      return;
    }
    this._pending.delete(m.id);
    if (m.failed) {
      p.reject(m.failed);
      // A worker that cannot even start is not started again and again.
      if (m.failed.fatal && p.op !== 'start') this._restart();
    } else {
      p.resolve(m.done);
    }
  }

  _failAll(error) {
    const pending = [...this._pending.values()];
    this._pending.clear();
    for (const p of pending) p.reject(error);
  }

  _call(op, args, on = {}, transfer = []) {
    const id = this._next++;
    return new Promise((resolve, reject) => {
      this._pending.set(id, {resolve, reject, on, op});
      this._worker.postMessage({id, op, args}, transfer);
    });
  }

  // Work after a restart waits for the new worker and the archive opened
  // again.
  async _ready() {
    if (this._restarting) await this._restarting;
  }

  _restart() {
    if (this._worker) this._worker.terminate();
    this._restarting = (async () => {
      await this._spawn();
      if (this._file) {
        const l = this._opened.listing;
        await this._call('reopen', {file: this._file, format: l.format,
          noDuplicates: l.duplicates_counted === false});
      }
    })().finally(() => { this._restarting = null; });
    return this._restarting;
  }

  // The file identified as `mdtprs identify` does, and opened for its
  // members as `format` (null: as it is identified).
  async open(file, {format = null} = {}) {
    await this._ready();
    this._members = null;
    const r = await this._call('open', {file, format});
    this._file = r.open ? file : null;
    this._format = format;
    this._opened = r;
    return {
      name: file.name,
      size: file.size,
      format: r.format,
      members: r.members,
      note: r.note,
      error: r.error ? {code: r.error.code, text: r.error.text} : null,
      opened: r.open,
      listing: r.listing || null,
    };
  }

  async members() {
    await this._ready();
    if (this._members) return this._members;
    if (!this._file) throw {code: 'closed', text: 'no archive open'};
    const r = await this._call('members');
    this._members = new Members(r, this._opened.listing.format);
    return this._members;
  }

  // Member `index`'s data, at most `limit` bytes, in pieces to onData; the
  // bytes delivered. A member's fault (cut short, say) leaves its bytes
  // delivered and is in engine.lastRead.
  async read(index, {limit = Infinity, onData = () => {}} = {}) {
    await this._ready();
    let delivered = 0;
    let chain = Promise.resolve();
    const worker = this._worker;
    const r = await this._call('read', {index, limit: limit === Infinity ? null : limit}, {
      // Each piece is taken once onData's promise (if it gives one: a
      // write, say) settles; the worker reads on only as pieces are taken.
      data: (m) => {
        delivered += m.data.length;
        this.piecesHeld += 1;
        if (this.piecesHeld > this.piecesHeldPeak) this.piecesHeldPeak = this.piecesHeld;
        chain = chain.then(() => onData(m.data)).finally(() => {
          this.piecesHeld -= 1;
          if (this._worker === worker) worker.postMessage({op: 'taken'});
        });
      },
    });
    await chain;
    this.lastRead = r;
    if (r.status !== 0 && r.error) throw {code: r.error.code, text: r.error.text, status: r.status};
    return delivered;
  }

  // Every member read, each oddity as `mdtprs test --json` lists it: the
  // first `keep` of them, all of them counted in oddityCount.
  async test({onProgress = () => {}, keep = 100000} = {}) {
    await this._ready();
    const oddities = [];
    const r = await this._call('test', {keep}, {
      progress: (m) => onProgress({done: m.done, total: m.total}),
      oddities: (m) => { for (const o of m.oddities) oddities.push(o); },
    });
    return {
      archive: this._file ? this._file.name : '',
      format: this._opened && this._opened.listing ? this._opened.listing.format : 'unknown',
      status: r.status,
      ok: r.ok === true,
      tested: r.tested,
      // false past 1 M members (MDT): duplicates were not looked for.
      duplicatesChecked: r.duplicates_checked !== false,
      oddities,
      oddityCount: r.oddities || 0,
      odditiesTruncated: (r.oddities || 0) > oddities.length,
      error: r.error || null,
    };
  }

  // Ends the work in hand: its promise rejects with {cancelled: true}. The
  // worker is ended and another started, the archive opened again.
  async cancel() {
    if (this._pending.size === 0) return;
    this._failAll({cancelled: true});
    await this._restart();
  }

  // One byte a member: 1 where a pattern selects it, by the library's rule
  // (mdtprs_match_member; matchCase false: ASCII letters of either case
  // alike, as mdtprs without --match-case).
  async match(patterns, {matchCase = false} = {}) {
    const m = await this.members();
    await this._ready();
    const ps = patterns.filter((p) => p !== '');
    if (ps.length === 0) return new Uint8Array(m.count);
    // The names go to the worker as copies; the page keeps its own.
    return this._call('match', {patterns: ps, flags: matchCase ? MATCH_CASE : 0, count: m.count,
      pool: m._pool, start: m._start, nameLen: m._nameLen, listedLen: m._listedLen,
      memberFlags: m._flags});
  }

  // Which member each file name stands for, by the rebuild's rule
  // (mdtprs_stands_for): its bytes or its reading the member's, `names`
  // choosing where one name is both; `resembles`: a member it resembles
  // (another case, a "~" or " (2)" added). Indexes are places in Members.
  async standsFor(fileNames, {names = 'utf-8'} = {}) {
    const m = await this.members();
    await this._ready();
    const r = await this._call('standsFor', {fileNames, names});
    let places = null;
    const place = (index) => {
      if (m._index === null) return index;
      if (places === null) {
        places = new Map();
        for (let i = 0; i < m.count; ++i) places.set(m._index[i], i);
      }
      return places.has(index) ? places.get(index) : -1;
    };
    return r.map((s, k) => {
      if (s.status !== 0) throw {code: s.error ? s.error.code : 'engine', text: s.error ? s.error.text : `status ${s.status}`};
      return {file: fileNames[k], index: s.standing === 1 ? place(s.index) : -1,
        resembles: s.standing === 2 ? place(s.index) : -1};
    });
  }

  async _pack(op, args, onProgress, onNotice) {
    await this._ready();
    const notices = [];
    const r = await this._call(op, args, {
      progress: (m) => onProgress({done: m.done, total: m.total}),
      notices: (m) => {
        for (const n of m.notices) {
          notices.push(n);
          onNotice(n);
        }
      },
    });
    // listed: every -v line the run told; only the first `keep` are notices.
    return {status: r.status, notices, listed: r.listed || 0, output: r.output, name: r.name,
      where: r.where || null, error: r.error || null};
  }

  // The open archive rebuilt with `files` (each named as the member it
  // replaces), as `mdtprs rebuild ORIGINAL ARCHIVE DIR` does with a DIR of
  // those files alone. `output`: the new archive as a File (kept in the
  // origin-private file system where the browser has one), null where the
  // run failed; `notices`: what mdtprs says, each with its `line`.
  async rebuild({files = [], names = 'utf-8', add = false, keep = 100000, onProgress = () => {}, onNotice = () => {}} = {}) {
    if (!this._file) throw {code: 'closed', text: 'no archive open'};
    return this._pack('rebuild', {files, names, add, keep, name: this._file.name, format: this._format},
      onProgress, onNotice);
  }

  // A new archive of `format` ('mdt' or 'prs') of `files` in their order,
  // as `mdtprs create` makes it; named `name`.
  async create({format, files = [], names = 'utf-8', name = null, keep = 100000, onProgress = () => {}, onNotice = () => {}} = {}) {
    return this._pack('create', {format, files, names, keep, name: name || `new.${format}`},
      onProgress, onNotice);
  }

  terminate() {
    this._failAll({cancelled: true});
    if (this._worker) this._worker.terminate();
    this._worker = null;
  }
}

export async function startEngine(base = new URL('.', import.meta.url)) {
  const e = new Engine(base);
  await e._spawn();
  return e;
}

export {hexOf, sameBytes};
