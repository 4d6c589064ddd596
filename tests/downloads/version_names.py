#!/usr/bin/python3
"""Usage: version_names.py VERSION SOURCE

Every name of a download (romtweak-1.0.0-win32.zip, romtweak_1.0.0_amd64.deb)
and every tag (git tag v1.0.0) that a README, a guide or the man page of the
source folder SOURCE writes must be of VERSION, the project's: a version bump
that leaves one behind fails here, naming its file and line, long before a
release would."""
import pathlib
import re
import sys

NAMES = [
    re.compile(r"\bromtweak[-_](\d+\.\d+\.\d+)[\w.+-]*"),
    re.compile(r"\bgit (?:tag|push origin) v(\d+\.\d+\.\d+)\b"),
]
SKIPPED = {".git", "node_modules"}


def written(source):
    """The READMEs and guides (every Markdown file), and the man page's source."""
    for path in sorted(source.rglob("*")):
        parts = path.relative_to(source).parts
        if any(part in SKIPPED or part.startswith("build") for part in parts):
            continue
        if path.is_file() and (path.suffix == ".md" or path.name == "romtweak.1.in"):
            yield path


def main():
    version, source = sys.argv[1], pathlib.Path(sys.argv[2])
    stale = []
    checked = 0
    for path in written(source):
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for pattern in NAMES:
                for match in pattern.finditer(line):
                    checked += 1
                    if match.group(1) != version:
                        stale.append(f"{path.relative_to(source)}:{number}: {match.group(0)} "
                                     f"is not of version {version}, the project's")
    for line in stale:
        print(line)
    if checked == 0:
        print(f"no file of {source} names a download or a tag: the patterns no longer find them")
        return 1
    if not stale:
        print(f"{checked} names of downloads and tags, each of version {version}")
    return 1 if stale else 0


sys.exit(main())
