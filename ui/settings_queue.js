// Every command that changes the settings goes through one queue: the next is sent only once
// the one before has been answered and its snapshot applied, so each builds on the newest
// settings. Without it two quick saves undo each other, and a save sent while an account is
// being connected would hand back the old token and delete the new one.
let tail = Promise.resolve();

// Runs `send` (returning a promise) after every earlier queued command has settled; resolves
// or fails as `send` does.
export function queued(send) {
  const run = tail.then(send);
  tail = run.catch(() => {});
  return run;
}
