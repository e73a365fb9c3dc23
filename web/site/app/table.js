// The members' table: only the rows in sight are in the document (a pool
// of row elements moved and refilled as it scrolls), so that 8 M members
// scroll as 20 do. The table holds a view (the members shown, in order)
// and the selection; the page fills rows through `describe`.
import {el} from './util.js';

const OVERSCAN = 8;
// Browsers cap an element's height (some 33 M pixels in Chromium): past
// this the scroll bar stands for the rows in proportion, not pixel for pixel.
const MAX_SPACE = 8e6;

export class MemberTable {
  constructor(scroller, space, {describe, onCursor, onActivate, onDrop}) {
    this.scroller = scroller;
    this.space = space;
    this.describe = describe;
    this.onCursor = onCursor;
    this.onActivate = onActivate;
    this.onDrop = onDrop;
    this.rowHeight = 26;
    this.view = new Uint32Array(0);  // member indexes, in the order shown
    this.selected = new Uint8Array(0); // by member index
    this.selectedCount = 0;
    this.cursor = -1;  // a position in view
    this.anchor = -1;
    this.pool = [];
    this.frame = 0;
    scroller.addEventListener('scroll', () => this.schedule());
    new ResizeObserver(() => this.schedule()).observe(scroller);
    scroller.addEventListener('mousedown', (e) => this.mouse(e));
    scroller.addEventListener('dblclick', (e) => {
      const p = this.positionOf(e);
      if (p >= 0) this.onActivate(this.view[p]);
    });
    scroller.addEventListener('keydown', (e) => this.key(e));
    scroller.addEventListener('dragover', (e) => this.dragOver(e));
    scroller.addEventListener('dragleave', () => this.markDrop(-1));
    scroller.addEventListener('drop', (e) => {
      const p = this.positionOf(e);
      this.markDrop(-1);
      if (e.dataTransfer && e.dataTransfer.files.length > 0) {
        e.preventDefault();
        e.stopPropagation();
        this.onDrop([...e.dataTransfer.files], p >= 0 ? this.view[p] : -1);
      }
    });
  }

  reset(count) {
    this.selected = new Uint8Array(count);
    this.selectedCount = 0;
    this.cursor = -1;
    this.anchor = -1;
    this.setView(identity(count));
  }

  setView(view) {
    this.view = view;
    if (this.cursor >= view.length) this.cursor = view.length - 1;
    this.space.style.height = `${Math.min(view.length * this.rowHeight, MAX_SPACE)}px`;
    this.render();
  }

  // The rows that fit in sight, and the highest first row.
  lastTop() {
    return Math.max(0, this.view.length - this.scroller.clientHeight / this.rowHeight);
  }

  // The row (fractional) at the top of the view for the scroll position.
  topRow() {
    const total = this.view.length * this.rowHeight;
    if (total <= MAX_SPACE) return this.scroller.scrollTop / this.rowHeight;
    const scrollable = Math.max(1, MAX_SPACE - this.scroller.clientHeight);
    return Math.min(1, this.scroller.scrollTop / scrollable) * this.lastTop();
  }

  setTopRow(row) {
    const total = this.view.length * this.rowHeight;
    if (total <= MAX_SPACE) {
      this.scroller.scrollTop = row * this.rowHeight;
      return;
    }
    const scrollable = Math.max(1, MAX_SPACE - this.scroller.clientHeight);
    const last = this.lastTop();
    this.scroller.scrollTop = last > 0 ? (row / last) * scrollable : 0;
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  refresh() {
    this.render();
  }

  render() {
    const h = this.rowHeight;
    const topRow = this.topRow();
    const scrollTop = this.scroller.scrollTop;
    const first = Math.max(0, Math.floor(topRow) - OVERSCAN);
    const last = Math.min(this.view.length, Math.ceil(topRow + this.scroller.clientHeight / h) + OVERSCAN);
    const need = Math.max(0, last - first);
    while (this.pool.length < need) {
      const row = el('div', {cls: 'row', attrs: {role: 'row'}});
      this.space.append(row);
      this.pool.push(row);
    }
    for (let k = 0; k < this.pool.length; ++k) {
      const row = this.pool[k];
      const p = first + k;
      if (k >= need) {
        row.hidden = true;
        row.dataset.position = '';
        continue;
      }
      row.hidden = false;
      const index = this.view[p];
      row.style.transform = `translateY(${scrollTop + (p - topRow) * h}px)`;
      if (row.dataset.position !== String(p) || row.dataset.index !== String(index) || row.dataset.stale) {
        row.replaceChildren(...this.describe(index));
        row.dataset.position = String(p);
        row.dataset.index = String(index);
        delete row.dataset.stale;
      }
      row.id = p === this.cursor ? 'table-cursor' : '';
      row.setAttribute('aria-selected', this.selected[index] ? 'true' : 'false');
      row.classList.toggle('cursor', p === this.cursor);
    }
  }

  // Rows drawn again (their member changed: an edit).
  invalidate() {
    for (const row of this.pool) row.dataset.stale = '1';
    this.render();
  }

  positionOf(e) {
    const rect = this.scroller.getBoundingClientRect();
    const y = e.clientY - rect.top - this.scroller.clientTop;
    if (y < 0 || y >= this.scroller.clientHeight) return -1;
    const p = Math.floor(this.topRow() + y / this.rowHeight);
    return p >= 0 && p < this.view.length ? p : -1;
  }

  setSelected(index, on) {
    if (!!this.selected[index] === on) return;
    this.selected[index] = on ? 1 : 0;
    this.selectedCount += on ? 1 : -1;
  }

  clearSelection() {
    this.selected.fill(0);
    this.selectedCount = 0;
  }

  selectRange(a, b) {
    const [lo, hi] = a < b ? [a, b] : [b, a];
    for (let p = lo; p <= hi; ++p) this.setSelected(this.view[p], true);
  }

  selectAll() {
    for (let p = 0; p < this.view.length; ++p) this.setSelected(this.view[p], true);
    this.render();
    this.onCursor(this.cursorIndex());
  }

  // Members selected, in archive order.
  selection() {
    const out = [];
    for (let i = 0; i < this.selected.length; ++i) if (this.selected[i]) out.push(i);
    return out;
  }

  cursorIndex() {
    return this.cursor >= 0 && this.cursor < this.view.length ? this.view[this.cursor] : -1;
  }

  moveTo(p, {extend = false, toggle = false, keep = false} = {}) {
    if (this.view.length === 0) return;
    p = Math.max(0, Math.min(this.view.length - 1, p));
    if (extend) {
      if (this.anchor < 0) this.anchor = this.cursor >= 0 ? this.cursor : p;
      this.clearSelection();
      this.selectRange(this.anchor, p);
    } else if (toggle) {
      const i = this.view[p];
      this.setSelected(i, !this.selected[i]);
      this.anchor = p;
    } else if (!keep) {
      this.clearSelection();
      this.setSelected(this.view[p], true);
      this.anchor = p;
    }
    this.cursor = p;
    this.scrollIntoView(p);
    this.render();
    this.scroller.setAttribute('aria-activedescendant', 'table-cursor');
    this.onCursor(this.cursorIndex());
  }

  scrollIntoView(p) {
    const inSight = this.scroller.clientHeight / this.rowHeight;
    const top = this.topRow();
    if (p < top) this.setTopRow(p);
    else if (p + 1 > top + inSight) this.setTopRow(p + 1 - inSight);
  }

  mouse(e) {
    if (e.button !== 0) return;
    const p = this.positionOf(e);
    if (p < 0) return;
    this.scroller.focus({preventScroll: true});
    this.moveTo(p, {extend: e.shiftKey, toggle: e.ctrlKey || e.metaKey});
  }

  key(e) {
    const page = Math.max(1, Math.floor(this.scroller.clientHeight / this.rowHeight) - 1);
    const at = this.cursor < 0 ? -1 : this.cursor;
    const ctrl = e.ctrlKey || e.metaKey;
    const moves = {
      ArrowDown: at + 1, ArrowUp: Math.max(0, at - 1), PageDown: at + page,
      PageUp: Math.max(0, at - page), Home: 0, End: this.view.length - 1,
    };
    if (e.key in moves) {
      e.preventDefault();
      this.moveTo(moves[e.key], {extend: e.shiftKey, keep: ctrl && !e.shiftKey});
    } else if (e.key === ' ' && at >= 0) {
      e.preventDefault();
      this.moveTo(at, {toggle: true});
    } else if (e.key === 'a' && ctrl) {
      e.preventDefault();
      this.selectAll();
    } else if (e.key === 'Escape') {
      this.clearSelection();
      this.render();
    } else if (e.key === 'Enter' && at >= 0) {
      e.preventDefault();
      this.onActivate(this.view[at]);
    }
  }

  dragOver(e) {
    if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
    e.preventDefault();
    this.markDrop(this.positionOf(e));
  }

  markDrop(p) {
    for (const row of this.pool) row.classList.toggle('drop-target', p >= 0 && row.dataset.position === String(p));
  }
}

export function identity(n) {
  const v = new Uint32Array(n);
  for (let i = 0; i < n; ++i) v[i] = i;
  return v;
}
