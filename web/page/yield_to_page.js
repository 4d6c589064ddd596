// Lets the page answer a click or draw itself before the next piece of
// work. The page posts itself a message: unlike a timer's, it is not held
// back in a tab in the background, and unlike a MessageChannel's, WebKit
// does not carry it through another process.
import { abortable } from "./abortable.js";

const yieldMessage = "romtweak-yield";
const yieldsWaiting = [];
window.addEventListener("message", (event) => {
  if (event.source === window && event.data === yieldMessage) {
    yieldsWaiting.shift()();
  }
});

// Resolves once the page has had its turn; rejects with the abort's reason
// where the pick was stopped meanwhile.
export function yieldToPage(signal) {
  return abortable(new Promise((resolve) => {
    yieldsWaiting.push(resolve);
    window.postMessage(yieldMessage, "*");
  }), signal);
}
