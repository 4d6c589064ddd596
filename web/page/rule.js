// The tool's own conversion rule, compiled to WebAssembly and held in the
// page in base64: its module, started as the page loads, and the rewrite of
// an image's head, the only bytes that the rule changes.
import ruleModule from "built:rule-module";

const started = WebAssembly.instantiate(
  Uint8Array.from(atob(ruleModule), (character) => character.charCodeAt(0)),
).then(({ instance }) => instance.exports);

// The rule, once its module has started: how many of an image's first bytes
// it may change, and those bytes rewritten, as a copy of their own. Rejects
// where the browser cannot run the module.
export async function loadRule() {
  const exports = await started;
  return {
    headCapacity: exports.head_capacity(),
    rewriteHead(head) {
      new Uint8Array(exports.memory.buffer, exports.head_bytes(), head.length).set(head);
      const rewrittenLength = exports.rewrite_head(head.length);
      return new Uint8Array(exports.memory.buffer, exports.rewritten_bytes(), rewrittenLength)
        .slice();
    },
  };
}
