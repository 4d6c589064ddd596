// What the page shows of a pick, cleared before the next, and a failure
// said in its place.
import { digestFailure, digestSides, digests, failure, picked, result, saveFailure }
  from "./elements.js";
import { withdraw } from "./saving.js";

export function clear() {
  withdraw();
  for (const element of [picked, failure, result, saveFailure, digests, digestFailure]) {
    element.hidden = true;
  }
  digestSides.replaceChildren();
}

export function fail(message) {
  failure.textContent = message;
  failure.hidden = false;
}
