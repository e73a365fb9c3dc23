// Members taken out: one as a download, several as one .zip written as a
// stream, or into a folder the user picks. Whatever the size, the bytes go
// to disk as they come: a file the user names (showSaveFilePicker) where
// the browser offers it, else a file in the origin's private storage that
// is then downloaded (a disk-backed File, not bytes in memory).
import {Zip, ZipPassThrough} from '../vendor/fflate.js';

let scratchCount = 0;

// A place to write `name` to: {write(bytes), close() -> File|null,
// abort()}. `close` gives the File to download where the bytes went to
// private storage, null where the user's own file holds them.
export async function openSink(name, {picker = true} = {}) {
  if (picker && typeof window.showSaveFilePicker === 'function') {
    let handle;
    try {
      handle = await window.showSaveFilePicker({suggestedName: name});
    } catch (e) {
      if (e && e.name === 'AbortError') throw {cancelled: true};
      throw e;
    }
    const w = await handle.createWritable();
    return chained(w, async () => null);
  }
  const root = await navigator.storage.getDirectory();
  const scratchName = `out-${Date.now()}-${++scratchCount}`;
  const handle = await root.getFileHandle(scratchName, {create: true});
  const w = await handle.createWritable();
  return chained(w, async () => {
    const f = await handle.getFile();
    return new File([f], name, {type: 'application/octet-stream'});
  }, () => root.removeEntry(scratchName).catch(() => {}));
}

// Writes taken in order; a write awaited before the next, and the first
// failure kept for close.
function chained(w, done, remove = () => {}) {
  let tail = Promise.resolve();
  let failed = null;
  return {
    write(bytes) {
      tail = tail.then(() => (failed ? null : w.write(bytes))).catch((e) => { failed = failed || e; });
      return tail;
    },
    async close() {
      await tail;
      if (failed) {
        await w.abort().catch(() => {});
        remove();
        throw failed;
      }
      await w.close();
      return done();
    },
    drained() {
      return tail;
    },
    async abort() {
      await tail;
      await w.abort().catch(() => {});
      remove();
    },
  };
}

// Old private files of earlier runs let go.
export async function sweepScratch() {
  try {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) {
      if (name.startsWith('out-')) await root.removeEntry(name).catch(() => {});
    }
  } catch (e) {
    // no private storage: nothing to sweep
  }
}

// The members `indexes` as one zip into `sink`, stored (ZipPassThrough:
// the archive's bytes are already what they are), one entry a member under
// `entryName(i)`. `onMember(i)` before each.
export async function writeZip(engine, indexes, entryName, sink, {onMember = () => {}, onBytes = () => {}} = {}) {
  let zipError = null;
  const zip = new Zip((err, chunk) => {
    if (err) {
      zipError = zipError || err;
      return;
    }
    sink.write(chunk);
  });
  for (const i of indexes) {
    onMember(i);
    const entry = new ZipPassThrough(entryName(i));
    zip.add(entry);
    await engine.read(i, {
      // Taken once written: the engine reads on as the sink keeps up.
      onData: (p) => {
        entry.push(p, false);
        onBytes(p.length);
        return sink.drained();
      },
    });
    entry.push(new Uint8Array(0), true);
    await sink.drained();
    if (zipError) throw zipError;
  }
  zip.end();
  if (zipError) throw zipError;
}

// One member into `sink`.
export async function writeMember(engine, index, sink, onBytes = () => {}) {
  await engine.read(index, {onData: (p) => { onBytes(p.length); return sink.write(p); }});
}

// The members into a picked folder under the member-file rules: a name the
// rule refuses, or one with no reading (no file name here holds its raw
// bytes), or one that meets a reading, is passed over; an existing file is
// kept where `keep` asks, else replaced (the later of two members of one
// name wins). A file is written to its swap file and named only when whole
// (the browser's own way). `fileName(i)` is the member's file name or null.
// Returns [{index, what, name}] of members passed over or kept.
export async function writeFolder(engine, dir, indexes, fileName, {keep, onMember = () => {}, onBytes = () => {}} = {}) {
  const told = [];
  for (const i of indexes) {
    const name = fileName(i);
    if (name.reason) {
      told.push({index: i, what: name.reason});
      continue;
    }
    onMember(i);
    if (keep) {
      const exists = await dir.getFileHandle(name.name).then(() => true, () => false);
      if (exists) {
        told.push({index: i, what: 'kept: a file of its name exists', name: name.name});
        continue;
      }
    }
    let handle;
    try {
      handle = await dir.getFileHandle(name.name, {create: true});
    } catch (e) {
      told.push({index: i, what: `not created: ${e.message || e.name}`, name: name.name});
      continue;
    }
    const w = await handle.createWritable();
    const sink = chained(w, async () => null);
    try {
      await engine.read(i, {onData: (p) => { onBytes(p.length); return sink.write(p); }});
    } catch (e) {
      await sink.abort();
      throw e;
    }
    await sink.close();
  }
  return told;
}
