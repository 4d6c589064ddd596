"""Usage: /usr/bin/python3 run_scripts.py FOLDER WORKFLOW...

Writes every run: script of each workflow into FOLDER as a bash script of
its own, for shellcheck, and fails where a workflow breaks the house rules
that neither validator checks: permissions: {} at the top and permissions
of its own on every job, every action pinned to a full commit with its
version in a comment, and no ${{ }} expression inside a run: script, whose
values must come in through env: instead.
"""
import pathlib
import re
import sys

import yaml

pinned = re.compile(r"^\s*(-\s+)?uses:\s+[\w.-]+/[\w./-]+@[0-9a-f]{40} # v\d+(\.\d+)*$")


def main():
    folder = pathlib.Path(sys.argv[1])
    faults = []
    for workflow in map(pathlib.Path, sys.argv[2:]):
        text = workflow.read_text()
        for number, line in enumerate(text.splitlines(), 1):
            if re.match(r"^\s*(-\s+)?uses:", line) and not pinned.match(line):
                faults.append(f"{workflow}:{number}: not pinned to a full commit with its version: {line.strip()}")
        document = yaml.safe_load(text)
        if document.get("permissions") != {}:
            faults.append(f"{workflow}: the top must say permissions: {{}}")
        for job_name, job in document["jobs"].items():
            if "permissions" not in job:
                faults.append(f"{workflow}: job {job_name} names no permissions of its own")
            for index, step in enumerate(job.get("steps", []), 1):
                script = step.get("run")
                if script is None:
                    continue
                if "${{" in script:
                    faults.append(f"{workflow}: job {job_name}, step {index}: ${{{{ }}}} inside run:")
                name = f"{workflow.stem}-{job_name}-{index}.sh"
                (folder / name).write_text("#!/bin/bash\nset -e\n" + script)
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


main()
