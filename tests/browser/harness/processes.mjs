// The programs and processes that the browsers are: a program found on PATH
// or where a setting names it, a free port for a driver, and a process's
// descendants and whether it still runs, from /proc.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

// The program that the environment variable `setting` names, or else the
// first of `names` on PATH.
export function findProgram(setting, names) {
  if (process.env[setting]) {
    return process.env[setting];
  }
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) {
        return candidate;
      }
    }
  }
  throw new Error(`no ${names.join(" or ")} on PATH; name it in ${setting}`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The process and all its descendants, from /proc.
export function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (/^\d+$/.test(entry)) {
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
        const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        children.set(parent, [...(children.get(parent) || []), Number(entry)]);
      } catch {
        // Gone between the listing and the read.
      }
    }
  }
  const tree = [];
  const waiting = [root];
  while (waiting.length > 0) {
    const pid = waiting.pop();
    tree.push(pid);
    waiting.push(...(children.get(pid) || []));
  }
  return tree;
}

// A process that has ended is gone, or a zombie that no one has reaped.
export function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/s.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}
