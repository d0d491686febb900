// The page's way to the back end: commands, events and the window, through `window.qel`.
import { reportError, setReporter } from './errors.js';
import { toast } from './toast.js';

const qel = window.qel;
const missing = () => Promise.reject('no connection to the program');

export const invoke = (cmd, args = {}) => (qel ? qel.invoke(cmd, args) : missing());
export const listen = (event, handler) => (qel ? qel.listen(event, handler) : missing());

// invoke, showing the back end's error text in an error toast unless quiet; the failure is
// passed on to the caller in every case.
export function call(cmd, args = {}, { quiet = false } = {}) {
  return invoke(cmd, args).catch((e) => {
    if (!quiet) toast(String(e), 'error');
    throw e;
  });
}

const noWindow = { minimize: missing, toggleMaximize: missing, close: missing,
  isMaximized: missing, onResized: missing };
export const appWindow = qel ? qel.window : noWindow;

setReporter(invoke);
export { reportError };
