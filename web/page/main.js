// The page's wiring: its texts put in, its controls shown and listened to,
// and, on the site, the worker that keeps it for offline use. Nothing leaves
// the browser.
import { canCopy } from "./checksum_list.js";
import { convert, startOver } from "./convert.js";
import { dropZone, image, save, selectToCopy } from "./elements.js";
import { language, say, text } from "./language.js";
import { fail } from "./report.js";
import { shareOnTap } from "./saving.js";

document.documentElement.lang = language;
document.title = text.title;
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = text[element.dataset.text];
}
selectToCopy.hidden = canCopy;
// The picker works only with this script, so only this script shows it.
dropZone.hidden = false;

// The site's page (the one whose head links a manifest), served by a web
// host, keeps itself for offline use through its worker; the download never
// tries. Where the browser refuses, the page works as before.
if (document.querySelector("link[rel=manifest]") !== null
    && /^https?:$/.test(location.protocol)) {
  try {
    navigator.serviceWorker.register("service-worker.js").catch(() => {});
  } catch {
    // No service workers here.
  }
}

function refuse(message) {
  startOver();
  fail(message);
}

save.addEventListener("click", shareOnTap);

image.addEventListener("change", () => {
  const [file] = image.files;
  // The input lets go of the file it was given: a browser fires no change
  // for the file that an input already holds, and the same file chosen
  // again, after a failure or a success, is a new pick.
  image.value = "";
  if (file !== undefined) {
    convert(file);
  }
});

// A file dropped anywhere is taken; the browser must not open it instead.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
  dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) {
    dropZone.classList.remove("dragging");
  }
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dropZone.classList.remove("dragging");
  image.value = "";
  const files = event.dataTransfer.files;
  if (files.length !== 1) {
    refuse(files.length === 0 ? text.notAFile : say(text.several, { count: files.length }));
    return;
  }
  const entry = event.dataTransfer.items?.[0]?.webkitGetAsEntry?.();
  if (entry?.isDirectory) {
    refuse(say(text.folder, { name: files[0].name }));
    return;
  }
  convert(files[0]);
});
