#!/usr/bin/python3
"""Usage: failed_cases.py FOLDER STEP

Lists what failed, from the evidence that .ci/run keeps in FOLDER, so that
the last lines of a failed run's log say it: for each build whose CTest cases
failed in this run, where it ran and each failing case with the first line of
what it said (for a browser suite, each of its failing cases, from its
reports/SUITE.failures). Where no case failed, the failing step's last lines,
from the innermost run's log (a root's, where a root's run failed), since
the step STEP of this run began. Then FOLDER, which holds the rest."""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

SHOWN = 20
STEP_LINES = 15

# What says a failure in a case's output, the surest first: an exception's
# line (Python's AssertionError: ..., Node's Error: ...), a unittest verdict,
# TAP's, then any line that speaks of a failure and is not a passed case's.
SAYING_FAILURE = [
    r"^\w*(Error|Exception)\b[^:]*: ",
    r"^(FAIL|ERROR): ",
    r"^not ok ",
    r"(?i)fail|error",
]
PASSED = re.compile(r"\.\.\. (ok|skipped.*)$")


def first_said(lines):
    """The first line that says a failure, else the last line said."""
    said = [line.strip() for line in lines if line.strip() and not PASSED.search(line)]
    for pattern in SAYING_FAILURE:
        for line in said:
            if re.search(pattern, line):
                return line
    return said[-1] if said else "(it printed nothing)"


def failures(folder):
    """Each failing case of the JUnit files that CTest wrote in this run (the
    evidence holds no other)."""
    for junit in sorted(folder.glob("**/Testing/Temporary/JUnit.xml")):
        build = junit.parent.parent.parent
        where = build.relative_to(folder)
        try:
            cases = ElementTree.parse(junit).getroot().iter("testcase")
        except ElementTree.ParseError as error:
            yield f"{where}: {junit.name} could not be read: {error}"
            continue
        for case in cases:
            if case.get("status") != "fail":
                continue
            name = case.get("name")
            report = build / "reports" / f"{name}.failures"
            lines = report.read_text(errors="replace").splitlines() if report.exists() else []
            if lines:
                for line in lines:
                    title, _, said = line.partition("\t")
                    yield f"{where}: {name}: {title}: {said}"
            else:
                output = case.findtext("system-out") or ""
                yield f"{where}: {name}: {first_said(output.splitlines())}"


def step_ending(folder, step):
    """The innermost failed run's log and its failing step's last lines."""
    logs = sorted(folder.glob("**/run.log"), key=lambda log: len(log.parts), reverse=True)
    for log in logs:
        lines = log.read_text(errors="replace").splitlines()
        failed = step if log.parent == folder else next(
            (line[len("== failed: "):] for line in reversed(lines) if line.startswith("== failed: ")), None)
        if failed is None:
            continue
        header = f"== {failed}"
        begun = max((index for index, line in enumerate(lines) if line == header), default=-1)
        # Up to the run's own list of what failed, where it has one.
        ended = next((index for index in range(len(lines) - 1, begun, -1) if lines[index] == "== what failed"),
                     len(lines))
        said = [line for line in lines[begun + 1:ended] if line.strip()]
        return log, failed, said[-STEP_LINES:]
    return None


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    step = sys.argv[2]
    found = list(failures(folder))
    print("== what failed")
    if found:
        for line in found[:SHOWN]:
            print(line[:400])
        if len(found) > SHOWN:
            print(f"... and {len(found) - SHOWN} more")
    else:
        ending = step_ending(folder, step)
        if ending is None:
            print(f"no CTest case failed in this run; the step «{step}» failed (its own words are above)")
        else:
            log, failed, said = ending
            print(f"no CTest case failed in this run; the step «{failed}» failed, "
                  f"ending ({log.relative_to(folder)} in the evidence):")
            for line in said:
                print(f"    {line[:400]}")
    print(f"== the evidence: {folder}")


main()
