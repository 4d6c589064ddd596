// Saving the converted image: the download link, or, in a web app on the
// home screen of an iPhone or iPad, where iOS has no downloads, the share
// sheet, opened by the same control.
import { keep, result, save, saveFailure } from "./elements.js";
import { say, text } from "./language.js";

let offered = null;
// The converted image, where the save control hands it to the share sheet
// rather than downloading it, with its pick's signal: a share that fails
// after a later pick says nothing.
let shared = null;

// iOS and iPadOS give a web app opened from the home screen (standalone) no
// downloads: a download link there saves nothing. A Mac's web app, which
// has no touch points, downloads as a browser does. Asked at each pick, not
// at load, so that what the page sees is what holds when the user acts.
function onHomeScreenOfIos() {
  return navigator.standalone === true && navigator.maxTouchPoints > 1;
}

function canShareFile(file) {
  try {
    return navigator.canShare?.({ files: [file] }) === true;
  } catch {
    return false;
  }
}

// Offers `converted`, the image of the pick whose signal is `signal`, to be
// saved, with `help` beside the control.
export function offer(converted, help, signal) {
  offered = URL.createObjectURL(converted);
  save.href = offered;
  save.download = converted.name;
  keep.textContent = help;
  if (onHomeScreenOfIos()) {
    if (canShareFile(converted)) {
      shared = { file: converted, signal };
      save.textContent = text.shareSave;
      keep.textContent = `${text.shareHelp} ${help}`;
    } else {
      saveFailure.textContent = text.cannotSave;
      saveFailure.hidden = false;
    }
  }
  result.hidden = false;
}

export function withdraw() {
  if (offered !== null) {
    URL.revokeObjectURL(offered);
    offered = null;
  }
  // A link that offers nothing has neither.
  save.removeAttribute("href");
  save.removeAttribute("download");
  shared = null;
  save.textContent = text.save;
}

// Where the image is shared, the tap itself shares it: the share sheet opens
// only within the user's own action. A sheet closed is no failure.
export function shareOnTap(event) {
  if (shared === null) {
    return;
  }
  event.preventDefault();
  saveFailure.hidden = true;
  const { file, signal } = shared;
  navigator.share({ files: [file] }).catch((error) => {
    if (error?.name !== "AbortError" && !signal.aborted) {
      saveFailure.textContent = say(text.notShared, { reason: error?.message || String(error) });
      saveFailure.hidden = false;
    }
  });
}
