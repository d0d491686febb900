// Reporting the page's own failures to the back end (they land in the activity log). Loaded
// before anything else, so that the hooks see every later failure.

let invoke = null;

// The channel is handed over once it exists; before that reports are dropped.
export function setReporter(fn) {
  invoke = fn;
}

export function reportError(value) {
  const message = value && value.stack ? String(value.stack) : String(value);
  try {
    if (invoke) Promise.resolve(invoke('ui_error', { message })).catch(() => {});
  } catch {
    // a report that fails is never reported again
  }
}

function fileName(url) {
  const s = String(url || '');
  return s.slice(s.lastIndexOf('/') + 1);
}

window.addEventListener('error', (e) => {
  if (!(e instanceof ErrorEvent)) return;  // a resource that failed to load, not a script error
  reportError(`${e.message} @ ${fileName(e.filename)}:${e.lineno}`);
});

window.addEventListener('unhandledrejection', (e) => {
  const r = e.reason;
  reportError(r && r.stack ? r.stack : r);
});
