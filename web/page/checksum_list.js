// The checksums shown: both images' lists, each value selectable whole and,
// where the page may use the clipboard, with a button that copies it.
import { checksums } from "./checksums.js";
import { checksumProgressRow, checksumSides } from "./elements.js";
import { say, text } from "./language.js";

// A page served over plain http has no clipboard; its values stay selectable.
export const canCopy = window.isSecureContext && navigator.clipboard !== undefined;

// The picked file's checksums and EXKANJI.ROM's, each in the order of
// `checksums`, in place of the progress.
export function showChecksums(pickedName, inputValues, outputValues) {
  checksumProgressRow.hidden = true;
  checksumSides.replaceChildren(
    checksumList(pickedName, inputValues), checksumList("EXKANJI.ROM", outputValues));
}

function checksumList(name, values) {
  const side = document.createElement("section");
  const heading = document.createElement("h3");
  heading.textContent = name;
  const list = document.createElement("dl");
  checksums.forEach((checksum, index) => {
    const term = document.createElement("dt");
    term.textContent = checksum.name;
    const value = document.createElement("code");
    value.textContent = values[index];
    const description = document.createElement("dd");
    description.append(value);
    if (canCopy) {
      description.append(" ", copyButton(values[index],
        say(text.copyLabel, { checksum: checksum.name, name })));
    }
    list.append(term, description);
  });
  side.append(heading, list);
  return side;
}

function copyButton(value, label) {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text.copy;
  button.setAttribute("aria-label", label);
  button.addEventListener("click", async () => {
    try {
      await navigator.clipboard.writeText(value);
      button.textContent = text.copied;
    } catch {
      button.textContent = text.notCopied;
    }
  });
  return button;
}
