#!/usr/bin/python3
"""Usage: failed_cases.py FOLDER

Lists what failed, from the evidence that .ci/run keeps in FOLDER, so that
the last lines of a failed run's log say it: for each build whose CTest cases
failed, where it ran and each failing case with the first line of what it
said (for a browser suite, each of its failing cases, from its
reports/SUITE.failures); then FOLDER, which holds the rest."""
import pathlib
import re
import sys

SHOWN = 20


def ctest_output(log, name):
    """The lines that the CTest case `name` printed, from its LastTest.log."""
    text = log.read_text(errors="replace") if log.exists() else ""
    match = re.search(r'^\d+/\d+ Test: ' + re.escape(name) + r'\n.*?^Output:\n-+\n(.*?)^<end of output>',
                      text, re.S | re.M)
    return match.group(1).splitlines() if match else []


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
    for failed in sorted(folder.glob("**/Testing/Temporary/LastTestsFailed*.log")):
        build = failed.parent.parent.parent
        where = build.relative_to(folder)
        for entry in failed.read_text(errors="replace").splitlines():
            name = entry.split(":", 1)[-1]
            report = build / "reports" / f"{name}.failures"
            cases = report.read_text(errors="replace").splitlines() if report.exists() else []
            if cases:
                for case in cases:
                    title, _, said = case.partition("\t")
                    yield f"{where}: {name}: {title}: {said}"
            else:
                log = failed.parent / "LastTest.log"
                yield f"{where}: {name}: {first_said(ctest_output(log, name))}"


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    found = list(failures(folder))
    print("== what failed")
    if not found:
        print("no CTest case failed: the failing step's own words are above")
    for line in found[:SHOWN]:
        print(line[:400])
    if len(found) > SHOWN:
        print(f"... and {len(found) - SHOWN} more")
    print(f"== the evidence: {folder}")


main()
