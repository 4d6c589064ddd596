// The X display that WebKit's windows need: each process (a suite, the
// benchmark) starts its own Xvfb the first time it asks, wide enough for a
// desktop's page and tall enough for the whole of a phone's. The server takes
// a free display itself (-displayfd), so that suites side by side, in one
// network namespace or several, never meet on one; it ends with the process
// that started it, however that ends.
import { spawn } from "node:child_process";

let display = null;

function startServer() {
  return new Promise((resolve, reject) => {
    // setpriv ends the server with its parent, should the parent be killed.
    const server = spawn("setpriv", ["--pdeathsig", "TERM", "--", "Xvfb", "-displayfd", "3", "-nolisten", "tcp",
      "-screen", "0", "1920x3000x24"], { stdio: ["ignore", "ignore", "pipe", "pipe"] });
    let complaints = "";
    let told = "";
    server.stderr.on("data", (chunk) => {
      complaints += chunk;
    });
    server.stdio[3].on("data", (chunk) => {
      told += chunk;
      if (told.includes("\n")) {
        server.stdio[3].destroy();
        server.stderr.destroy();
        server.unref();
        process.once("exit", () => server.kill());
        resolve(`:${told.trim()}`);
      }
    });
    server.once("error", (error) => reject(new Error(`Xvfb could not start: ${error.message}`)));
    server.once("exit", (code, signal) => {
      reject(new Error(`Xvfb ended (${signal ?? `status ${code}`}) before it named a display: ${complaints}`));
    });
  });
}

// The display's name, such as ":3".
export function ownDisplay() {
  display ??= startServer();
  return display;
}
