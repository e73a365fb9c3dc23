// Small helpers: elements made with their text set as text (never as
// HTML), and numbers in words a person reads.

export function el(tag, {cls, text, title, attrs} = {}, children = []) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (title) e.title = title;
  if (attrs) for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  for (const c of children) e.append(c);
  return e;
}

export function $(id) {
  return document.getElementById(id);
}

export function bytes(n) {
  if (!Number.isFinite(n)) return '';
  if (n < 1024) return `${n} B`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let v = n / 1024;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    ++u;
  }
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[u]}`;
}

export function duration(s) {
  if (!Number.isFinite(s) || s < 0) return '';
  if (s < 60) return `${Math.ceil(s)} s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} min ${Math.round(s - m * 60)} s`;
  return `${Math.floor(m / 60)} h ${m % 60} min`;
}

export function grouped(n) {
  return Number(n).toLocaleString('en-US');
}

// A File or Blob handed to the browser as a download under `name`.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el('a', {attrs: {href: url, download: name}});
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Bytes, rate and time left of work that goes through `total` bytes.
export function rateLine(done, total, startedMs) {
  const elapsed = (performance.now() - startedMs) / 1000;
  const rate = elapsed > 0 ? done / elapsed : 0;
  const left = rate > 0 ? (total - done) / rate : NaN;
  let s = `${bytes(done)} of ${bytes(total)}`;
  if (elapsed > 0.25 && rate > 0) s += `, ${bytes(rate)}/s, ${duration(left)} left`;
  return s;
}
