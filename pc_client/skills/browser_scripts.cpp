#include "skills/browser_scripts.h"

namespace pelbo::browser_control {

const char* const JS_PRELUDE = R"JS(
function norm(v) { return (v == null ? '' : String(v)).replace(/\s+/g, ' ').trim(); }
function visible(el) {
  if (!el || !el.getBoundingClientRect) return false;
  const r = el.getBoundingClientRect();
  if (!(r.width > 0 && r.height > 0)) return false;
  const s = getComputedStyle(el);
  return s.visibility !== 'hidden' && s.display !== 'none';
}
function labelOf(el) {
  const parts = [];
  if (el.labels) for (const l of el.labels) parts.push(l.innerText);
  for (const id of (el.getAttribute('aria-labelledby') || '').split(/\s+/)) {
    if (!id) continue;
    const t = document.getElementById(id);
    if (t) parts.push(t.innerText);
  }
  for (const a of ['aria-label', 'title', 'alt', 'placeholder']) {
    const v = el.getAttribute(a);
    if (v) parts.push(v);
  }
  return norm(parts.join(' '));
}
function shown(el) {
  if (el.tagName === 'INPUT') {
    const t = (el.getAttribute('type') || '').toLowerCase();
    if (t === 'submit' || t === 'button' || t === 'reset') return norm(el.value);
    return labelOf(el);
  }
  const inner = el.innerText;
  const t = norm(inner ? inner : el.textContent);
  return t || labelOf(el);
}
function resolve(sel) {
  const m = /^(text|label)=([\s\S]*)$/i.exec(sel);
  if (m) {
    const kind = m[1].toLowerCase();
    const want = norm(m[2]).toLowerCase();
    const query = kind === 'text'
      ? 'a,button,summary,label,[role=button],[role=link],[role=menuitem],[role=tab],[role=checkbox],' +
        '[role=radio],[role=option],input[type=submit],input[type=button],input[type=checkbox],input[type=radio]'
      : 'input,textarea,select,[contenteditable=""],[contenteditable=true]';
    const hits = [], exact = [];
    for (const el of document.querySelectorAll(query)) {
      if (!visible(el)) continue;
      const own = kind === 'text' ? shown(el) : labelOf(el);
      const txt = (kind === 'text' ? own : own + ' ' + (el.getAttribute('name') || '') + ' ' + (el.id || '')).toLowerCase();
      if (!txt.includes(want)) continue;
      hits.push(el);
      if (own.toLowerCase() === want) exact.push(el);
    }
    const list = exact.length ? exact : hits;
    return {el: list[0] || null, count: list.length};
  }
  const all = document.querySelectorAll(sel);
  return {el: all[0] || null, count: all.length};
}
)JS";

const char* const JS_READ = R"JS(
const root = a0 ? resolve(a0).el : document.body;
if (!root) return {found: false};
const t = root.innerText || '';
return {found: true, title: document.title, url: location.href, length: t.length, text: t.slice(0, 30000)};
)JS";

const char* const JS_FIND = R"JS(
const r = resolve(a0);
const el = r.el;
if (!el) return {found: false};
if (a1 && el.scrollIntoView) el.scrollIntoView({block: 'center', inline: 'center'});
const b = el.getBoundingClientRect();
const cx = b.left + b.width / 2, cy = b.top + b.height / 2;
let covered = false;
if (cx >= 0 && cy >= 0 && cx < innerWidth && cy < innerHeight) {
  const top = document.elementFromPoint(cx, cy);
  covered = !!top && !(top === el || el.contains(top) || top.contains(el));
}
const attr = n => el.getAttribute(n) || '';
const type = attr('type').toLowerCase();
const tag = el.tagName.toLowerCase();
let caption = '';
if (el.labels && el.labels.length) caption = norm(el.labels[0].innerText);
if (!caption) caption = norm(attr('aria-label'));
if (!caption) caption = norm(attr('placeholder'));
const security = getComputedStyle(el).getPropertyValue('-webkit-text-security');
return {
  found: true, count: r.count, tag: tag, type: type, name: attr('name'), id: el.id || '',
  autocomplete: attr('autocomplete'), label: labelOf(el), caption: caption, shown: shown(el),
  href: typeof el.href === 'string' ? el.href : '',
  disabled: !!el.disabled, readonly: !!el.readOnly, editable: !!el.isContentEditable,
  submits: !!el.form && (type === 'submit' || (tag === 'button' && !el.hasAttribute('type'))),
  x: Math.round(cx), y: Math.round(cy), w: Math.round(b.width), h: Math.round(b.height),
  covered: covered, download: el.hasAttribute('download'),
  masked: !!security && security !== 'none'
};
)JS";

const char* const JS_PREPARE_FILL = R"JS(
const el = resolve(a0).el;
if (!el) return {status: 'gone'};
if (el.tagName === 'SELECT') {
  const want = norm(a1).toLowerCase();
  const opts = Array.from(el.options);
  let pick = opts.find(o => norm(o.text).toLowerCase() === want || String(o.value).toLowerCase() === want);
  if (!pick) pick = opts.find(o => norm(o.text).toLowerCase().includes(want));
  if (!pick) return {status: 'no_option', options: opts.slice(0, 15).map(o => norm(o.text))};
  el.value = pick.value;
  el.dispatchEvent(new Event('input', {bubbles: true}));
  el.dispatchEvent(new Event('change', {bubbles: true}));
  return {status: 'done', chosen: norm(pick.text)};
}
el.focus();
if (el.isContentEditable) {
  const range = document.createRange();
  range.selectNodeContents(el);
  const s = getSelection();
  s.removeAllRanges();
  s.addRange(range);
} else if (typeof el.select === 'function') {
  el.select();
}
return {status: 'ready'};
)JS";

const char* const JS_CHECK_FOCUS = R"JS(
const el = resolve(a0).el;
const f = document.activeElement;
return {
  inside: !!el && !!f && (f === el || el.contains(f)),
  password: !!f && f.tagName === 'INPUT' && (f.getAttribute('type') || '').toLowerCase() === 'password'
};
)JS";

const char* const JS_VERIFY_FILL = R"JS(
const el = resolve(a0).el;
if (!el) return false;
return (el.isContentEditable ? el.innerText : el.value) === a1;
)JS";

const char* const JS_FORCE_FILL = R"JS(
const el = resolve(a0).el;
if (!el) return false;
if (el.isContentEditable) {
  el.textContent = a1;
} else {
  const proto = el.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const d = Object.getOwnPropertyDescriptor(proto, 'value');
  if (d && d.set) d.set.call(el, a1); else el.value = a1;
}
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
return true;
)JS";

const char* const JS_CLICK_FALLBACK = R"JS(
const el = resolve(a0).el;
if (el) el.click();
return !!el;
)JS";

}  // namespace pelbo::browser_control
