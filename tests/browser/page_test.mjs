// romtweak.html in a real browser, used as a person uses it: opened from
// disk, a file picked through its file input or dropped on it, the result
// saved through its link. Every saved EXKANJI.ROM must equal the console
// program's output for the same image, and every checksum the page shows
// must equal what the console's own tools give. The cases are in page/, a
// file for each behaviour (README.md lists them), all in one browser for the
// suite; the site's own cases are in site_test.mjs.
//
//   node page_test.mjs chromium|firefox|webkit
//
// harness/builds.mjs tells what it reads, and page_actions.mjs how to run
// one case by name. WebKit's suite starts its own display; what its driver
// cannot do is skipped, each with its reason.
import { describe } from "node:test";
import { browserForSuite } from "./harness/suite_hooks.mjs";
import { browserName } from "./harness/scratch.mjs";
import access from "./page/access.mjs";
import checksums from "./page/checksums.mjs";
import conversion from "./page/conversion.mjs";
import dropping from "./page/dropping.mjs";
import languages from "./page/languages.mjs";
import overtakingPicks from "./page/overtaking_picks.mjs";
import saving from "./page/saving.mjs";
import screens from "./page/screens.mjs";
import selfContained from "./page/self_contained.mjs";

describe(`romtweak.html in ${browserName}`, () => {
  const session = browserForSuite();
  for (const behaviour of [conversion, dropping, saving, overtakingPicks, checksums, access,
    selfContained, languages, screens]) {
    behaviour(session);
  }
});
