// The checksums shown: both images' lists, each value selectable whole and,
// where the page may use the clipboard, with a button that copies it.
import { algorithms } from "./algorithms.js";
import { digestProgressRow, digestSides } from "./elements.js";
import { say, text } from "./texts.js";

// A page served over plain http has no clipboard; its values stay selectable.
export const canCopy = window.isSecureContext && navigator.clipboard !== undefined;

// The picked file's checksums and EXKANJI.ROM's, each in the order of
// `algorithms`, in place of the progress.
export function showChecksums(pickedName, inputValues, outputValues) {
  digestProgressRow.hidden = true;
  digestSides.replaceChildren(
    digestList(pickedName, inputValues), digestList("EXKANJI.ROM", outputValues));
}

function digestList(name, values) {
  const side = document.createElement("section");
  const heading = document.createElement("h3");
  heading.textContent = name;
  const list = document.createElement("dl");
  algorithms.forEach((algorithm, index) => {
    const term = document.createElement("dt");
    term.textContent = algorithm.name;
    const value = document.createElement("code");
    value.textContent = values[index];
    const description = document.createElement("dd");
    description.append(value);
    if (canCopy) {
      description.append(" ", copyButton(values[index],
        say(text.copyLabel, { digest: algorithm.name, name })));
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
