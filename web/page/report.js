// What the page shows of a pick, cleared before the next, and a failure
// said in its place.
import { checksumFailure, checksumSection, checksumSides, failure, picked, result, saveFailure }
  from "./elements.js";
import { withdraw } from "./saving.js";

export function clear() {
  withdraw();
  for (const element of [picked, failure, result, saveFailure, checksumSection, checksumFailure]) {
    element.hidden = true;
  }
  checksumSides.replaceChildren();
}

export function fail(message) {
  failure.textContent = message;
  failure.hidden = false;
}
