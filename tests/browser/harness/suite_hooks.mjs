// The hooks that the page's and the site's suites share: what a suite makes
// ready before its cases and releases after them, and its browser.
import fs from "node:fs";
import { after, afterEach, before, beforeEach } from "node:test";
import { openBrowser, openTab } from "../page_actions.mjs";
import { scratch } from "./scratch.mjs";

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
  beforeEach(async () => {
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
