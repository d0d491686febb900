// Markup put into the page only when it changed. Each element built through `patch` keeps the
// markup it was last built from; patching it with the same markup again leaves it as it is,
// so that a redraw touches only what is new (and focus, scroll position and loading images
// stay where nothing changed).
const built = new WeakMap();

// The elements that `markup` describes, not yet in the page.
export function parse(markup) {
  const tpl = document.createElement('template');
  tpl.innerHTML = markup;
  return tpl.content;
}

// `el`'s content as `markup` says, all of it replaced.
export function replaceContent(el, markup) {
  el.innerHTML = markup;
}

// Of `el`'s top-level parts from the one at `from` on, only those that differ from the
// markup's are replaced; all of them when their number differs.
export function replaceChanged(el, markup, from = 0) {
  const fresh = [...parse(markup).children];
  const old = [...el.children];
  if (fresh.length !== old.length) {
    el.replaceChildren(...fresh);
    return;
  }
  for (let i = from; i < fresh.length; i++) {
    if (fresh[i].outerHTML !== old[i].outerHTML) old[i].replaceWith(fresh[i]);
  }
}

// Builds `el` from `markup` with `put(el, markup)` unless it was last built from the same
// markup. True when it built.
export function patch(el, markup, put = replaceContent) {
  if (built.get(el) === markup) return false;
  put(el, markup);
  built.set(el, markup);
  return true;
}

// The next patch of `el` builds it whatever its markup.
export function forget(el) {
  built.delete(el);
}
