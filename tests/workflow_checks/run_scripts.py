"""Usage: /usr/bin/python3 run_scripts.py FOLDER SOURCE

Writes every run: script of SOURCE's workflows and local actions into FOLDER
as a bash script of its own, for shellcheck, and fails where they break the
house rules that neither validator checks:
- permissions: {} at the top of a workflow, and permissions of its own on
  every job;
- every action pinned to a full commit with its version in a comment;
- no ${{ }} expression inside a run: script, whose values must come in
  through env: instead;
- no pull_request_target or workflow_run trigger, which would run a fork's
  changes with this repository's token and secrets;
- a workflow that checks pull requests writes nothing;
- attestations written only by a job that attests, and id-token only by
  one that attests or publishes Pages;
- .github/dependabot.yml watching every npm lock in the tree.
"""
import pathlib
import re
import sys

import yaml

PINNED = re.compile(r"^\s*(-\s+)?uses:\s+[\w.-]+/[\w./-]+@[0-9a-f]{40} # v\d+(\.\d+)*$")
LOCAL_ACTION = re.compile(r"^\s*(-\s+)?uses:\s+\./")
UNSAFE_TRIGGERS = ("pull_request_target", "workflow_run")
ATTESTING = re.compile(r"^actions/attest(-build-provenance)?@")


def triggers(document):
    # YAML 1.1 reads the key on as true.
    on = document.get("on", document.get(True, {}))
    if isinstance(on, str):
        return {on}
    return set(on)


def written(permissions):
    if permissions == "write-all":
        return {"everything"}
    if not isinstance(permissions, dict):
        return set()
    return {scope for scope, level in permissions.items() if level == "write"}


def pin_faults(path, text):
    for number, line in enumerate(text.splitlines(), 1):
        if re.match(r"^\s*(-\s+)?uses:", line) and not (PINNED.match(line)
                                                        or LOCAL_ACTION.match(line)):
            yield f"{path}:{number}: not pinned to a full commit with its version: {line.strip()}"


def script_faults(path, where, steps, folder):
    for index, step in enumerate(steps, 1):
        script = step.get("run")
        if script is None:
            continue
        if "${{" in script:
            yield f"{path}: {where}, step {index}: ${{{{ }}}} inside run:"
        name = f"{path.parent.name}-{path.stem}-{where.replace(' ', '-')}-{index}.sh"
        (folder / name).write_text("#!/bin/bash\nset -e\n" + script)


def workflow_faults(path, folder):
    text = path.read_text()
    yield from pin_faults(path, text)
    document = yaml.safe_load(text)
    if document.get("permissions") != {}:
        yield f"{path}: the top must say permissions: {{}}"
    for trigger in triggers(document) & set(UNSAFE_TRIGGERS):
        yield f"{path}: runs on {trigger}, with this repository's token for a fork's code"
    checks_pull_requests = "pull_request" in triggers(document)
    for job_name, job in document["jobs"].items():
        if "permissions" not in job:
            yield f"{path}: job {job_name} names no permissions of its own"
        writes = written(job.get("permissions"))
        if checks_pull_requests and writes:
            yield (f"{path}: job {job_name} of a workflow that checks pull requests writes "
                   f"{', '.join(sorted(writes))}")
        uses = [step.get("uses", "") for step in job.get("steps", [])]
        attests = any(ATTESTING.match(action) for action in uses)
        # Publishing Pages proves the job's identity with an id-token too.
        deploys_pages = any(action.startswith("actions/deploy-pages@") for action in uses)
        if "attestations" in writes and not attests:
            yield f"{path}: job {job_name} writes attestations but attests nothing"
        if "id-token" in writes and not (attests or deploys_pages):
            yield f"{path}: job {job_name} writes id-token but attests nothing"
        yield from script_faults(path, f"job {job_name}", job.get("steps", []), folder)


def action_faults(path, folder):
    text = path.read_text()
    yield from pin_faults(path, text)
    document = yaml.safe_load(text)
    yield from script_faults(path, "steps", document["runs"].get("steps", []), folder)


def dependabot_faults(source):
    path = source / ".github" / "dependabot.yml"
    locks = set()
    for lock in source.rglob("package-lock.json"):
        parts = lock.relative_to(source).parts
        # Not what npm or a build made: the modules, and the build folders' copies.
        if "node_modules" not in parts and not parts[0].startswith("build"):
            locks.add("/" + "/".join(parts[:-1]))
    if not path.exists():
        yield f"{path}: missing, so nothing proposes updates"
        return
    watched = set()
    for update in yaml.safe_load(path.read_text()).get("updates", []):
        if update.get("package-ecosystem") == "npm":
            watched |= set(update.get("directories", []))
            if "directory" in update:
                watched.add(update["directory"])
    for lock in sorted(locks - {folder.rstrip("/") or "/" for folder in watched}):
        yield f"{path}: no npm update watches {lock}/package-lock.json"


def faults(source, folder):
    github = source / ".github"
    for workflow in sorted(github.glob("workflows/*.yml")):
        yield from workflow_faults(workflow, folder)
    for action in sorted(github.glob("actions/*/action.yml")):
        yield from action_faults(action, folder)
    yield from dependabot_faults(source)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found = list(faults(pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[1])))
    for fault in found:
        print(fault, file=sys.stderr)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
