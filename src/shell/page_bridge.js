// Qel's script interface for the page: injected into the document before any script of the
// page runs. It defines one global, `window.qel`:
//
//   qel.invoke(cmd, args)      -> Promise of the command's JSON answer; rejects with one text
//   qel.listen(event, handler) -> Promise of a function that ends the subscription; the handler
//                                 receives the event's payload alone
//   qel.window.minimize(), .toggleMaximize(), .close(), .isMaximized() (-> Promise of a bool),
//             .startDragging(), .onResized(handler) (-> Promise of an unlisten function)
//
// Elements carrying the attribute `data-qel-drag-region` move the window when pressed with the
// first button and maximise or restore it on a double click (the element itself, not its
// children, which need the attribute of their own).
//
// The channel underneath: every call is one JSON text handed to `transport.send`, which
// answers with one JSON text {"ok":true,"value":...} or {"ok":false,"error":"..."}. The desktop
// shell is reached through WebKit's message handler "qel"; a test host may set
// `window.__qelTransport` ({send(text) -> Promise of text}) before this script runs. Events
// arrive as calls of `window.__qelDeliver(name, payload)`.
(() => {
  'use strict';
  if (window.qel) return;

  const transport = window.__qelTransport || (() => {
    const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.qel;
    if (!handler) return null;
    return { send: (text) => handler.postMessage(text) };
  })();

  const asText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

  function send(message) {
    if (!transport) return Promise.reject('no connection to the program');
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(asText(e));
    }
    return Promise.resolve()
      .then(() => transport.send(text))
      .then((reply) => {
        const r = typeof reply === 'string' ? JSON.parse(reply) : reply;
        if (r && r.ok === true) return r.value === undefined ? null : r.value;
        throw (r && typeof r.error === 'string') ? r.error : 'invalid answer';
      }, (e) => { throw asText(e); });
  }

  function invoke(cmd, args) {
    return send({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args });
  }

  const listeners = new Map();

  function listen(event, handler) {
    if (typeof event !== 'string' || typeof handler !== 'function') {
      return Promise.reject('listen needs an event name and a handler');
    }
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of [...set]) {
      if (!set.has(entry)) continue;
      try {
        entry.handler(payload);
      } catch (e) {
        // Reported like any uncaught error of the page, without stopping the other handlers.
        setTimeout(() => { throw e; });
      }
    }
  }

  const windowOp = (op) => send({ kind: 'window', op });
  const appWindow = Object.freeze({
    minimize: () => windowOp('minimize').then(() => undefined),
    toggleMaximize: () => windowOp('toggleMaximize').then(() => undefined),
    close: () => windowOp('close').then(() => undefined),
    isMaximized: () => windowOp('isMaximized').then((v) => v === true),
    startDragging: () => windowOp('startDragging').then(() => undefined),
    onResized: (handler) => listen('qel://window-resized', handler),
  });

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-qel-drag-region')) return;
    e.preventDefault();
    (e.detail === 2 ? appWindow.toggleMaximize() : appWindow.startDragging()).catch(() => {});
  }, true);

  Object.defineProperty(window, '__qelDeliver', { value: deliver });
  Object.defineProperty(window, 'qel', {
    value: Object.freeze({ invoke, listen, window: appWindow }),
    enumerable: true,
  });

  // Events wait in the program until this document can take them.
  if (transport) send({ kind: 'ready' }).catch(() => {});
})();
