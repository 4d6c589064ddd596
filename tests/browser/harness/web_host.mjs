// A web host for the page's tests and benchmark: a static server of one
// folder on 127.0.0.1, as a plain host serves it (a file's Last-Modified,
// and 304 to a request that already has that version), logging every
// request it is sent. A test may set what it answers at a path instead: a
// status, a Location, a body, a delay before answering, or a body cut short.
// It can be stopped and started again on the same port, which is part of the
// page's origin, so that a page kept by its worker is seen offline and then
// online again.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".webmanifest": "application/manifest+json",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".wasm": "application/wasm",
};

// Serves `folder` on `port` (a free one unless told).
export async function serveFolder(folder, port = 0) {
  const log = [];
  // For each path, the answer a test set: { status, location, body, delay,
  // cutShort }. A body cut short is sent in part under the whole one's
  // Content-Length, or with none at all if cutShort is "no length", and then
  // the connection is closed.
  const answers = new Map();
  const server = http.createServer((request, response) => {
    const target = new URL(request.url, "http://host").pathname;
    const set = answers.get(target);
    const send = () => {
      delayed.delete(timer);
      if (set) {
        answerAsSet(set, response);
      } else {
        answerFromFolder(folder, target, request, response);
      }
      log.push(`${request.method} ${target} ${response.statusCode}`);
    };
    const timer = set?.delay ? setTimeout(send, set.delay) : null;
    if (timer === null) {
      send();
    } else {
      delayed.add(timer);
    }
  });
  const delayed = new Set();
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const listening = server.address().port;
  return {
    origin: `http://127.0.0.1:${listening}`,
    port: listening,
    // Each request as "METHOD /path STATUS".
    requests: () => [...log],
    answer: (target, set) => answers.set(target, set),
    forget: (target) => answers.delete(target),
    // Once it has stopped, its port is free again: connections still open,
    // a delayed answer's among them, are closed.
    stop: () => new Promise((resolve) => {
      for (const timer of delayed) {
        clearTimeout(timer);
      }
      delayed.clear();
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

function answerAsSet({ status = 200, location, body = "", cutShort }, response) {
  response.statusCode = status;
  if (location !== undefined) {
    response.setHeader("Location", location);
  }
  response.setHeader("Content-Type", "text/html; charset=utf-8");
  const bytes = Buffer.from(body);
  if (cutShort === undefined) {
    response.setHeader("Content-Length", bytes.length);
    response.end(bytes);
    return;
  }
  if (cutShort === "no length") {
    // Its end is then where the connection closes.
    response.useChunkedEncodingByDefault = false;
    response.shouldKeepAlive = false;
  } else {
    response.setHeader("Content-Length", bytes.length);
  }
  response.flushHeaders();
  response.write(bytes.subarray(0, bytes.length >> 1), () => response.socket?.destroy());
}

function answerFromFolder(folder, target, request, response) {
  const file = path.resolve(folder, `.${decodeURIComponent(target)}`);
  let stat = null;
  try {
    stat = fs.statSync(file);
  } catch {
    // Not there: a 404 below.
  }
  if (stat?.isDirectory()) {
    if (!target.endsWith("/")) {
      response.writeHead(301, { Location: `${target}/` });
      response.end();
      return;
    }
    answerFromFolder(folder, `${target}index.html`, request, response);
    return;
  }
  if (stat === null || !file.startsWith(path.resolve(folder) + path.sep)) {
    response.writeHead(404, { "Content-Type": "text/plain" });
    response.end("not found\n");
    return;
  }
  const modified = new Date(Math.floor(stat.mtimeMs / 1000) * 1000);
  const since = Date.parse(request.headers["if-modified-since"] ?? "");
  if (!Number.isNaN(since) && modified.getTime() <= since) {
    response.writeHead(304);
    response.end();
    return;
  }
  response.writeHead(200, {
    "Content-Type": types[path.extname(file)] ?? "application/octet-stream",
    "Content-Length": stat.size,
    "Last-Modified": modified.toUTCString(),
  });
  response.end(fs.readFileSync(file));
}

// The bytes of the files that the requests in `requests` were sent whole
// (status 200), as `folder` holds them.
export function bytesSent(folder, requests) {
  let total = 0;
  for (const request of requests) {
    const [, target, status] = request.split(" ");
    if (status === "200") {
      const file = path.join(folder, decodeURIComponent(target.split("?")[0]));
      total += fs.statSync(target.endsWith("/") ? path.join(file, "index.html") : file).size;
    }
  }
  return total;
}
