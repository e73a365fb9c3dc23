// The page's engine timed in headless Chromium: for each ARCHIVE, the
// commands asked (open: open and the members listed to the last; test;
// rebuild: an unchanged rebuild to its File), each run RUNS times in a
// fresh engine; a JSON line each: the median ms and the largest heap.
// Usage: node bench/web.mjs SITE_DIR RUNS ARCHIVE:open,test,rebuild[:FORMAT] ...
// (run by bench/run web, which passes the sets of bench/run mdtprs).
import path from 'node:path';
import {openEngine} from '../web/engine/check/drive.mjs';

const [siteDir, runsArg, ...jobs] = process.argv.slice(2);
const runs = Number(runsArg) || 3;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

const d = await openEngine(path.resolve(siteDir), '/nonexistent');
for (const job of jobs) {
  const parts = job.split(':');
  const format = ['mdt', 'prs'].includes(parts[parts.length - 1]) ? parts.pop() : null;
  const commands = parts.pop().split(',');
  const file = path.resolve(parts.join(':'));
  await d.give([file]);
  for (const command of commands) {
    const times = [];
    let heap = 0;
    let outcome = null;
    for (let i = 0; i < runs; ++i) {
      const r = await d.page.evaluate(async (command, format) => {
        // A fresh worker each run: the heap seen is this run's alone.
        engine.terminate();
        window.engine = await window.client.startEngine();
        const file = window.picked[0];
        const t0 = performance.now();
        let outcome;
        if (command === 'open') {
          const o = await engine.open(file, {format});
          const m = await engine.members();
          outcome = {members: m.count, format: o.format, note: o.note};
        } else {
          await engine.open(file, {format});
          const t1 = performance.now();
          if (command === 'test') {
            const t = await engine.test();
            outcome = {ok: t.ok, oddities: t.oddities.length, status: t.status};
          } else {
            const b = await engine.rebuild({});
            outcome = {status: b.status, size: b.output ? b.output.size : -1, where: b.where};
          }
          // open is timed by its own command.
          return {ms: performance.now() - t1, heap: engine.heapPeak, outcome};
        }
        return {ms: performance.now() - t0, heap: engine.heapPeak, outcome};
      }, command, format).catch((e) => ({ms: NaN, heap: 0, outcome: {error: String(e.message || JSON.stringify(e))}}));
      times.push(r.ms);
      heap = Math.max(heap, r.heap);
      outcome = r.outcome;
    }
    console.log(JSON.stringify({archive: file, format, command, ms: median(times), heap, outcome}));
  }
}
if (d.foreign.length) console.log(JSON.stringify({foreign: d.foreign}));
await d.close();
