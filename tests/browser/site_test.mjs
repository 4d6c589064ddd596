// The site in a real browser, as a web host serves it at a sub-path: its
// worker takes over on the first visit, the page then loads and converts
// with the host gone, and the host's next version shows at its first load;
// and whatever else the host answers at the page's address, an error, a
// redirect to a login page, a foreign page, a body cut short or no answer in
// time, never hides the real page nor replaces the copy the worker keeps;
// and without its script, its words in each of its languages.
//
//   node site_test.mjs chromium|firefox|webkit
//
// It reads what harness/builds.mjs tells. WebKit's suite starts its own display.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { pathToFileURL } from "node:url";
import { texts } from "../../web/page/texts.js";
import { nextSiteVersion, siteFolder, siteMadeWith } from "./harness/builds.mjs";
import { browserName, randomImage, scratchFolder } from "./harness/scratch.mjs";
import { checkFits } from "./harness/screenshots.mjs";
import { shiftRegions } from "./harness/shift_regions.mjs";
import { beforeCases, browserForSuite, it } from "./harness/suite_hooks.mjs";
import { serveFolder } from "./harness/web_host.mjs";
import {
  KiB, MiB, convertsAsNatively, openTab, phone, siteVersion,
} from "./page_actions.mjs";

const subPath = "/romtweak/";
// How long the worker waits for its host before it answers with its copy.
const patience = 3000;
const page = fs.readFileSync(path.join(siteFolder, "index.html"));
const pageDigest = createHash("sha256").update(page).digest("hex");

// A copy of the site at /romtweak/ in a folder of its own, served on a port
// of its own: an origin no worker has seen.
async function hostedSite() {
  const root = scratchFolder();
  fs.cpSync(siteFolder, path.join(root, "romtweak"), { recursive: true });
  const host = await serveFolder(root);
  return { root, host, url: `${host.origin}${subPath}` };
}

// What the tab shows: the site's page with its style and its script run, or
// what else.
function showsThePage(tab) {
  return tab.evaluate(() => ({
    marked: document.querySelector("meta[name='romtweak-page']") !== null,
    scripted: document.title === "romtweak: convert KANJI1.ROM into EXKANJI.ROM",
    styled: getComputedStyle(document.getElementById("drop-zone") ?? document.body)
      .borderTopStyle === "dashed",
  }));
}
const thePage = { marked: true, scripted: true, styled: true };

// The copy of the page that the worker keeps, by its SHA-256, and whether it
// carries a redirect.
function keptCopy(tab) {
  return tab.evaluate(async () => {
    const copy = await caches.match(new URL("./", location.href).href);
    if (copy === undefined) {
      return null;
    }
    const digest = await crypto.subtle.digest("SHA-256", await copy.arrayBuffer());
    return {
      sha256: [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join(""),
      redirected: copy.redirected,
    };
  });
}

// How long the tab's page took from the start of its load to the first byte
// of its answer.
function answeredWithin(tab) {
  return tab.evaluate(() => {
    const [load] = performance.getEntriesByType("navigation");
    return load.responseStart - load.startTime;
  });
}

describe(`the site in ${browserName}`, () => {
  const session = browserForSuite();

  // The site as a web host serves it, at a sub-path: its worker takes over
  // on the first visit, the page then loads and converts with the host
  // gone, and the host's next version shows at its first load.
  describe("served at a sub-path", () => {
    let root;
    let host;
    let siteUrl;
    let keeper;
    let framedPhone = null;
    let firstCaches;
    beforeCases("serving the site and opening it", async () => {
      root = scratchFolder();
      fs.cpSync(siteFolder, path.join(root, "romtweak"), { recursive: true });
      host = await serveFolder(root);
      siteUrl = `${host.origin}${subPath}`;
      // WebKit's automation browser drops a site's worker and its cache soon
      // after the site's last window closes: this one stays open throughout,
      // a window of its own width, where WebKit lets the worker take control.
      keeper = await openTab(session.browser, { url: siteUrl });
      // WebKit's phone tab is a frame in a page from disk, which gets a
      // worker of its own: it is registered while the host is there.
      if (browserName === "webkit") {
        framedPhone = await openTab(session.browser, { url: siteUrl, size: phone });
        await framedPhone.waitFor(() => navigator.serviceWorker.ready.then(() => true));
      }
    }, async () => {
      // Each is released even where an earlier one fails to close.
      try {
        await framedPhone?.close();
      } finally {
        try {
          await keeper?.close();
        } finally {
          await host?.stop();
        }
      }
    });

    // A phone's tab, on the site as it loads now.
    async function phoneTab() {
      if (framedPhone === null) {
        return openTab(session.browser, { url: siteUrl, size: phone });
      }
      await framedPhone.goto(siteUrl);
      return framedPhone;
    }

    it("is taken over by its worker on the first visit, and asks for its own files alone", async () => {
      await keeper.waitFor(() => navigator.serviceWorker.controller !== null);
      if (browserName === "chromium") {
        assert.deepEqual(await keeper.installabilityErrors(), []);
      }
      assert.deepEqual(await keeper.evaluate(() => window.refused), []);
      const ownFiles = new Set([subPath, ...fs.readdirSync(siteFolder).map((name) => subPath + name)]);
      const requests = host.requests();
      assert.ok(requests.includes(`GET ${subPath} 200`), `${requests}`);
      for (const request of requests) {
        const [method, target, status] = request.split(" ");
        assert.ok(method === "GET" && ownFiles.has(target) && ["200", "304"].includes(status),
          `the site was asked ${request}`);
      }
      firstCaches = await keeper.evaluate(() => caches.keys());
      assert.equal(firstCaches.length, 1);
    });

    it("loads and converts with the host gone", async () => {
      await host.stop();
      const offline = { browser: session.browser, tab: await phoneTab() };
      try {
        assert.equal(await siteVersion(offline.tab), "first");
        for (const length of [0, shiftRegions[0].last + 1, 4096, 256 * KiB]) {
          await convertsAsNatively(offline, randomImage(length));
        }
        assert.deepEqual(await offline.tab.evaluate(() => window.refused), []);
        await checkFits(offline.tab, phone, "site-offline");
      } finally {
        if (offline.tab !== framedPhone) {
          await offline.tab.close();
        }
      }
    });

    it("shows the host's next version at its first load, and offline after", async () => {
      // Dated later than the first by more than the second in which the
      // server tells a file's date.
      fs.cpSync(nextSiteVersion(), path.join(root, "romtweak"), { recursive: true, force: true });
      host = await serveFolder(root, host.port);
      const online = await openTab(session.browser, { url: siteUrl });
      try {
        assert.equal(await siteVersion(online), "next");
        // Once the next version's worker has taken over, it has dropped the
        // cache of the first.
        await online.waitFor((first) => caches.keys()
          .then((names) => names.length === 1 && names[0] !== first), firstCaches[0]);
      } finally {
        await online.close();
      }
      await host.stop();
      const offline = await openTab(session.browser, { url: siteUrl });
      try {
        assert.equal(await siteVersion(offline), "next");
      } finally {
        await offline.close();
      }
    });

    it("converts as before where its worker is refused", async () => {
      const lacking = scratchFolder();
      fs.cpSync(siteFolder, path.join(lacking, "romtweak"), { recursive: true });
      fs.rmSync(path.join(lacking, "romtweak", "service-worker.js"));
      const refusing = await serveFolder(lacking);
      const served = { browser: session.browser, tab: null };
      try {
        served.tab = await openTab(session.browser, { url: `${refusing.origin}${subPath}` });
        await served.tab.waitFor(() => navigator.serviceWorker.getRegistrations()
          .then((found) => found.length === 0));
        await convertsAsNatively(served, randomImage(4096));
        assert.ok(refusing.requests().includes(`GET ${subPath}service-worker.js 404`),
          `${refusing.requests()}`);
        assert.deepEqual(await served.tab.evaluate(() => [window.refused, window.raised]), [[], []]);
      } finally {
        await served.tab?.close();
        await refusing.stop();
      }
    });
  });

  // Once the worker keeps the page from a good visit, whatever the host
  // answers at the page's address: the real page still shows online, the
  // kept copy stays the real page, and with the host gone a new tab loads it
  // at once and converts.
  describe("keeps its page whatever its host answers", () => {
    const foreignPage = "<!DOCTYPE html>\n<html><head><title>This domain is parked</title></head>"
      + "<body><p>Parked free of charge.</p></body></html>\n";
    const loginPage = "<!DOCTYPE html>\n<html><head><title>Free Wi-Fi</title></head>"
      + "<body><form><button>Accept and connect</button></form></body></html>\n";
    const hostAnswers = [
      { name: "a 503", answer: { status: 503, body: "Service Unavailable\n" } },
      { name: "a 404", answer: { status: 404, body: "Not Found\n" } },
      { name: "a redirect to a Wi-Fi login page", answer: { status: 302, location: "/login" },
        elsewhere: { "/login": { body: loginPage } } },
      { name: "a foreign page", answer: { body: foreignPage } },
      // Another copy of the site's page, but not at the page's address.
      { name: "a redirect to a page of the site's elsewhere", answer: { status: 302, location: "/mirror/" },
        elsewhere: { "/mirror/": { body: String(page).replace("</head>", "<!-- elsewhere --></head>") } } },
      { name: "the page cut short", answer: { body: page, cutShort: true } },
      { name: "the page cut short, with no length", answer: { body: page, cutShort: "no length" } },
      { name: "the page after 4 s", answer: { body: page, delay: 4000 } },
      // With no patience, a host that never answers would keep the page away:
      // it comes long before the host would answer, however busy the machine.
      { name: "no answer at all", answer: { delay: 600_000 }, within: 60_000 },
    ];
    let site;
    let keeper;
    beforeCases("letting the site's worker take control after a good visit", async () => {
      site = await hostedSite();
      // WebKit drops a site's worker soon after its last window closes.
      keeper = await openTab(session.browser, { url: site.url });
      await keeper.waitFor(() => navigator.serviceWorker.controller !== null);
    }, async () => {
      try {
        await keeper?.close();
      } finally {
        await site?.host.stop();
      }
    });

    // With the host stopped, a new tab at `address` shows the page, answered
    // at once, and converts; then the host is back. An answer that waited
    // for the worker's patience comes no sooner than it; one that came later
    // than half of it is told from such an answer by one in this same run
    // that did wait, from the host back but answering nothing: a busy
    // machine slows both alike, so it does not break the measure.
    async function offline(address) {
      await site.host.stop();
      let took;
      const tab = await openTab(session.browser, { url: address });
      try {
        assert.deepEqual(await showsThePage(tab), thePage, `offline at ${address}`);
        took = await answeredWithin(tab);
        await convertsAsNatively({ browser: session.browser, tab }, randomImage(256 * KiB));
      } finally {
        await tab.close();
        site.host = await serveFolder(site.root, site.host.port);
      }
      if (took >= patience / 2) {
        const waited = await answerThatWaited(address);
        assert.ok(took < waited - patience / 2, `offline, ${address} took ${took} ms to answer, `
          + `where an answer that waited for the worker's patience of ${patience} ms took ${waited} ms`);
      }
    }

    // How long an answer at `address` takes from a host that never answers.
    async function answerThatWaited(address) {
      site.host.answer(new URL(address).pathname, { delay: 600_000 });
      const tab = await openTab(session.browser, { url: address });
      try {
        return await answeredWithin(tab);
      } finally {
        await tab.close();
        await freshHost();
      }
    }

    // The host again as it first was, no request of an earlier case still
    // open: the worker keeps each page in turn, so one that waits for a
    // host that never answers would hold back every keeping after it.
    async function freshHost() {
      await site.host.stop();
      site.host = await serveFolder(site.root, site.host.port);
    }

    // Each case starts from a good visit, which keeps the built page again:
    // a copy that a fault let in then fails only the case that let it in.
    async function keepTheBuiltPage() {
      await freshHost();
      const tab = await openTab(session.browser, { url: site.url });
      try {
        assert.deepEqual(await keptCopy(tab), { sha256: pageDigest, redirected: false },
          "a good visit did not keep the built page");
      } finally {
        await tab.close();
      }
    }

    for (const { name, answer, elsewhere = {}, within } of hostAnswers) {
      it(`when the host answers with ${name}`, async () => {
        await keepTheBuiltPage();
        site.host.answer(subPath, answer);
        for (const [target, set] of Object.entries(elsewhere)) {
          site.host.answer(target, set);
        }
        const started = Date.now();
        const tab = await openTab(session.browser, { url: site.url });
        try {
          const took = Date.now() - started;
          assert.ok(within === undefined || took < within, `the page took ${took} ms`);
          assert.deepEqual(await showsThePage(tab), thePage);
          assert.deepEqual(await keptCopy(tab), { sha256: pageDigest, redirected: false });
        } finally {
          await tab.close();
        }
        await offline(site.url);
      });
    }

    // The host's own page, changed, as a new version of the site shows it:
    // marked as the site's, and ending as the page ends.
    const changeMark = "<!-- changed on the host -->";
    const changedPage = (padding = 0) =>
      String(page).replace("</head>", `${changeMark}<!-- ${"-".repeat(padding)} --></head>`);
    const showsTheChange = (tab) => tab.evaluate(
      (mark) => document.head.innerHTML.includes(mark), changeMark);
    // Which copy is kept as the document starts, where the driver runs a
    // script before the page's (not WebKit's): the changed one, if it was
    // kept before it was shown.
    const keptAtStart = (mark) => {
      window.keptAtStart = caches.match(new URL("./", location.href).href)
        .then((copy) => copy?.text())
        .then((text) => (text === undefined ? "none" : text.includes(mark)));
    };
    const onlineVisits = [
      // A home screen's app may start at an address with a query.
      { name: "at an address with a query", address: "?from=home-screen", answer: {} },
      // A slow connection, well inside the worker's patience.
      { name: "from a host that answers in 1 s", address: "", answer: { delay: 1000 } },
      // Long enough that a page shown before its keeping is done is caught:
      // Firefox reads a cache while a put is under way (Chromium waits for it).
      { name: "8 MiB long", address: "", answer: {}, padding: 8 * MiB },
    ];
    for (const { name, address, answer, padding } of onlineVisits) {
      it(`shows the host's changed page online, ${name}, and keeps it before it shows`, async () => {
        await keepTheBuiltPage();
        const changed = changedPage(padding);
        site.host.answer(subPath, { body: changed, ...answer });
        const tab = await openTab(session.browser,
          { url: `${site.url}${address}`, device: [keptAtStart, changeMark] });
        try {
          assert.equal(await showsTheChange(tab), true, "the kept copy was shown, not the host's page");
          assert.equal(await tab.evaluate(() => window.keptAtStart), true,
            "as the page started, the worker still kept the copy before");
          assert.deepEqual(await keptCopy(tab),
            { sha256: createHash("sha256").update(changed).digest("hex"), redirected: false });
        } finally {
          await tab.close();
          site.host.forget(subPath);
        }
      });
    }

    it("keeps the manifest and the icons, and serves them offline", async () => {
      await site.host.stop();
      const tab = await openTab(session.browser, { url: site.url });
      try {
        const names = ["manifest.webmanifest", "icon-192.png", "icon-512.png", "apple-touch-icon.png"];
        const kept = await tab.evaluate((kept) => Promise.all(kept.map(async (name) => {
          const copy = await caches.match(new URL(name, location.href).href);
          return [name, copy === undefined ? "not kept" : (await copy.arrayBuffer()).byteLength];
        })), names);
        assert.deepEqual(kept, names.map((name) => [name, fs.statSync(path.join(siteFolder, name)).size]));
        // The page's policy lets it show the icons, and the worker serves them.
        const drawn = await tab.evaluate((icons) => Promise.all(icons.map((name) => {
          const image = new Image();
          image.src = name;
          return image.decode().then(() => image.naturalWidth, (error) => String(error));
        })), names.slice(1));
        assert.deepEqual(drawn, [192, 512, 180]);
        // And drawn as the icon is: its blue page in the middle, around it the
        // transparent corner, or the touch icon's opaque white one.
        const pixels = await tab.evaluate((icons) => Promise.all(icons.map(async (name) => {
          const image = new Image();
          image.src = name;
          await image.decode();
          const canvas = document.createElement("canvas");
          canvas.width = image.naturalWidth;
          canvas.height = image.naturalHeight;
          const context = canvas.getContext("2d");
          context.drawImage(image, 0, 0);
          const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data);
          return [name, at(canvas.width / 2, canvas.height / 2), at(0, 0)];
        })), names.slice(1));
        const blue = [0x0b, 0x57, 0xd0, 255];
        assert.deepEqual(pixels, [
          ["icon-192.png", blue, [0, 0, 0, 0]],
          ["icon-512.png", blue, [0, 0, 0, 0]],
          ["apple-touch-icon.png", blue, [255, 255, 255, 255]],
        ]);
        // Chromium asks for the manifest itself, to tell the page installable.
        if (browserName === "chromium") {
          assert.deepEqual(await tab.installabilityErrors(), []);
        }
        assert.deepEqual(await tab.evaluate(() => window.refused), []);
      } finally {
        await tab.close();
        site.host = await serveFolder(site.root, site.host.port);
      }
    });

    describe("under every address of the page, offline after a visit to one", () => {
      for (const address of ["", "index.html", "?from=home-screen", "index.html?source=pwa"]) {
        it(`./${address}`, () => offline(`${site.url}${address}`));
      }
    });
  });

  // Some static hosts send ./ to ./index.html, others ./index.html to ./: the
  // worker installs on either, and keeps the page with no redirect in it.
  describe("installs where its host redirects", () => {
    const redirects = [
      { from: subPath, to: `${subPath}index.html` },
      { from: `${subPath}index.html`, to: subPath },
    ];
    for (const { from, to } of redirects) {
      it(`from ${from} to ${to}`, async () => {
        const site = await hostedSite();
        site.host.answer(from, { status: 301, location: to });
        const keeper = await openTab(session.browser, { url: `${site.host.origin}${from}` });
        try {
          await keeper.waitFor(() => navigator.serviceWorker.controller !== null);
          const online = await openTab(session.browser, { url: `${site.host.origin}${from}` });
          try {
            assert.deepEqual(await showsThePage(online), thePage);
            assert.deepEqual(await keptCopy(online), { sha256: pageDigest, redirected: false });
            // Firefox's cache keeps no redirected flag: there a copy that came
            // through the redirect shows it by its address, the redirect's
            // target (where that is the page's own address, Chromium's flag
            // alone tells).
            if (to !== subPath) {
              const keptFrom = await online.evaluate(
                async () => (await caches.match(new URL("./", location.href).href)).url);
              assert.notEqual(keptFrom, `${site.host.origin}${to}`, "the kept copy carries the redirect");
            }
          } finally {
            await online.close();
          }
          await site.host.stop();
          for (const address of [subPath, `${subPath}index.html`]) {
            const tab = await openTab(session.browser, { url: `${site.host.origin}${address}` });
            try {
              assert.deepEqual(await showsThePage(tab), thePage, `offline at ${address}`);
              await convertsAsNatively({ browser: session.browser, tab }, randomImage(4096));
            } finally {
              await tab.close();
            }
          }
        } finally {
          await keeper.close();
          await site.host.stop();
        }
      });
    }
  });

  // Without its script, the site's page says in each of its languages, each
  // in a paragraph marked with it, to turn JavaScript on: its own words, as
  // texts.js has them.
  it("without its script, says in each of its languages what to do", {
    skip: browserName !== "chromium" && "only Chromium's driver turns a tab's scripts off",
  }, async () => {
    const tab = await session.browser.newTab({ scripts: false });
    try {
      await tab.goto(pathToFileURL(path.join(siteFolder, "index.html")).href);
      const said = await tab.evaluate(() => [...document.querySelectorAll("noscript p")]
        .map((paragraph) => [paragraph.closest("[lang]").lang, paragraph.textContent]));
      assert.deepEqual(said, Object.entries(texts).map(([language, words]) => [language, words.noScriptOnSite]),
        "the site's words without its script, as [language, words]");
    } finally {
      await tab.close();
    }
  });

  // A browser updates a worker only when its script changes: a change to any
  // file the worker keeps, an icon's drawing among them, must change it. The
  // build's, not the engine's: checked once.
  it("has a new worker script for a change to any file it keeps", {
    skip: browserName !== "chromium" && "the build makes the script, the same for every engine",
  }, () => {
    const worker = (change) => fs.readFileSync(path.join(siteMadeWith(change), "service-worker.js"),
      "utf8");
    const edit = (file, from, to) => (source) => {
      const text = fs.readFileSync(path.join(source, file), "utf8");
      assert.ok(text.includes(from), `${file} no longer holds ${from}: mend the case`);
      fs.writeFileSync(path.join(source, file), text.replace(from, to));
    };
    const unchanged = worker(() => {});
    const changes = {
      "the page's style": edit("page.css", "}", "}\n/* changed */"),
      "the manifest": edit("manifest.webmanifest", '"short_name": "romtweak"',
        '"short_name": "romtweak."'),
      "the icons' drawing": edit("icon.svg", "#0b57d0", "#0b57d1"),
      // Drawn into no page: only the digest of the icons tells of it.
      "the touch icon's background alone": edit("build.mjs",
        'size: 180, background: "#ffffff"', 'size: 180, background: "#fffffe"'),
    };
    for (const [name, change] of Object.entries(changes)) {
      assert.notEqual(worker(change), unchanged, `a change to ${name} left the worker as it was`);
    }
  });

  // A worker that took over without one of the files it keeps would leave
  // the installed app without its manifest or its icons offline: a kept file
  // that the host fails to give at install fails the install.
  it("does not take over where a kept file fails at install", async () => {
    const site = await hostedSite();
    const failing = `${subPath}icon-512.png`;
    site.host.answer(failing, { status: 404, body: "Not Found\n" });
    const tab = await openTab(session.browser, { url: site.url });
    try {
      // Asked for only by the install, which then ends one way or the other.
      const deadline = Date.now() + 60_000;
      while (!site.host.requests().includes(`GET ${failing} 404`)) {
        assert.ok(Date.now() < deadline, `the install never asked for ${failing}: `
          + `the host saw ${site.host.requests().join(", ")}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await tab.waitFor(() => navigator.serviceWorker.getRegistration()
        .then((registration) => registration === undefined || registration.installing === null));
      const outcome = await tab.evaluate(() => navigator.serviceWorker.getRegistration()
        .then((registration) => ({
          active: registration?.active?.state ?? null,
          waiting: registration?.waiting?.state ?? null,
          controlled: navigator.serviceWorker.controller !== null,
        })));
      assert.deepEqual(outcome, { active: null, waiting: null, controlled: false });
    } finally {
      try {
        await tab.close();
      } finally {
        await site.host.stop();
      }
    }
  });
});
