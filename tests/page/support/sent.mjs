// The commands a page sent, in order, read from its messages to the test host.
export function recordSent(page) {
  const sent = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/__host/message')) return;
    try {
      const m = JSON.parse(r.postData() || '');
      if (m.kind === 'invoke') sent.push({ cmd: m.cmd, args: m.args });
    } catch {
      // not a command
    }
  });
  return {
    all: () => sent.slice(),
    named: (cmd) => sent.filter((s) => s.cmd === cmd).map((s) => s.args),
  };
}
