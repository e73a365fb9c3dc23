// A member looked into: images the browser shows itself, text in the
// chosen encoding, anything else as hex. Only what the preview needs is
// read: the first 64 KiB, the whole member only for an image.
import {bytes, el} from './util.js';

export const PREVIEW_BYTES = 64 * 1024;
const IMAGE_MAX = 32 * 1024 * 1024;

const images = [
  {type: 'image/png', magic: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]},
  {type: 'image/gif', magic: [0x47, 0x49, 0x46, 0x38]},
  {type: 'image/jpeg', magic: [0xff, 0xd8, 0xff]},
  {type: 'image/bmp', magic: [0x42, 0x4d]},
];

export function imageType(b) {
  for (const {type, magic} of images) {
    if (b.length >= magic.length && magic.every((m, k) => b[k] === m)) return type;
  }
  return null;
}

// Text where few bytes are controls other than tab, line ends, ^Z and ESC.
export function looksLikeText(b) {
  if (b.length === 0) return true;
  let odd = 0;
  for (let k = 0; k < b.length; ++k) {
    const c = b[k];
    if (c < 0x20 && c !== 9 && c !== 10 && c !== 13 && c !== 0x1a && c !== 0x1b) ++odd;
  }
  return odd * 100 <= b.length;
}

export function hexDump(b, base = 0) {
  const lines = [];
  for (let at = 0; at < b.length; at += 16) {
    const row = b.subarray(at, at + 16);
    let hex = '';
    let text = '';
    for (let k = 0; k < 16; ++k) {
      if (k < row.length) {
        hex += (row[k] < 16 ? '0' : '') + row[k].toString(16) + (k === 7 ? '  ' : ' ');
        text += row[k] >= 0x20 && row[k] < 0x7f ? String.fromCharCode(row[k]) : '.';
      } else {
        hex += k === 7 ? '    ' : '   ';
      }
    }
    lines.push(`${(base + at).toString(16).padStart(8, '0')}  ${hex} ${text}`);
  }
  return lines.join('\n');
}

function join(pieces, n) {
  const all = new Uint8Array(n);
  let at = 0;
  for (const p of pieces) {
    all.set(p.subarray(0, Math.min(p.length, n - at)), at);
    at += p.length;
    if (at >= n) break;
  }
  return all;
}

async function readSome(engine, index, limit) {
  const pieces = [];
  let n = 0;
  await engine.read(index, {limit, onData: (p) => { pieces.push(p); n += p.length; }});
  return join(pieces, n);
}

// Shows member `index` (of size `size`) in `body`; `mode` auto, text or
// hex; `encoding` a TextDecoder label. Returns what the info line says.
export async function showPreview(engine, body, index, size, {mode, encoding}) {
  const head = await readSome(engine, index, PREVIEW_BYTES);
  const type = imageType(head);
  if ((mode === 'auto' && type !== null) && size <= IMAGE_MAX) {
    const whole = head.length < size ? await readSome(engine, index, size) : head;
    const url = URL.createObjectURL(new Blob([whole], {type}));
    const img = el('img', {attrs: {alt: `image, ${type}`}});
    img.addEventListener('load', () => {
      URL.revokeObjectURL(url);
      // A small picture drawn larger, by whole pixels.
      const k = Math.floor(256 / Math.max(img.naturalWidth, img.naturalHeight, 1));
      if (k > 1) img.style.width = `${img.naturalWidth * k}px`;
    }, {once: true});
    img.addEventListener('error', () => {
      URL.revokeObjectURL(url);
      body.replaceChildren(el('pre', {cls: 'hex', text: hexDump(head)}));
    }, {once: true});
    img.src = url;
    body.replaceChildren(img);
    return {kind: 'image', read: whole.length, text: `${type.slice(6).toUpperCase()} image, ${bytes(size)}`};
  }
  const asText = mode === 'text' || (mode === 'auto' && looksLikeText(head));
  const cut = head.length < size ? `, the first ${bytes(head.length)} of ${bytes(size)}` : `, ${bytes(size)}`;
  if (asText) {
    let text;
    try {
      text = new TextDecoder(encoding).decode(head, {stream: head.length < size});
    } catch (e) {
      text = new TextDecoder('utf-8').decode(head);
    }
    body.replaceChildren(el('pre', {cls: 'text', text}));
    return {kind: 'text', read: head.length, text: `text as ${encoding}${cut}`};
  }
  body.replaceChildren(el('pre', {cls: 'hex', text: hexDump(head)}));
  return {kind: 'hex', read: head.length, text: `hex${cut}`};
}
