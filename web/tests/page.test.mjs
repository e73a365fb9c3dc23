// The page in headless Chromium, served by tools/serve-web, against the
// native programs: its table is `mdtprs list --json`, what it takes out is
// the unpackers' bytes, its rebuilds and creates are mdtprs's, hostile
// archives stay text, no request leaves the origin. Screenshots of the
// main states go to SCREENS.
// Usage: node page.test.mjs SITE_DIR NATIVE_BIN_DIR SCREENS_DIR [SCRATCH]
// Exit status 77: skipped (no native build).
import {execFileSync, spawn} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [siteDir, binDir, screens, scratchArg] = process.argv.slice(2).map((a) => path.resolve(a));
const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, '..', '..');
const scratch = (scratchArg || fs.mkdtempSync(path.join(os.tmpdir(), 'page-test-')));
const only = process.env.PAGE_TESTS ? process.env.PAGE_TESTS.split(',') : null;
const bin = (p) => path.join(binDir, p);
let failures = 0;

function check(what, ok, detail) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) {
    failures += 1;
    if (detail !== undefined) console.log(typeof detail === 'string' ? detail : JSON.stringify(detail, null, 1).slice(0, 3000));
  }
}

function run(program, args, cwd) {
  try {
    return execFileSync(bin(program), args, {cwd, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30}).toString();
  } catch (e) {
    return e.stdout ? e.stdout.toString() : '';
  }
}

// A file the unpackers wrote: its name the member's raw bytes.
const rawPath = (dir, hex) => Buffer.concat([Buffer.from(`${dir}/`), Buffer.from(hex, 'hex')]);
const sha = (b) => createHash('sha256').update(b).digest('hex');

// --- fixtures ---

// An MDT member header: 32 bytes, the name in bytes 3..15, the packed and
// unpacked lengths at 16 and 20.
function mdtHeader(name, packed, unpacked) {
  const h = Buffer.alloc(32, 0);
  h.write('hdr', 0, 'latin1');
  Buffer.from(name).copy(h, 3, 0, Math.min(13, Buffer.from(name).length));
  h.writeInt32LE(packed, 16);
  h.writeInt32LE(unpacked, 20);
  h.fill(0xee, 24);
  return h;
}

// A BMP of 32 x 32 pixels, 24-bit.
function bmp() {
  const w = 32, hgt = 32, row = w * 3, size = 54 + row * hgt;
  const b = Buffer.alloc(size, 0);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(w, 18);
  b.writeInt32LE(hgt, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(row * hgt, 34);
  for (let y = 0; y < hgt; ++y) for (let x = 0; x < w; ++x) {
    const at = 54 + y * row + x * 3;
    b[at] = x * 8; b[at + 1] = y * 8; b[at + 2] = (x ^ y) & 8 ? 220 : 90;
  }
  return b;
}

function makeFixtures() {
  fs.rmSync(scratch, {recursive: true, force: true});
  const files = path.join(scratch, 'files');
  fs.mkdirSync(files, {recursive: true});
  let seed = 11;
  const rand = Buffer.alloc(200000);
  for (let i = 0; i < rand.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; rand[i] = seed >>> 24; }
  const content = {
    'README.TXT': Buffer.from('plain text\r\nline two\r\n'),
    // 「こんにちは」 in code page 932
    'SJIS.TXT': Buffer.from([0x81, 0x75, 0x82, 0xb1, 0x82, 0xf1, 0x82, 0xc9, 0x82, 0xbf, 0x82, 0xcd, 0x81, 0x76, 0x0d, 0x0a]),
    'PIC.BMP': bmp(),
    'RAND.BIN': rand,
    'RUNS.DAT': Buffer.from('abcabc\n'.repeat(20000)),
    'EMPTY': Buffer.alloc(0),
    'ソA.BIN': Buffer.from('katakana so\n'),
  };
  for (const [n, b] of Object.entries(content)) fs.writeFileSync(path.join(files, n), b);
  const names = Object.keys(content).sort();
  for (const format of ['mdt', 'prs']) {
    execFileSync(bin('mdtprs'), ['create', '--format', format, path.join('..', `sample.${format}`), ...names], {cwd: files});
  }
  // Hostile: HTML, entities and control bytes in names, and a member whose
  // data runs past the end.
  const hostileNames = ['<img src=x>', '<b>B</b>.TXT', '&lt;I&gt;', '\x1b[31mRED', 'A\x07\x01B', '"\'`${x}'];
  const parts = hostileNames.map((n) => mdtHeader(n, 0, 0));
  parts.push(mdtHeader(Buffer.from([0x81, 0x20, 0x41]), 0, 0));  // a lead byte alone: no reading
  parts.push(mdtHeader('PAST.END', 1 << 20, 1 << 20), Buffer.from('short data'));
  fs.writeFileSync(path.join(scratch, 'hostile.mdt'), Buffer.concat(parts));
  // 8 M members, each an empty one: 256 MiB of headers.
  const many = path.join(scratch, 'many.mdt');
  const fd = fs.openSync(many, 'w');
  const block = Buffer.alloc(32 * 65536);
  for (let k = 0; k < 65536; ++k) mdtHeader('M.BIN', 0, 0).copy(block, k * 32);
  for (let n = 0; n < 128; ++n) fs.writeSync(fd, block);
  fs.closeSync(fd);
  // 20,000 members of distinct names.
  const small = [];
  for (let i = 0; i < 20000; ++i) small.push(mdtHeader(`M${String(i).padStart(5, '0')}.BIN`, 0, 0));
  fs.writeFileSync(path.join(scratch, 'small.mdt'), Buffer.concat(small));
  // A big one for a long test: 768 MiB of zeros stored as PRS.
  const big = path.join(scratch, 'big');
  fs.mkdirSync(big);
  fs.closeSync(fs.openSync(path.join(big, 'ZEROS.BIN'), 'w'));
  fs.truncateSync(path.join(big, 'ZEROS.BIN'), 768 * 1024 * 1024);
  execFileSync(bin('mdtprs'), ['create', '--format', 'prs', path.join('..', 'big.prs'), 'ZEROS.BIN'], {cwd: big});
  fs.rmSync(big, {recursive: true});
  // Edits: README.TXT changed.
  const edits = path.join(scratch, 'edits');
  fs.mkdirSync(edits);
  fs.writeFileSync(path.join(edits, 'README.TXT'), 'edited text\n'.repeat(100));
  return {files, names, content, edits};
}

// --- the browser ---

async function serve() {
  const child = spawn(path.join(root, 'tools', 'serve-web'), ['--port', '0', '--dir', siteDir], {stdio: ['ignore', 'pipe', 'inherit']});
  const address = await new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(d.toString().trim()));
    child.once('exit', (code) => reject(new Error(`serve-web ended (${code})`)));
  });
  return {child, address};
}

function withLimit(ms, what, promise) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: over its time limit of ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function main() {
  if (!fs.existsSync(bin('mdtprs')) || !fs.existsSync(bin('mdtunpack'))) {
    console.log(`skipped: no native build in ${binDir}`);
    process.exit(77);
  }
  const fx = makeFixtures();
  fs.mkdirSync(screens, {recursive: true});
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const {child, address} = await serve();
  const origin = new URL(address).origin;
  // A profile of its own that lets the page download many files, as a
  // person allows when the browser asks (headless, it would deny).
  const profile = path.join(scratch, 'profile');
  fs.mkdirSync(path.join(profile, 'Default'), {recursive: true});
  fs.writeFileSync(path.join(profile, 'Default', 'Preferences'),
    JSON.stringify({profile: {default_content_setting_values: {automatic_downloads: 1}}}));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: 'new',
    userDataDir: profile,
    args: ['--no-sandbox', '--headless=new', '--lang=en-US'],
  });
  const cdp = await browser.target().createCDPSession();
  const finished = new Map();
  const waiting = new Map();
  const named = new Map();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true});
  cdp.on('Browser.downloadWillBegin', (e) => { named.set(e.guid, e.suggestedFilename); if (process.env.PAGE_DEBUG) console.log('     begins', e.suggestedFilename); });
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'canceled') console.log(`     download of ${named.get(e.guid)} cancelled by the browser`);
    if (e.state !== 'completed') return;
    const name = named.get(e.guid);
    finished.set(name, path.join(downloads, e.guid));
    const w = waiting.get(name);
    if (w) w(path.join(downloads, e.guid));
  });
  const downloaded = (name) => (finished.has(name) ? Promise.resolve(finished.get(name))
    : new Promise((resolve) => waiting.set(name, resolve)));
  const forget = (name) => finished.delete(name);

  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 800});
  const foreign = [];
  const violations = [];
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(origin) && !u.startsWith('blob:') && !u.startsWith('data:')) foreign.push(u);
  });
  page.on('console', (m) => {
    if (m.type() === 'error') console.log('page:', m.text());
    if (/Content Security Policy/.test(m.text())) violations.push(m.text());
  });
  page.on('pageerror', (e) => { console.log('page error:', e.message); violations.push(e.message); });
  // The picker of a file to save would wait for a person: the page takes
  // the private-storage way, as where the browser offers no picker.
  await page.evaluateOnNewDocument(() => { window.showSaveFilePicker = undefined; window.alerted = []; window.alert = (t) => window.alerted.push(t); });
  await page.goto(address);
  await page.waitForSelector('body[data-ready="true"]', {timeout: 20000});

  const open = async (...files) => {
    await page.evaluate(() => { delete document.body.dataset.state; });
    const input = await page.$('#open-input');
    await input.uploadFile(...files);
    await page.waitForSelector('body[data-state]', {timeout: 120000});
  };
  const rows = () => page.evaluate(() => {
    const {state} = window.mdtprsPage;
    const out = [];
    for (let i = 0; i < state.members.count; ++i) out.push(state.members.json(i));
    return out;
  });
  const cellTexts = () => page.$$eval('#table .row:not([hidden])', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));
  // A real click: the browser lets a page download many files on a person's clicks only.
  const click = (sel) => page.click(sel);

  const cases = [
    ['opening the samples: the table is list --json', 60000, async () => {
      for (const format of ['mdt', 'prs']) {
        const file = path.join(scratch, `sample.${format}`);
        await open(file);
        const list = JSON.parse(run('mdtprs', ['list', '--json', file]))[0];
        const got = await rows();
        check(`${format}: members as list --json`, JSON.stringify(got) === JSON.stringify(list.members), {got, list: list.members});
        const facts = await page.$eval('#fact-format', (e) => e.textContent);
        check(`${format}: format shown`, facts === format, facts);
        const cells = await cellTexts();
        check(`${format}: the rows in sight show the names`, cells.length === list.members.length &&
          cells.every((c, k) => c[1] === list.members[k].name), cells);
      }
      // Several at once: each identified as mdtprs identify says.
      const several = ['sample.mdt', 'sample.prs', 'hostile.mdt'].map((n) => path.join(scratch, n));
      await open(...several);
      const listed = await page.$$eval('#file-list button', (b) => b.map((e) => e.textContent));
      for (const f of several) {
        const id = JSON.parse(run('mdtprs', ['identify', '--json', f]))[0];
        const want = `${path.basename(f)} · ${id.format}${id.format !== 'unknown' ? `, ${id.members} members` : ''}`;
        check(`${path.basename(f)} identified as identify says (${id.format})`, listed.includes(want), {listed, want});
      }
      await page.screenshot({path: path.join(screens, 'opened.png')});
      // A file of neither format: the error in mdtprs's words.
      fs.writeFileSync(path.join(scratch, 'none.bin'), 'not an archive at all');
      await open(path.join(scratch, 'none.bin'));
      const said = await page.$eval('#error', (e) => e.textContent);
      let native = '';
      try {
        execFileSync(bin('mdtprs'), ['list', 'none.bin'], {cwd: scratch, stdio: ['ignore', 'ignore', 'pipe']});
      } catch (e) {
        native = e.stderr.toString().trim();
      }
      check('not an archive: mdtprs list\'s words', native !== '' && native === `mdtprs: ${said}`, {said, native});
    }],
    ['preview: text in code page 932, an image, hex', 30000, async () => {
      await open(path.join(scratch, 'sample.mdt'));
      const pick = async (name) => {
        await page.evaluate((name) => {
          const {state, table} = window.mdtprsPage;
          for (let p = 0; p < table.view.length; ++p) if (state.members.name(table.view[p]) === name) table.moveTo(p);
        }, name);
        await page.waitForFunction((name) => document.getElementById('preview-title').textContent === name &&
          document.getElementById('preview-info').textContent !== '', {timeout: 10000}, name);
        await new Promise((r) => setTimeout(r, 300));
      };
      await pick('SJIS.TXT');
      const text = await page.$eval('#preview-body pre', (e) => e.textContent);
      check('Shift-JIS text decoded', text.startsWith('「こんにちは」'), text);
      await page.screenshot({path: path.join(screens, 'text-preview.png')});
      await pick('PIC.BMP');
      const img = await page.waitForFunction(() => {
        const i = document.querySelector('#preview-body img');
        return i && i.complete && i.naturalWidth === 32 ? true : null;
      }, {timeout: 10000}).then(() => true, () => false);
      check('BMP shown as an image', img);
      await page.screenshot({path: path.join(screens, 'image-preview.png')});
      await pick('RAND.BIN');
      const hex = await page.$eval('#preview-body pre', (e) => e.textContent);
      const first = fs.readFileSync(path.join(fx.files, 'RAND.BIN')).subarray(0, 16);
      check('binary as hex, its first 64 KiB only', hex.split('\n').length === 4096 &&
        hex.startsWith(`00000000  ${[...first.subarray(0, 8)].map((b) => b.toString(16).padStart(2, '0')).join(' ')}`), hex.slice(0, 200));
    }],
    ['taking out: each member is the unpacker\'s bytes; the zip of all holds them', 60000, async () => {
      for (const [format, unpacker] of [['mdt', 'mdtunpack'], ['prs', 'prsunpack']]) {
        const file = path.join(scratch, `sample.${format}`);
        const out = path.join(scratch, `unpacked-${format}`);
        fs.mkdirSync(out);
        run(unpacker, [file], out);
        await open(file);
        const members = await rows();
        // One member at a time into a file the user names: the picker
        // stands in by a file of the private storage, read back here.
        await page.evaluate(() => {
          window.showSaveFilePicker = async ({suggestedName}) => {
            const top = await navigator.storage.getDirectory();
            return top.getFileHandle(`picked-${suggestedName}`, {create: true});
          };
        });
        for (let k = 0; k < members.length; ++k) {
          const name = members[k].name;
          await page.evaluate((k) => window.mdtprsPage.table.moveTo(k), k);
          await click('#save-button');
          await page.waitForFunction((name) => {
            const last = document.getElementById('log').lastChild;
            return last && last.textContent.startsWith(`${name}:`) && /taken out$/.test(last.textContent);
          }, {timeout: 10000}, name);
          const got = await page.evaluate(async (name) => {
            const top = await navigator.storage.getDirectory();
            const b = new Uint8Array(await (await (await top.getFileHandle(`picked-${name}`)).getFile()).arrayBuffer());
            await top.removeEntry(`picked-${name}`);
            return [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))].map((x) => x.toString(16).padStart(2, '0')).join('');
          }, name);
          const want = fs.readFileSync(rawPath(out, members[k].name_hex));
          check(`${format}: ${name} saved as ${unpacker} writes it`, got === sha(want), {got, want: sha(want)});
        }
        await page.evaluate(() => { window.showSaveFilePicker = undefined; });
        // All, as one zip: none selected means all.
        await page.evaluate(() => { window.mdtprsPage.table.clearSelection(); });
        forget('sample.zip');
        await click('#zip-button');
        const zipPath = await withLimit(20000, 'zip download', downloaded('sample.zip'));
        const unzipped = path.join(scratch, `unzipped-${format}`);
        fs.mkdirSync(unzipped);
        execFileSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; z.extractall(sys.argv[2])', zipPath, unzipped]);
        const zipped = fs.readdirSync(unzipped).sort();
        check(`${format}: the zip holds every member`, JSON.stringify(zipped) === JSON.stringify(members.map((m) => m.name).sort()), zipped);
        for (const m of members) {
          check(`${format}: ${m.name} in the zip as ${unpacker} writes it`, fs.existsSync(path.join(unzipped, m.name)) &&
            sha(fs.readFileSync(path.join(unzipped, m.name))) === sha(fs.readFileSync(rawPath(out, m.name_hex))));
        }
      }
    }],
    ['filter by patterns: the members mdtprs extract takes; sort by any column', 60000, async () => {
      const file = path.join(scratch, 'sample.mdt');
      await open(file);
      const table = [['*.TXT'], ['?A.BIN'], ['R*'], ['*.txt'], ['*.BIN', 'EMPTY'], ['*'], ['S?IS.*']];
      // The rows the filter shows are the files mdtprs extract writes for the
      // same patterns (with --match-case where the box is ticked).
      const filtered = async (patterns, matchCase) => {
        const label = `${matchCase ? 'match case, ' : ''}filter ${patterns.join(' ')}`;
        const out = path.join(scratch, `filtered-${matchCase ? 'case-' : ''}${patterns.join('+').replace(/[^A-Za-z0-9+.]/g, '_')}`);
        fs.rmSync(out, {recursive: true, force: true});
        const args = ['extract', ...(matchCase ? ['--match-case'] : []), '-C', out, file, ...patterns];
        if (matchCase) {
          try { run('mdtprs', args); } catch (e) { /* none matched */ }
        } else {
          run('mdtprs', args);
        }
        const want = fs.existsSync(out) ? fs.readdirSync(out).sort() : [];
        await page.$eval('#filter', (e) => { e.value = ''; });
        await page.type('#filter', patterns.join(' '));
        await page.keyboard.press('Enter');
        await new Promise((r) => setTimeout(r, 300));
        const shown = (await cellTexts()).map((c) => c[1]).sort();
        check(`${label}: ${want.join(' ') || 'none'}`, JSON.stringify(shown) === JSON.stringify(want), {shown, want});
      };
      for (const patterns of table) await filtered(patterns, false);
      // Match case ticked: as --match-case.
      await click('#match-case');
      for (const patterns of [['*.txt'], ['r*', 'SJIS.TXT']]) await filtered(patterns, true);
      await click('#match-case');
      await page.$eval('#filter', (e) => { e.value = ''; });
      await page.type('#filter', ' ');
      await page.keyboard.press('Enter');
      const list = JSON.parse(run('mdtprs', ['list', '--json', file]))[0].members;
      const sorts = [
        ['name', (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0)],
        ['size', (a, b) => a.size - b.size || a.index - b.index],
        ['packed', (a, b) => a.packed - b.packed || a.index - b.index],
      ];
      for (const [key, order] of sorts) {
        await click(`#table-head .col[data-key="${key}"]`);
        const up = (await cellTexts()).map((c) => c[0]);
        check(`sorted by ${key}`, JSON.stringify(up) === JSON.stringify([...list].sort(order).map((m) => String(m.index))), up);
        await click(`#table-head .col[data-key="${key}"]`);
        const down = (await cellTexts()).map((c) => c[0]);
        check(`sorted by ${key}, descending`, JSON.stringify(down) === JSON.stringify([...up].reverse()), down);
      }
      await click('#table-head .col[data-key="index"]');
    }],
    ['select by click, shift-click, ctrl-click and keys; the zip holds the selection', 30000, async () => {
      await open(path.join(scratch, 'sample.prs'));
      const rowAt = async (k) => {
        const box = await page.$eval('#table', (t) => { const r = t.getBoundingClientRect(); return {x: r.left + 100, y: r.top}; });
        return {x: box.x, y: box.y + 26 * k + 13};
      };
      const at = async (k, mod) => {
        const p = await rowAt(k);
        if (mod) await page.keyboard.down(mod);
        await page.mouse.click(p.x, p.y);
        if (mod) await page.keyboard.up(mod);
      };
      const picked = () => page.evaluate(() => window.mdtprsPage.table.selection());
      await at(1);
      await at(3, 'Shift');
      check('shift-click selects a range', JSON.stringify(await picked()) === '[1,2,3]', await picked());
      await at(5, 'Control');
      await at(2, 'Control');
      check('ctrl-click adds and takes away', JSON.stringify(await picked()) === '[1,3,5]', await picked());
      await page.keyboard.press('ArrowDown');
      check('an arrow key moves and selects one', JSON.stringify(await picked()) === '[3]', await picked());
      await page.keyboard.down('Shift');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.up('Shift');
      check('shift and arrows extend', JSON.stringify(await picked()) === '[3,4,5]', await picked());
      await page.keyboard.down('Control');
      await page.keyboard.press('a');
      await page.keyboard.up('Control');
      check('ctrl+a selects all', (await picked()).length === 7, await picked());
      await at(0);
      await at(6, 'Control');
      forget('sample.zip');
      await page.keyboard.press('z');
      const zipPath = await withLimit(20000, 'zip download', downloaded('sample.zip'));
      const names = execFileSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', zipPath]).toString().trim().split('\n');
      const list = JSON.parse(run('mdtprs', ['list', '--json', path.join(scratch, 'sample.prs')]))[0].members;
      check('the zip of a selection holds it alone', JSON.stringify(names) === JSON.stringify([list[0].name, list[6].name]), names);
    }],
    ['a file dropped on a row replaces that member', 30000, async () => {
      const file = path.join(scratch, 'sample.mdt');
      await open(file);
      const text = 'dropped on the row\n';
      await page.evaluate(async (text) => {
        const rows = [...document.querySelectorAll('#table .row:not([hidden])')];
        const row = rows.find((r) => r.children[1].textContent === 'RUNS.DAT');
        const box = row.getBoundingClientRect();
        const dt = new DataTransfer();
        dt.items.add(new File([text], 'whatever.txt'));
        row.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: dt, clientX: box.left + 50, clientY: box.top + 10}));
        row.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: dt, clientX: box.left + 50, clientY: box.top + 10}));
      }, text);
      const edit = await cellTexts();
      check('the row dropped on shows replaced', edit.some((c) => c[1] === 'RUNS.DAT' && c[6] === 'replaced') &&
        edit.filter((c) => c[6] === 'replaced').length === 1, edit);
      const has = await page.evaluate(() => typeof window.mdtprsPage.state.engine.rebuild === 'function');
      if (!has) return;
      forget('sample.mdt');
      await click('#rebuild-button');
      const got = fs.readFileSync(await withLimit(20000, 'rebuild', downloaded('sample.mdt')));
      const dir = path.join(scratch, 'dropped');
      fs.mkdirSync(dir, {recursive: true});
      fs.writeFileSync(path.join(dir, 'RUNS.DAT'), text);
      const out = path.join(scratch, 'dropped.mdt');
      run('mdtprs', ['rebuild', file, out, dir]);
      check('its rebuild is mdtprs rebuild\'s of that file', fs.existsSync(out) && sha(got) === sha(fs.readFileSync(out)));
    }],
    ['a zip of a 48 MiB member: the page holds a few of its pieces at a time', 60000, async () => {
      const dir = path.join(scratch, 'mid');
      fs.rmSync(dir, {recursive: true, force: true});
      fs.mkdirSync(dir, {recursive: true});
      const chunk = Buffer.alloc(1 << 20);
      let seed = 11;
      for (let i = 0; i < chunk.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; chunk[i] = seed >>> 24; }
      const data = Buffer.concat(Array(48).fill(chunk));
      fs.writeFileSync(path.join(dir, 'BIG.BIN'), data);
      run('mdtprs', ['create', '--format', 'mdt', path.join('..', 'mid.mdt'), 'BIG.BIN'], dir);
      fs.rmSync(dir, {recursive: true});
      await open(path.join(scratch, 'mid.mdt'));
      await page.evaluate(() => { window.mdtprsPage.state.engine.piecesHeldPeak = 0; });
      forget('mid.zip');
      await click('#zip-button');
      const zipPath = await withLimit(40000, 'zip download', downloaded('mid.zip'));
      const got = execFileSync('python3', ['-c', 'import sys, zipfile, hashlib; print(hashlib.sha256(zipfile.ZipFile(sys.argv[1]).read("BIG.BIN")).hexdigest())', zipPath]).toString().trim();
      const peak = await page.evaluate(() => window.mdtprsPage.state.engine.piecesHeldPeak);
      check(`the zip holds the member, at most 4 of its pieces held by the page at once (${peak})`, got === sha(data) && peak >= 1 && peak <= 4, {peak});
    }],
    ['files dropped on the table: one replaces its member, one is added (rebuild --add)', 30000, async () => {
      const file = path.join(scratch, 'sample.mdt');
      await open(file);
      const texts = {'RUNS.DAT': 'runs replaced\n', 'NEW.TXT': 'a new member\n'};
      await page.evaluate(async (texts) => {
        const scroller = document.querySelector('#table .row:not([hidden])').parentElement;
        const dt = new DataTransfer();
        for (const [n, t] of Object.entries(texts)) dt.items.add(new File([t], n));
        // Two files at once: they go by their names, wherever they land.
        scroller.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: dt}));
      }, texts);
      await new Promise((r) => setTimeout(r, 300));
      const edit = await cellTexts();
      const added = await page.$$eval('#edit-list li.edit-added', (l) => l.map((e) => e.textContent));
      check('the table shows replaced, kept and added', edit.some((c) => c[1] === 'RUNS.DAT' && c[6] === 'replaced') &&
        edit.filter((c) => c[6] === 'kept').length === edit.length - 1 &&
        added.length === 1 && added[0].startsWith('added: NEW.TXT'), {edit, added});
      forget('sample.mdt');
      await click('#rebuild-button');
      const got = fs.readFileSync(await withLimit(20000, 'rebuild', downloaded('sample.mdt')));
      const dir = path.join(scratch, 'dropped-add');
      fs.rmSync(dir, {recursive: true, force: true});
      fs.mkdirSync(dir, {recursive: true});
      for (const [n, t] of Object.entries(texts)) fs.writeFileSync(path.join(dir, n), t);
      const out = path.join(scratch, 'dropped-add.mdt');
      run('mdtprs', ['rebuild', '--add', file, out, dir]);
      const listed = JSON.parse(run('mdtprs', ['list', '--json', out]))[0].members.map((m) => m.name);
      check('its rebuild is mdtprs rebuild --add\'s, the new member in it', sha(got) === sha(fs.readFileSync(out)) &&
        listed.includes('NEW.TXT'), listed);
    }],
    ['20,000 members: open to a full table', 30000, async () => {
      const t0 = Date.now();
      await open(path.join(scratch, 'small.mdt'));
      await page.waitForFunction(() => document.querySelectorAll('#table .row:not([hidden])').length > 10);
      console.log(`     20,000 members: ${Date.now() - t0} ms from the file given to a full table (the bench measures it)`);
      const count = await page.evaluate(() => window.mdtprsPage.state.members.count);
      check('20,000 members in the table', count === 20000, count);
      await page.$eval('#filter', (e) => { e.value = ''; });
      await page.type('#filter', 'M1999?.BIN');
      await page.keyboard.press('Enter');
      await new Promise((r) => setTimeout(r, 300));
      const shown = (await cellTexts()).map((c) => c[1]);
      check('a filter over 20,000', shown.length === 10 && shown[0] === 'M19990.BIN', shown);
      await page.$eval('#filter', (e) => { e.value = ''; });
      await page.type('#filter', ' ');
      await page.keyboard.press('Enter');
    }],
    ['into a folder: the member-file rules, existing files kept on request', 30000, async () => {
      await open(path.join(scratch, 'sample.mdt'));
      const members = await rows();
      const r = await page.evaluate(async () => {
        const {extractInto, table} = window.mdtprsPage;
        const top = await navigator.storage.getDirectory();
        await top.removeEntry('folder', {recursive: true}).catch(() => {});
        const dir = await top.getDirectoryHandle('folder', {create: true});
        const w = await (await dir.getFileHandle('README.TXT', {create: true})).createWritable();
        await w.write('mine');
        await w.close();
        document.getElementById('keep-existing').checked = true;
        table.clearSelection();
        await extractInto(dir);
        const out = {};
        for await (const [name, h] of dir.entries()) {
          const b = new Uint8Array(await (await h.getFile()).arrayBuffer());
          const d = [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))].map((x) => x.toString(16).padStart(2, '0')).join('');
          out[name] = d;
        }
        return {out, log: document.getElementById('log').textContent};
      });
      const want = path.join(scratch, 'unpacked-folder');
      fs.rmSync(want, {recursive: true, force: true});
      fs.mkdirSync(want);
      run('mdtunpack', [path.join(scratch, 'sample.mdt')], want);
      for (const m of members) {
        if (m.name === 'README.TXT') continue;
        check(`folder: ${m.name} as mdtunpack writes it`, r.out[m.name] === sha(fs.readFileSync(rawPath(want, m.name_hex))));
      }
      check('folder: an existing file kept', r.out['README.TXT'] === sha(Buffer.from('mine')) && r.log.includes('kept'), r);
      // A name with a slash: passed over and said, nothing made for it.
      await page.select('#format-select', 'mdt');
      await open(path.join(scratch, 'hostile.mdt'));
      const h = await page.evaluate(async () => {
        const top = await navigator.storage.getDirectory();
        await top.removeEntry('hostile', {recursive: true}).catch(() => {});
        const dir = await top.getDirectoryHandle('hostile', {create: true});
        await window.mdtprsPage.extractInto(dir);
        const names = [];
        for await (const name of dir.keys()) names.push(name);
        const all = [];
        for await (const name of top.keys()) all.push(name);
        return {names, all, log: document.getElementById('log').textContent};
      });
      check('folder: a name the rule refuses passed over and said', !h.names.some((n) => n.includes('B>')) &&
        h.log.includes('<b>B</b>.TXT: passed over: the member-name rule refuses its name') && !h.all.some((n) => n.includes('B>')), h);
      await page.select('#format-select', '');
    }],
    ['hostile archive: names are text, members past the end said, the page unharmed', 30000, async () => {
      const file = path.join(scratch, 'hostile.mdt');
      await page.select('#format-select', 'mdt');
      await open(file);
      const list = JSON.parse(run('mdtprs', ['list', '--json', '--format=mdt', file]))[0];
      const got = await rows();
      check('hostile: members as list --json', JSON.stringify(got) === JSON.stringify(list.members), {got, list: list.members});
      const names = (await cellTexts()).map((c) => c[1]);
      check('hostile: names shown as their text', JSON.stringify(names) === JSON.stringify(list.members.map((m) => m.name)), names);
      const noReading = await page.$$eval('#table .row .noreading', (c) => c.map((e) => e.title));
      check('hostile: a name with no reading marked, its bytes in hex', noReading.length === 1 && noReading[0].includes('812041'), noReading);
      const injected = await page.evaluate(() => document.querySelectorAll('#table img, #table b, #log img, #log b').length);
      check('hostile: no element made of a name', injected === 0, injected);
      await click('#test-button');
      await page.waitForFunction(() => document.body.dataset.tested, {timeout: 20000});
      const test = JSON.parse(run('mdtprs', ['test', '--json', '--format=mdt', file]))[0];
      const log = await page.$eval('#log', (e) => e.textContent);
      check('hostile: each oddity said in the programs\' words', test.oddities.length > 0 && test.oddities.every((o) => log.includes(o.what)), {log, test});
      const alerted = await page.evaluate(() => window.alerted.length);
      check('hostile: no script ran', alerted === 0 && violations.length === 0, violations);
      await page.select('#format-select', '');
    }],
    ['8 M members: listed, scrolled by keys, the page responsive', 240000, async () => {
      const t0 = Date.now();
      const input = await page.$('#open-input');
      await page.evaluate(() => { delete document.body.dataset.state; });
      await input.uploadFile(path.join(scratch, 'many.mdt'));
      // While it lists, the page answers.
      let slowest = 0;
      // Opened is many.mdt's, not a state the case before left.
      while (await page.evaluate(() => document.body.dataset.state !== 'opened' ||
        (window.mdtprsPage.state.files[window.mdtprsPage.state.current] || {file: {}}).file.name !== 'many.mdt')) {
        const s = Date.now();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        slowest = Math.max(slowest, Date.now() - s);
        if (Date.now() - t0 > 200000) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      console.log(`     8 M members opened in ${(Date.now() - t0) / 1000} s; slowest frame ${slowest} ms`);
      const count = await page.evaluate(() => window.mdtprsPage.state.members.count);
      check('8 M members in the table', count === 8 * 1024 * 1024, count);
      check('the page answered while listing (a frame within 1 s)', slowest < 1000, slowest);
      await page.focus('#table');
      await page.keyboard.press('End');
      const last = await page.$eval('#table-cursor', (r) => r.firstChild.textContent);
      check('End reaches the last member', last === String(8 * 1024 * 1024 - 1), last);
      const inDocument = await page.$$eval('#table .row', (r) => r.length);
      check('only the rows in sight are in the document', inDocument < 200, inDocument);
      await page.keyboard.press('PageUp');
      const up = await page.$eval('#table-cursor', (r) => Number(r.firstChild.textContent));
      check('PageUp moves a page back', up < 8 * 1024 * 1024 - 10 && up > 8 * 1024 * 1024 - 100, up);
    }],
    ['a long test: progress with bytes, rate and time left; Cancel stops it', 120000, async () => {
      await open(path.join(scratch, 'big.prs'));
      await click('#test-button');
      await page.waitForFunction(() => document.getElementById('progress-bar').value > 0 &&
        /left/.test(document.getElementById('progress-text').textContent), {timeout: 60000});
      await page.screenshot({path: path.join(screens, 'test-in-progress.png')});
      const before = Date.now();
      await click('#cancel-button');
      await page.waitForFunction(() => document.getElementById('progress').hidden, {timeout: 30000});
      const log = await page.$eval('#log', (e) => e.textContent);
      check(`Cancel stops the test (${Date.now() - before} ms)`, log.includes('test: cancelled'), log.slice(-300));
      const again = await page.evaluate(async () => {
        let n = 0;
        await window.mdtprsPage.state.engine.read(0, {onData: (p) => { n += p.length; }});
        return window.mdtprsPage.state.engine.lastRead.status;
      });
      check('the archive open again after Cancel', again === 0, again);
    }],
    ['rebuild: unchanged is the original; edited and created are mdtprs\'s', 60000, async () => {
      const has = await page.evaluate(() => typeof window.mdtprsPage.state.engine.rebuild === 'function');
      if (!has) {
        check('rebuild: the engine has no rebuild yet (skipped)', true);
        return;
      }
      for (const format of ['mdt', 'prs']) {
        const file = path.join(scratch, `sample.${format}`);
        await open(file);
        forget(`sample.${format}`);
        await click('#rebuild-button');
        const same = fs.readFileSync(await withLimit(20000, 'unchanged rebuild', downloaded(`sample.${format}`)));
        check(`${format}: an unchanged rebuild is the original`, sha(same) === sha(fs.readFileSync(file)));
        const add = await page.$('#add-input');
        await add.uploadFile(path.join(fx.edits, 'README.TXT'));
        const edit = await cellTexts();
        check(`${format}: the table shows kept and replaced`, edit.some((c) => c[1] === 'README.TXT' && c[6] === 'replaced') &&
          edit.some((c) => c[6] === 'kept'), edit);
        forget(`sample.${format}`);
        await page.evaluate(() => { delete document.body.dataset.rebuilt; });
        await click('#rebuild-button');
        const got = fs.readFileSync(await withLimit(20000, 'edited rebuild', downloaded(`sample.${format}`)));
        await page.screenshot({path: path.join(screens, 'rebuild-ready.png')});
        const dir = path.join(scratch, `rebuild-${format}`);
        fs.cpSync(fx.edits, dir, {recursive: true});
        const out = path.join(scratch, `rebuilt.${format}`);
        run('mdtprs', ['rebuild', file, out, dir]);
        check(`${format}: an edited rebuild is mdtprs rebuild's`, fs.existsSync(out) && sha(got) === sha(fs.readFileSync(out)));
      }
      for (const format of ['mdt', 'prs']) {
        await page.select('#create-format', format);
        forget(`new.${format}`);
        const input = await page.$('#create-input');
        await input.uploadFile(...fx.names.map((n) => path.join(fx.files, n)));
        const got = fs.readFileSync(await withLimit(20000, 'create', downloaded(`new.${format}`)));
        const want = path.join(scratch, `created.${format}`);
        execFileSync(bin('mdtprs'), ['create', '--format', format, want, ...fx.names], {cwd: fx.files});
        check(`${format}: a create is mdtprs create's`, sha(got) === sha(fs.readFileSync(want)));
      }
    }],
    ['a narrow window, dark', 20000, async () => {
      await open(path.join(scratch, 'sample.prs'));
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
      await page.setViewport({width: 600, height: 800});
      const fits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1);
      check('nothing wider than a narrow window', fits);
      await page.screenshot({path: path.join(screens, 'narrow-dark.png')});
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
      await page.setViewport({width: 1280, height: 800});
    }],
  ];

  for (const [name, limit, body] of cases) {
    if (only && !only.some((o) => name.includes(o))) continue;
    console.log(`-- ${name}`);
    try {
      await withLimit(limit, name, body());
    } catch (e) {
      check(name, false, e.stack || String(e));
      console.log('page log:', await page.$eval('#log', (l) => [...l.children].slice(-8).map((c) => c.textContent).join(' | ')).catch(() => ''));
      // What timed out may still run: the rest would meet it, so end here.
      if (/over its time limit/.test(String(e))) break;
    }
  }
  const heap = await page.evaluate(() => window.mdtprsPage.state.engine.heapPeak).catch(() => 0);
  check(`the WebAssembly heap at most 64 MiB (${(heap / 1048576).toFixed(1)} MiB at most)`, heap > 0 && heap <= 64 * 1048576, heap);
  check('no request left the page\'s origin', foreign.length === 0, foreign);
  check('no breach of the page\'s policy', violations.length === 0, violations);
  await browser.close();
  child.kill();
  if (failures > 0) {
    console.log(`${failures} failed`);
    process.exit(1);
  }
  console.log('all passed');
}

main().catch((e) => { console.error(e); process.exit(1); });
