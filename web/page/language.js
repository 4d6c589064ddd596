// The language the page speaks: the first of the browser's preferred
// languages that it has texts for, or else English; its texts, and its way
// of writing numbers.
import { texts } from "./texts.js";

export const language =
  (navigator.languages || [navigator.language])
    .map((tag) => tag.toLowerCase().split("-")[0])
    .find((primary) => Object.hasOwn(texts, primary)) || "en";
export const text = texts[language];
export const numbers = new Intl.NumberFormat(language);
// A text with each {key} filled from `values`.
export const say = (template, values) => template.replace(/\{(\w+)\}/g, (_, key) => values[key]);
