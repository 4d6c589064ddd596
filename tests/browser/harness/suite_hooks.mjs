// The hooks that the page's and the site's suites share: what a suite makes
// ready before its cases and releases after them, and its browser.
import fs from "node:fs";
import path from "node:path";
import { after, afterEach, before, beforeEach, it as nodeCase } from "node:test";
import { openBrowser, openTab, pageErrors } from "../page_actions.mjs";
import { screenshotFolder } from "./builds.mjs";
import { browserName, scratch } from "./scratch.mjs";
import { keepFailuresWith, lastWaitedIn } from "./waits.mjs";

// Each failing case's tab as it stood at the failure, for a person to look at
// after the run: a picture, and the page's words with what the case said, in
// failures/ beside the screenshots, named for the suite, the engine and the
// case. A failed wait or act keeps its own tab, the moment it fails; a case
// that failed otherwise, the tab it last waited in, as its case ends: each
// case of the suites is an `it` of this module's, since Node 18's runner
// (Debian 12's) tells no hook whether its case passed. That tab is the
// case's own, in front: headless Chromium takes no picture of a tab behind
// another, and its call fails only at the protocol's limit. WebKit's tab
// keeps its words alone: its driver's picture of the suite's tab after a
// failure failed after 40 s, or never came, and the suite stood still.
const failures = path.join(screenshotFolder, "failures");
const suite = path.basename(process.argv[1], "_test.mjs");
let failingCase = "";
let kept = 0;
let keptBeforeCase = 0;
async function keepFailure(tab, failure) {
  const name = `${suite}-${browserName}-${failingCase.replace(/[^\p{L}\p{N}]+/gu, "_").slice(0, 80)}-${++kept}`;
  let words;
  try {
    fs.mkdirSync(failures, { recursive: true });
    words = await tab.evaluate(() => `${location.href}\n${document.title}\n\n${document.body?.innerText}`);
    if (browserName !== "webkit") {
      await tab.screenshot(path.join(failures, `${name}.png`));
    }
  } catch (error) {
    words ??= `the tab could not be read: ${error.message}`;
  }
  try {
    fs.writeFileSync(path.join(failures, `${name}.txt`),
      `${suite}_in_${browserName}: ${failingCase}\n${failure.message}\n\n${words}\n`);
  } catch (error) {
    console.error(`the failure of ${failingCase} could not be kept: ${error.message}`);
  }
}

// node:test's `it`, whose case keeps its failure (keepFailure), and fails
// where the page raised an error that it did not handle, in any tab: a
// user's page may have stopped short there, whatever the case saw.
export function it(name, ...rest) {
  const run = rest.pop();
  return nodeCase(name, ...rest, async (...context) => {
    let value;
    let failure;
    try {
      value = await run(...context);
    } catch (error) {
      failure = error;
    }
    // Looked at even after a failure, and said with it: not left for the
    // next case.
    const raised = await pageErrors();
    if (failure === undefined && raised.length === 0) {
      return value;
    }
    const said = `the page raised what it did not handle: ${raised.join("; ")}`;
    if (failure === undefined) {
      failure = new Error(said);
    } else if (raised.length > 0 && failure instanceof Error) {
      failure.message += `; ${said}`;
    }
    if (kept === keptBeforeCase && lastWaitedIn?.alive()) {
      await keepFailure(lastWaitedIn, failure);
    }
    throw failure;
  });
}

// What the cases of a suite share: made ready by `act` before the first,
// and released by `release` after the last, or at once where `act` fails:
// Node 18's runner (Debian 12's) runs no after hook of a suite whose before
// hook failed, and a host left listening would keep the suite from ending.
// A failure names what it was making ready: without the name, each of its
// cases says only that it was cancelled.
export function beforeCases(readying, act, release) {
  let released = false;
  const releaseOnce = async () => {
    if (!released) {
      released = true;
      await release();
    }
  };
  before(async () => {
    try {
      await act();
    } catch (error) {
      const failure = new Error(`before the cases, while ${readying}: ${error.message}`,
        { cause: error });
      try {
        await releaseOnce();
      } catch (releasing) {
        failure.message += `; then, releasing what it held: ${releasing.message}`;
      }
      throw failure;
    }
  });
  after(releaseOnce);
}

// A browser on the page for the suite that calls it, inside its describe():
// opened before its first case, and closed after its last with the scratch
// folder. A browser that crashed (WebKit deletes its session when a page
// crashes or hangs) fails the case it crashed in, which says so; each case
// after it gets a new browser; so does a tab whose page crashed, with a new
// tab.
export function browserForSuite() {
  const session = {};
  beforeCases("opening the suite's browser", async () => {
    Object.assign(session, await openBrowser());
  }, async () => {
    try {
      await session.browser?.close();
    } finally {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
  keepFailuresWith(keepFailure);
  // Said of the case that crashed, not of the next one.
  afterEach(async (context) => {
    if (session.browser === undefined) {
      return;
    }
    if (!await session.browser.alive()) {
      context.diagnostic("the suite's browser crashed in this case: the next case gets a new one");
    } else if (!session.tab.alive()) {
      context.diagnostic("the suite's tab crashed in this case: the next case gets a new one");
    }
  });
  beforeEach(async (context) => {
    failingCase = context.name;
    keptBeforeCase = kept;
    if (session.browser === undefined) {
      return;
    }
    if (await session.browser.alive()) {
      if (!session.tab.alive()) {
        try {
          await session.tab.close();
        } finally {
          session.tab = await openTab(session.browser);
        }
      }
      return;
    }
    try {
      await session.browser.close();
    } catch {
      // What a crashed browser's close finds gone already.
    }
    Object.assign(session, await openBrowser());
  });
  return session;
}
