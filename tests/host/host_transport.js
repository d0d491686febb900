// The test host's channel under the page's script interface: messages go as HTTP POST to the
// host, events come as server-sent events. Runs before the interface script, which picks it up
// from `window.__qelTransport`. The host writes its own base path, with the per-run secret, in
// place of the marker in `base`.
(() => {
  'use strict';
  const base = '__QEL_HOST_BASE__';

  // Every message waits until the event stream is open, so that an answer to a command also
  // means that every later event reaches the page.
  const opened = new Promise((resolve) => {
    const source = new EventSource(base + 'events');
    source.addEventListener('open', () => resolve(), { once: true });
    source.addEventListener('message', (e) => {
      const m = JSON.parse(e.data);
      if (window.__qelDeliver) window.__qelDeliver(m.event, m.payload);
    });
  });

  window.__qelTransport = {
    send: (text) => opened
      .then(() => fetch(base + 'message', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: text,
      }))
      .then((r) => {
        if (!r.ok) throw new Error('test host answered ' + r.status);
        return r.text();
      }),
  };
})();
