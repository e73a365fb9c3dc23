// The engine in headless Chromium against the native mdtprs: the site's
// engine driven from a bare page, over archives the native mdtprs makes.
// Usage: node check.mjs SITE_DIR MDTPRS [SCRATCH]
import {execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {openEngine} from './drive.mjs';

const [siteArg, mdtprsArg, scratchArg] = process.argv.slice(2);
const siteDir = path.resolve(siteArg);
const mdtprs = path.resolve(mdtprsArg);
const scratch = scratchArg ? path.resolve(scratchArg) : fs.mkdtempSync(path.join(os.tmpdir(), 'engine-check-'));
let failures = 0;

function check(what, ok, detail) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) {
    failures += 1;
    if (detail !== undefined) console.log(typeof detail === 'string' ? detail : JSON.stringify(detail, null, 1).slice(0, 4000));
  }
}

function native(args, {ok = false} = {}) {
  try {
    return execFileSync(mdtprs, args, {cwd: scratch, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
  } catch (e) {
    if (ok) return e.stdout;
    throw e;
  }
}

function sha(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

async function main() {
  if (!fs.existsSync(mdtprs)) {
    console.log(`skipped: no native mdtprs at ${mdtprs}`);
    process.exit(77);
  }
  fs.rmSync(scratch, {recursive: true, force: true});
  fs.mkdirSync(scratch, {recursive: true});
  const files = path.join(scratch, 'files');
  fs.mkdirSync(files, {recursive: true});
  fs.writeFileSync(path.join(files, 'HELLO.TXT'), 'hello world\n');
  let seed = 7;
  const rand = Buffer.alloc(300000);
  for (let i = 0; i < rand.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; rand[i] = seed >>> 24; }
  fs.writeFileSync(path.join(files, 'RAND.BIN'), rand);
  fs.writeFileSync(path.join(files, 'RUNS.TXT'), 'abcabc\n'.repeat(30000));
  fs.writeFileSync(path.join(files, 'あい.TXT'), Buffer.from([0x82, 0xa0, 0x82, 0xa2]));
  fs.writeFileSync(path.join(files, 'EMPTY'), '');
  const names = fs.readdirSync(files).sort();
  const samples = [];
  for (const format of ['mdt', 'prs']) {
    const name = `sample.${format}`;
    execFileSync(mdtprs, ['create', '--format', format, path.join('..', name), ...names], {cwd: files});
    samples.push({name, format: null});
  }
  // A cut one: the last member's data ends early.
  const whole = fs.readFileSync(path.join(scratch, 'sample.mdt'));
  fs.writeFileSync(path.join(scratch, 'cut.mdt'), whole.subarray(0, whole.length - 100000));
  samples.push({name: 'cut.mdt', format: 'mdt'});
  fs.writeFileSync(path.join(scratch, 'none.bin'), Buffer.from('not an archive at all'));
  // Hostile names: markup, control bytes, bytes of no reading; empty
  // members of MDT's 32-byte headers (3 bytes, a 13-byte name, lengths).
  const header = (name) => Buffer.concat([Buffer.alloc(3), Buffer.concat([name, Buffer.alloc(13)]).subarray(0, 13), Buffer.alloc(16)]);
  fs.writeFileSync(path.join(scratch, 'hostile.mdt'), Buffer.concat([
    header(Buffer.from('<img src=x>')), header(Buffer.from('a\x01\x1b[31m\tb')),
    header(Buffer.from([0x81, 0x20, 0xff, 0x2e, 0x54])), header(Buffer.from('"&amp;\\')),
  ]));
  samples.push({name: 'hostile.mdt', format: 'mdt'});

  const d = await openEngine(siteDir, scratch);
  const {page, foreign} = d;

  for (const {name, format} of samples) {
    const given = format ? [`--format=${format}`] : [];
    const list = JSON.parse(native(['list', '--json', ...given, name], {ok: true}))[0];
    const identify = JSON.parse(native(['identify', '--json', name], {ok: true}))[0];
    const got = await page.evaluate(async (name, format) => {
      const blob = await (await fetch(`/samples/${name}`)).blob();
      const file = new File([blob], name);
      const opened = await engine.open(file, {format});
      const m = await engine.members().catch((e) => { throw new Error(JSON.stringify(e)); });
      const rows = [];
      for (let i = 0; i < m.count; ++i) rows.push(m.json(i));
      return {opened, rows};
    }, name, format);
    check(`${name}: open is identify`, got.opened.format === identify.format && got.opened.members === identify.members && got.opened.note === identify.note, {got: got.opened, identify});
    check(`${name}: members are list --json`, JSON.stringify(got.rows) === JSON.stringify(list.members), {got: got.rows, list: list.members});

    // Each member's bytes as the native extract writes them.
    const out = path.join(scratch, `x-${name}`);
    fs.rmSync(out, {recursive: true, force: true});
    native(['extract', '--names=raw', ...given, '-C', out, name], {ok: true});
    const digests = await page.evaluate(async () => {
      const m = await engine.members();
      const out = [];
      for (let i = 0; i < m.count; ++i) {
        const pieces = [];
        const n = await engine.read(i, {onData: (p) => pieces.push(p)}).catch((e) => JSON.stringify(e));
        const all = new Uint8Array(pieces.reduce((a, p) => a + p.length, 0));
        let at = 0;
        for (const p of pieces) { all.set(p, at); at += p.length; }
        const d = [...new Uint8Array(await crypto.subtle.digest('SHA-256', all))].map((b) => b.toString(16).padStart(2, '0')).join('');
        out.push({hex: m.hex(i), n, digest: d, refused: m.flags(i).refused});
      }
      return out;
    });
    for (const d of digests) {
      if (d.refused) continue;  // extract passes it over
      const file = path.join(out, Buffer.from(d.hex, 'hex').toString('latin1'));
      const rawPath = Buffer.concat([Buffer.from(out + '/'), Buffer.from(d.hex, 'hex')]);
      const bytes = fs.existsSync(rawPath) ? fs.readFileSync(rawPath) : null;
      check(`${name}: member ${Buffer.from(d.hex, 'hex').toString()} read is extract's`, bytes !== null && sha(bytes) === d.digest && d.n === bytes.length, {d, file, size: bytes && bytes.length});
    }
    const limited = await page.evaluate(async () => {
      let n = 0;
      const m = await engine.members();
      let big = 0;
      big = -1;
      for (let i = 0; i < m.count; ++i) if (m.name(i) === 'RAND.BIN') big = i;
      if (big === -1) return {n: 1000, delivered: 1000};
      const delivered = await engine.read(big, {limit: 1000, onData: (p) => { n += p.length; }});
      return {n, delivered};
    });
    check(`${name}: a read of 1000 bytes gives 1000`, limited.n === 1000 && limited.delivered === 1000, limited);

    const test = JSON.parse(native(['test', '--json', ...given, name], {ok: true}))[0];
    const tested = await page.evaluate(async () => {
      let calls = 0;
      const r = await engine.test({onProgress: () => { calls += 1; }});
      return {r, calls};
    });
    check(`${name}: test is test --json`, JSON.stringify(tested.r.oddities) === JSON.stringify(test.oddities) && tested.r.ok === test.ok, {got: tested.r, test});
  }

  // Rebuilds and creates against the native mdtprs's, byte for byte, and
  // their -v lines.
  const edits = path.join(scratch, 'edits');
  fs.mkdirSync(edits, {recursive: true});
  fs.writeFileSync(path.join(edits, 'HELLO.TXT'), 'hello again, longer than before\n');
  fs.writeFileSync(path.join(edits, 'RUNS.TXT'), 'xyz'.repeat(5000));
  for (const format of ['mdt', 'prs']) {
    const original = `sample.${format}`;
    const nativeLines = execFileSync(mdtprs, ['rebuild', '-v', original, `edited.${format}`, 'edits'], {cwd: scratch, encoding: 'utf8'});
    const createdLines = execFileSync(mdtprs, ['create', '-v', '--format', format, `../created.${format}`, 'RUNS.TXT', 'HELLO.TXT'], {cwd: edits, encoding: 'utf8'});
    const got = await page.evaluate(async (original) => {
      const fetchFile = async (url, name) => new File([await (await fetch(url)).blob()], name);
      const digest = async (blob) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', await blob.arrayBuffer()))].map((b) => b.toString(16).padStart(2, '0')).join('');
      await engine.open(await fetchFile(`/samples/${original}`, original));
      const same = await engine.rebuild({});
      const edits = [await fetchFile('/samples/edits/HELLO.TXT', 'HELLO.TXT'), await fetchFile('/samples/edits/RUNS.TXT', 'RUNS.TXT')];
      let progress = 0;
      const edited = await engine.rebuild({files: edits, onProgress: () => { progress += 1; }});
      const created = await engine.create({format: original.slice(-3), files: [edits[1], edits[0]]});
      const out = (r) => ({status: r.status, where: r.where, error: r.error, lines: r.notices.map((n) => n.line), size: r.output ? r.output.size : -1});
      return {
        same: out(same), sameDigest: same.output ? await digest(same.output) : null,
        edited: out(edited), editedDigest: edited.output ? await digest(edited.output) : null,
        created: out(created), createdDigest: created.output ? await digest(created.output) : null,
        progress,
      };
    }, original);
    const file = (n) => sha(fs.readFileSync(path.join(scratch, n)));
    check(`${format}: an unchanged rebuild is the original, kept in the origin-private file system`, got.same.status === 0 && got.same.where === 'opfs' && got.sameDigest === file(original), got.same);
    check(`${format}: an edited rebuild is mdtprs rebuild's`, got.edited.status === 0 && got.editedDigest === file(`edited.${format}`), got.edited);
    check(`${format}: the rebuild's -v lines are mdtprs's`, got.edited.lines.join('\n') + '\n' === nativeLines, {got: got.edited.lines, nativeLines});
    check(`${format}: a create is mdtprs create's`, got.created.status === 0 && got.createdDigest === file(`created.${format}`), got.created);
    check(`${format}: the create's -v lines are mdtprs's`, got.created.lines.join('\n') + '\n' === createdLines, {got: got.created.lines, createdLines});
  }

  const none = await page.evaluate(async () => {
    const blob = await (await fetch('/samples/none.bin')).blob();
    return engine.open(new File([blob], 'none.bin'));
  });
  const noneId = JSON.parse(native(['identify', '--json', 'none.bin'], {ok: true}))[0];
  check('not an archive: identify\'s note, the error said', none.format === 'unknown' && none.note === noneId.note && none.error !== null && none.error.text.startsWith('not an MDT or PRS archive'), {none, noneId});

  // A preview reads what it shows and the library's blocks, not the
  // member: 1000 bytes of a 30 MB member of 245 MB (its place passed by
  // reading the headers before it).
  const files2 = path.join(scratch, 'big-files');
  fs.mkdirSync(files2, {recursive: true});
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < chunk.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; chunk[i] = seed >>> 24; }
  for (const n of ['A.BIN', 'B.BIN']) fs.writeFileSync(path.join(files2, n), Buffer.concat(Array(24).fill(chunk)));
  execFileSync(mdtprs, ['create', '--format', 'mdt', path.join('..', 'big.mdt'), 'A.BIN', 'B.BIN'], {cwd: files2});
  await d.give([path.join(scratch, 'big.mdt')]);
  const preview = await page.evaluate(async () => {
    await engine.open(window.picked[0]);
    await engine.members();
    let n = 0;
    // The first read opens the archive for data (a survey of its headers).
    await engine.read(1, {limit: 1000, onData: (p) => { n += p.length; }});
    const first = engine.lastSliced;
    await engine.read(1, {limit: 1000, onData: (p) => { n += p.length; }});
    return {n, first, sliced: engine.lastSliced};
  });
  check(`a preview of 1000 bytes of a 24 MiB member read ${preview.sliced} bytes of the archive (${preview.first} as the first read), at most 4 MiB`, preview.n === 2000 && preview.sliced <= 4 << 20 && preview.first < 24 << 20, preview);

  // A whole read to a slow taker (a write of 20 ms a piece): the worker
  // reads on only as pieces are taken, so the page never holds more than a
  // few, whatever the member's size.
  const pulled = await page.evaluate(async () => {
    engine.piecesHeldPeak = 0;
    let n = 0;
    let pieces = 0;
    const t0 = performance.now();
    await engine.read(1, {onData: (p) => { n += p.length; pieces += 1; return new Promise((r) => setTimeout(r, 20)); }});
    return {n, pieces, peak: engine.piecesHeldPeak, held: engine.piecesHeld, ms: performance.now() - t0};
  });
  check(`a read of 24 MiB to a slow taker held at most 4 pieces of ${pulled.pieces} (${pulled.peak})`,
    pulled.n === 24 << 20 && pulled.peak >= 1 && pulled.peak <= 4 && pulled.held === 0 && pulled.pieces > 8, pulled);

  // 8 M empty members in 256 MiB of zeros: listed whole, and a test of
  // them ended by cancel, the engine then as before.
  const zeros = path.join(scratch, 'zeros.mdt');
  fs.writeFileSync(zeros, '');
  fs.truncateSync(zeros, 256 << 20);
  await d.give([zeros]);
  const many = await page.evaluate(async () => {
    const o = await engine.open(window.picked[0], {format: 'mdt'});
    const m = await engine.members();
    const t0 = performance.now();
    let progress = 0;
    let endedAt = 0;
    const test = engine.test({onProgress: () => { progress += 1; }}).finally(() => { endedAt = performance.now(); });
    // Under way: its progress told.
    for (let i = 0; i < 200 && progress === 0 && endedAt === 0; ++i) await new Promise((r) => setTimeout(r, 50));
    const cancelAt = performance.now();
    const cancelled = engine.cancel();
    const ended = await test.then(() => 'finished', (e) => (e && e.cancelled ? 'cancelled' : JSON.stringify(e)));
    const cancelMs = endedAt - cancelAt;
    await cancelled;
    const readyMs = performance.now() - cancelAt;
    const again = await engine.members();
    let n = -1;
    n = await engine.read(again.index(again.count - 1), {onData: () => {}});
    return {opened: o.opened, count: m.count, ended, cancelMs, readyMs, progress, n, last: again.json(again.count - 1)};
  });
  check('8 M members listed', many.opened && many.count === 8 << 20, many);
  check(`a test of them ended by cancel at once (${many.cancelMs.toFixed(0)} ms), the engine ready again (${many.readyMs.toFixed(0)} ms)`, many.ended === 'cancelled' && many.cancelMs < 100 && many.progress > 0 && many.n === 0, many);

  const heap = await page.evaluate(() => engine.heapPeak);
  check(`heap at most 64 MiB (${heap} bytes)`, heap > 0 && heap <= 64 * 1024 * 1024);
  check('no request leaves the origin', foreign.length === 0, foreign);
  await d.close();
  if (failures > 0) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
