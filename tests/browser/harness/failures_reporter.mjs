// A reporter for Node's test runner, which the suites' CTest cases run beside
// TAP: a line for each case or hook that failed, its name and the first line
// of what it said, which a failed CI run lists at its end
// (.ci/failed_cases.py), and for a failed assertion what was found and what
// was expected, which a case's own label would hide. A suite whose cases
// failed is not a line of its own.
import { inspect } from "node:util";

const shown = (value) => inspect(value, { depth: 3, breakLength: Infinity, maxArrayLength: 12, maxStringLength: 160 });

function said(error) {
  const failure = error?.cause ?? error;
  const first = String(failure?.message ?? failure).split("\n")[0];
  if (failure?.code === "ERR_ASSERTION" && failure.operator !== "fail" && "expected" in failure) {
    return `${first} (found ${shown(failure.actual)}, expected ${shown(failure.expected)})`;
  }
  return first;
}

export default async function* failures(source) {
  for await (const { type, data } of source) {
    const error = data.details?.error;
    if (type === "test:fail" && error?.failureType !== "subtestsFailed") {
      yield `${data.name}\t${said(error)}\n`;
    }
  }
}
