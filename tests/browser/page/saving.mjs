// Saving EXKANJI.ROM: what the page still reads of the picked file, and the
// share sheet on an iPhone's home screen.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe } from "node:test";
import { convertNatively } from "../harness/native_program.mjs";
import { emptyFolder, randomImage } from "../harness/scratch.mjs";
import { headLength } from "../harness/shift_regions.mjs";
import { screenshot } from "../harness/screenshots.mjs";
import { it } from "../harness/suite_hooks.mjs";
import { texts } from "../../../web/page/texts.js";
import { browsersOwn } from "../language_cases.mjs";
import { checkSaved, openTab, phone, pick, shownChecksums } from "../page_actions.mjs";

export default function saving(session) {
  it("says what it still reads of the picked file when saving", async () => {
    const text = texts[browsersOwn.speaks];
    const number = (count) => count.toLocaleString(browsersOwn.speaks);
    // Up to the head's length the pick reads the whole file; past it, not.
    for (const [length, said] of [
      [headLength - 1, text.keepWhole],
      [headLength, text.keepWhole],
      [headLength + 1, text.keep],
    ]) {
      const image = randomImage(length);
      const converted = fs.statSync(convertNatively(image)).size;
      await pick(session.tab, image);
      const help = await session.tab.evaluate(() => document.getElementById("keep").textContent);
      assert.equal(help, said.replace("{size}", number(converted)).replace("{count}", number(headLength)),
        `for ${length} bytes`);
    }
  });

  // iOS gives a web app opened from the home screen no downloads: there the
  // page hands EXKANJI.ROM to the share sheet, whose Save to Files saves it.
  // No engine here has a home screen's navigator.standalone or file sharing,
  // so stand-ins take their place; the page asks for them only at the pick.
  describe("saves through the share sheet on an iPhone's home screen", () => {
    const homeScreen = { standalone: true, touchPoints: 5, share: true };
    const cases = [
      { name: "shares the image within the tap, and downloads nothing", device: homeScreen,
        replies: ["shared"], screenshot: "standalone-share" },
      { name: "says nothing when the sheet is closed, and a second tap shares again",
        device: homeScreen, replies: ["AbortError", "shared"] },
      { name: "says why when the share is refused, and keeps the control", device: homeScreen,
        replies: ["NotAllowedError"], said: "could not be handed over" },
      { name: "says why when the file is refused, and keeps the control", device: homeScreen,
        replies: ["TypeError"], said: "could not be handed over" },
      { name: "says at the pick where it cannot share, and never shares",
        device: { ...homeScreen, share: false }, saidAtPick: "cannot save files", download: true,
        screenshot: "standalone-without-share" },
      // A share sheet that takes no files, as iOS's may for some kinds.
      { name: "says at the pick where the share refuses the file, and never shares",
        device: { ...homeScreen, share: "but not this file" }, saidAtPick: "cannot save files",
        download: true },
      { name: "downloads as before on a Mac's home screen, with no touch points",
        device: { ...homeScreen, touchPoints: 0 }, download: true },
      { name: "downloads as before in a browser's tab, even where it can share",
        device: { ...homeScreen, standalone: false }, download: true },
    ];

    // In the page: the device's navigator, a share that records each call
    // (whether the tap's activation still held, the files and their bytes)
    // and answers with the next of `replies`, and each tap on the save
    // control with whether the page kept the browser from following it.
    function standIn({ standalone, touchPoints, share }, replies) {
      const own = (name, value) => Object.defineProperty(navigator, name,
        { value, configurable: true });
      own("standalone", standalone);
      own("maxTouchPoints", touchPoints);
      window.shares = [];
      window.taps = [];
      if (share) {
        own("canShare", (data) => share === true && Array.isArray(data?.files) && data.files.length > 0);
        own("share", async (data) => {
          const call = { active: navigator.userActivation.isActive };
          window.shares.push(call);
          call.files = data.files.map((file) => file.name);
          call.bytes = Array.from(new Uint8Array(await data.files[0].arrayBuffer()));
          // Until the case lets the sheet answer, where it holds it.
          await window.heldShare;
          const reply = replies[window.shares.length - 1];
          call.answered = true;
          if (reply === "TypeError") {
            throw new TypeError("This kind of file cannot be shared.");
          } else if (reply !== "shared") {
            throw new DOMException(`The share ended: ${reply}.`, reply);
          }
        });
      } else {
        own("canShare", undefined);
        own("share", undefined);
      }
      document.addEventListener("click", (event) => {
        if (event.target.id === "save") {
          window.taps.push(event.defaultPrevented);
        }
      });
    }

    const saveFailure = (tab) => tab.evaluate(() => {
      const said = document.getElementById("save-failure");
      return said.hidden ? null : said.textContent;
    });

    // A sheet answers when its user is done with it, which may be after a
    // later pick: the answer belongs to its own pick, and says nothing
    // under the later one, whatever it is.
    it("says nothing of a share that answers after a later pick", async () => {
      for (const reply of ["shared", "AbortError", "NotAllowedError", "TypeError"]) {
        const tab = await openTab(session.browser, { size: phone, device: [standIn, homeScreen, [reply]] });
        try {
          await tab.evaluate(() => {
            window.heldShare = new Promise((resolve) => {
              window.answerShare = resolve;
            });
          });
          assert.equal((await pick(tab, randomImage(5000, "first.rom"))).failure, null);
          await tab.click("#save");
          await tab.waitFor(() => window.shares.length === 1);
          assert.equal((await pick(tab, randomImage(6000, "second.rom"))).failure, null);
          await tab.evaluate(() => window.answerShare());
          await tab.waitFor(() => window.shares[0].answered === true);
          const after = await tab.evaluate(() => ({
            picked: document.getElementById("picked").textContent,
            offered: document.getElementById("save").hasAttribute("href"),
          }));
          // The reply in both, so that a failure's diff names it.
          assert.deepEqual({ reply, ...after, said: await saveFailure(tab) },
            { reply, picked: after.picked, offered: true, said: null });
          assert.match(after.picked, /^second\.rom/);
        } finally {
          await tab.close();
        }
      }
    });

    for (const { name, device, replies = [], said, saidAtPick, download, screenshot: shot } of cases) {
      it(name, async () => {
        const tab = await openTab(session.browser, { size: phone, device: [standIn, device, replies] });
        try {
          const image = randomImage(5000);
          const expected = fs.readFileSync(convertNatively(image));
          assert.equal((await pick(tab, image)).failure, null);
          const atPick = await saveFailure(tab);
          assert.ok(saidAtPick ? atPick?.includes(saidAtPick) : atPick === null,
            `at the pick, the page's save said ${JSON.stringify(atPick)}, where it should say `
            + (saidAtPick ? `something with "${saidAtPick}"` : "nothing"));
          if (shot) {
            // Once the checksums are in, the page's length holds still.
            await shownChecksums(tab);
            await screenshot(tab, shot);
          }
          if (download) {
            const file = await session.browser.savedImage(() => tab.click("#save"), expected.length);
            checkSaved(file, expected);
            emptyFolder(session.browser.downloads);
            // A headless Chromium may need its click again: each one followed.
            const { taps, shares } = await tab.evaluate(() => ({ taps: window.taps, shares: window.shares.length }));
            assert.ok(taps.length > 0 && taps.every((prevented) => !prevented), `taps: ${taps}`);
            assert.equal(shares, 0);
            return;
          }
          for (const [index, reply] of replies.entries()) {
            await tab.click("#save");
            await tab.waitFor((count) => window.shares[count - 1]?.answered === true, index + 1);
            const call = await tab.evaluate((at) => window.shares[at], index);
            assert.deepEqual([call.active, call.files], [true, ["EXKANJI.ROM"]]);
            assert.ok(Buffer.from(call.bytes).equals(expected), "the shared bytes differ");
            const afterTap = await saveFailure(tab);
            if (reply === "shared" || reply === "AbortError") {
              assert.equal(afterTap, null, `after the share's answer ${reply}, the page's save said this`);
            } else {
              // In the browser's own words, as the stand-in gave them.
              const reason = reply === "TypeError" ? "This kind of file cannot be shared."
                : `The share ended: ${reply}.`;
              assert.ok(afterTap?.includes(said) && afterTap.includes("Safari")
                && afterTap.includes(`"${reason}"`), `after the share's answer ${reply}, the page's save said `
                + `${JSON.stringify(afterTap)}, where it should say "${said}", name Safari and quote "${reason}"`);
            }
          }
          assert.deepEqual(await tab.evaluate(() => window.taps), replies.map(() => true),
            "whether the page kept each tap on its save from following the link (true) for its share");
          const control = await tab.evaluate(() => ({
            offered: document.getElementById("save").hasAttribute("href"),
            label: document.getElementById("save").textContent,
            help: document.getElementById("keep").textContent,
          }));
          assert.equal(control.offered, true, "the save no longer offers EXKANJI.ROM after the shares");
          assert.equal(control.label, "Save EXKANJI.ROM through Share");
          assert.match(control.help, /share sheet: choose Save to Files/);
          assert.deepEqual(fs.readdirSync(session.browser.downloads), []);
        } finally {
          await tab.close();
          // A save that a fault let through must not be taken for the next case's.
          emptyFolder(session.browser.downloads);
        }
      });
    }
  });
}
