"""Usage: /usr/bin/python3 rules_fire.py SOURCE

Proves that each house rule of run_scripts.py fires: on a copy of SOURCE's
.github folder and npm locks, broken in one place at a time, it must name
that fault; unbroken, it must find none.
"""
import pathlib
import shutil
import sys
import tempfile
import unittest

import run_scripts

SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()

CI = ".github/workflows/ci.yml"
RELEASE = ".github/workflows/release.yml"
DEPENDABOT = ".github/dependabot.yml"
ACTION = ".github/actions/debian-workspace/action.yml"
ATTEST = "uses: actions/attest-build-provenance@a2bbfa25375fe432b6a289bc6b6cd05ecd0c4c32 # v4.1.0"
CHECKOUT = "actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b1 # v7.0.1"

# (case, file, text, replacement, the fault it must be named by)
BREAKS = [
    ("a pull request run with the repository's token", CI, "  pull_request:\n",
     "  pull_request_target:\n", "runs on pull_request_target"),
    ("a run after another workflow's", CI, "  workflow_dispatch:\n",
     "  workflow_run:\n    workflows: [release]\n", "runs on workflow_run"),
    ("the check of pull requests writing", CI, "    permissions:\n      contents: read\n",
     "    permissions:\n      contents: write\n",
     "job checks of a workflow that checks pull requests writes contents"),
    ("the check of pull requests with every right", CI,
     "    permissions:\n      contents: read\n", "    permissions: write-all\n",
     "job checks of a workflow that checks pull requests writes everything"),
    ("attestations written where nothing attests", RELEASE, ATTEST,
     "uses: actions/upload-artifact@bbbca2ddaa5d8feaa63e36b76fdaad77386f024f # v7.0.0",
     "job release writes attestations but attests nothing"),
    ("an id-token written where nothing attests", RELEASE,
     "      contents: read\n      pages: read\n",
     "      contents: read\n      pages: read\n      id-token: write\n",
     "job build writes id-token but attests nothing"),
    ("an npm lock that no update watches", DEPENDABOT, "      - /tests/browser\n", "",
     "no npm update watches /tests/browser/package-lock.json"),
    ("an action pinned to a tag", CI, CHECKOUT, "actions/checkout@v7",
     "not pinned to a full commit with its version"),
    ("an expression inside a local action's script", ACTION,
     '"$GITHUB_WORKSPACE"', '"${{ github.workspace }}"', "steps, step 1: ${{ }} inside run:"),
    ("a workflow with rights at its top", CI, "permissions: {}\n",
     "permissions:\n  contents: read\n", "the top must say permissions: {}"),
]


class HouseRules(unittest.TestCase):
    def setUp(self):
        self.copy = pathlib.Path(tempfile.mkdtemp(prefix="romtweak-workflows-"))
        self.addCleanup(shutil.rmtree, self.copy)
        shutil.copytree(SOURCE / ".github", self.copy / ".github")
        for lock in SOURCE.rglob("package-lock.json"):
            parts = lock.relative_to(SOURCE).parts
            if "node_modules" not in parts and not parts[0].startswith("build"):
                (self.copy / lock.relative_to(SOURCE)).parent.mkdir(parents=True, exist_ok=True)
                (self.copy / lock.relative_to(SOURCE)).write_text("{}\n")

    def faults(self):
        scripts = self.copy / "scripts"
        scripts.mkdir(exist_ok=True)
        return list(run_scripts.faults(self.copy, scripts))

    def test_the_workflows_as_they_are_break_no_rule(self):
        self.assertEqual(self.faults(), [])

    def test_each_break_is_named(self):
        for case, name, text, replacement, fault in BREAKS:
            with self.subTest(case=case):
                path = self.copy / name
                original = path.read_text()
                self.assertIn(text, original, "the text to break is gone: mend the case")
                path.write_text(original.replace(text, replacement, 1))
                try:
                    found = self.faults()
                finally:
                    path.write_text(original)
                self.assertTrue(any(fault in found_fault for found_fault in found),
                                f"{fault!r} not among {found}")

    def test_a_new_lock_that_no_update_watches(self):
        (self.copy / "tools" / "new").mkdir(parents=True)
        (self.copy / "tools" / "new" / "package-lock.json").write_text("{}\n")
        self.assertIn(f"{self.copy / DEPENDABOT}: no npm update watches "
                      "/tools/new/package-lock.json", self.faults())


if __name__ == "__main__":
    unittest.main(verbosity=2)
