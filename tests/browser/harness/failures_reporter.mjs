// A reporter for Node's test runner, which the suites' CTest cases run beside
// TAP: a line for each case or hook that failed, its name and the first line
// of what it said, which a failed CI run lists at its end
// (.ci/failed_cases.py). A suite whose cases failed is not a line of its own.
export default async function* failures(source) {
  for await (const { type, data } of source) {
    const error = data.details?.error;
    if (type === "test:fail" && error?.failureType !== "subtestsFailed") {
      const said = String(error?.cause?.message ?? error?.message ?? error).split("\n")[0];
      yield `${data.name}\t${said}\n`;
    }
  }
}
