// A web host for the page's tests and benchmark: Python's own static server,
// serving one folder on 127.0.0.1 and logging every request it is sent. It
// can be stopped and started again on the same port, which is part of the
// page's origin, so that a page kept by its worker is seen offline and then
// online again.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// Serves `folder` on `port` (a free one unless told).
export async function serveFolder(folder, port = 0) {
  const server = spawn("python3", ["-u", "-m", "http.server", String(port), "--bind", "127.0.0.1",
    "--directory", folder], { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  server.stderr.on("data", (chunk) => {
    log += chunk;
  });
  const ended = new Promise((resolve) => {
    server.on("exit", resolve);
  });
  const listening = await new Promise((resolve, reject) => {
    let said = "";
    server.stdout.on("data", (chunk) => {
      said += chunk;
      const found = /port (\d+)/.exec(said);
      if (found) {
        resolve(Number(found[1]));
      }
    });
    ended.then(() => reject(new Error(`the server did not start: ${log}`)));
  });
  return {
    origin: `http://127.0.0.1:${listening}`,
    port: listening,
    // Each request as "METHOD /path STATUS".
    requests: () => [...log.matchAll(/"(\w+) (\S+) HTTP\/[\d.]+" (\d+)/g)]
      .map(([, method, target, status]) => `${method} ${target} ${status}`),
    // Once it has stopped, its port is free again.
    stop: () => {
      server.kill();
      return ended;
    },
  };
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
