// Each pick has its own AbortSignal, aborted by the next pick. A step that
// cannot take the signal itself is awaited through `abortable`, which rejects
// with the abort's reason as soon as the pick is stopped, whatever the step
// is still doing: nothing after that await runs for a stopped pick.
export function abortable(promise, signal) {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = () => reject(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then((value) => {
      signal.removeEventListener("abort", onAbort);
      resolve(value);
    }, (error) => {
      signal.removeEventListener("abort", onAbort);
      reject(error);
    });
  });
}
