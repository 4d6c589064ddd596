#!/usr/bin/python3
"""What a failed run of .ci/run lists at its end: .ci/keep_evidence.sh keeps
only what the builds wrote in this run, and .ci/failed_cases.py lists the
cases that failed in it, or else the failing step's last lines.

Each case lays out a checkout of its own in a scratch folder: the two
scripts, and build folders whose CTest JUnit files and browser reports are
written before or after the run began."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def junit(*cases):
    """A JUnit file as CTest writes it, of (name, status, output) cases."""
    written = "".join(
        f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">'
        + ('<failure message=""/>' if status == "fail" else "")
        + f"<system-out>{output}</system-out></testcase>\n"
        for name, status, output in cases)
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)">\n{written}</testsuite>\n'


class FailureList(unittest.TestCase):
    def setUp(self):
        self.checkout = pathlib.Path(tempfile.mkdtemp(prefix="failure-list-"))
        self.addCleanup(shutil.rmtree, self.checkout)
        (self.checkout / ".ci").mkdir()
        for script in ("keep_evidence.sh", "failed_cases.py"):
            shutil.copy(SOURCE / ".ci" / script, self.checkout / ".ci" / script)
        self.evidence = self.checkout / "build-evidence"
        self.evidence.mkdir()
        self.started = self.checkout / "started"

    def write(self, relative, text, *, before_run=False):
        path = self.checkout / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        if before_run:
            os.utime(path, (1_000_000_000, 1_000_000_000))

    def start_run(self):
        self.started.write_text("")
        os.utime(self.started, (1_500_000_000, 1_500_000_000))

    def listed(self, step):
        """What the end of the run lists, once its evidence is kept."""
        subprocess.run(["bash", str(self.checkout / ".ci/keep_evidence.sh"), str(self.evidence),
                        str(self.started)], check=True)
        result = subprocess.run(["/usr/bin/python3", str(self.checkout / ".ci/failed_cases.py"),
                                 str(self.evidence), step], check=True, capture_output=True, text=True)
        return result.stdout

    def test_lists_the_cases_that_failed_in_this_run_alone(self):
        self.write("build/Testing/Temporary/JUnit.xml",
                   junit(("Earlier.Failure", "fail", "AssertionError: an earlier run's")), before_run=True)
        self.write("build/Testing/Temporary/LastTestsFailed.log", "1:Earlier.Failure\n", before_run=True)
        self.start_run()
        self.write("build-web/Testing/Temporary/JUnit.xml", junit(
            ("page_in_firefox", "fail", "not ok 1 - a case"),
            ("end_to_end", "fail", "test_a (x) ... ok\nAssertionError: 'found' != 'expected'\n"),
            ("passes", "run", "")))
        self.write("build-web/reports/page_in_firefox.failures", "saves the image\tfound 3 where 4 was expected\n")
        listed = self.listed("the native suites")
        self.assertIn("build-web: page_in_firefox: saves the image: found 3 where 4 was expected", listed)
        self.assertIn("build-web: end_to_end: AssertionError: 'found' != 'expected'", listed)
        self.assertNotIn("Earlier.Failure", listed)
        self.assertNotIn("passes", listed)
        self.assertFalse((self.evidence / "build/Testing/Temporary/LastTestsFailed.log").exists(),
                         "an earlier run's file was kept as this run's evidence")

    def test_quotes_the_failing_steps_last_lines_where_no_case_failed(self):
        cases = [
            ("this run's step", None, "E: Could not get lock /var/lib/apt/lists/lock"),
            ("a root's step", "bookworm", "dpkg: error: error installing new file"),
        ]
        for name, root, words in cases:
            with self.subTest(name):
                self.write("build/Testing/Temporary/JUnit.xml",
                           junit(("Earlier.Failure", "fail", "AssertionError: an earlier run's")),
                           before_run=True)
                self.start_run()
                own = ["== an earlier step", "it passed", "== the step", "its first line"]
                if root is None:
                    own.append(words)
                else:
                    inner = ["== the inner step", words, "== what failed", "no CTest case failed",
                             "== failed: the inner step"]
                    (self.evidence / root).mkdir(exist_ok=True)
                    (self.evidence / root / "run.log").write_text("\n".join(inner) + "\n")
                (self.evidence / "run.log").write_text("\n".join(own) + "\n")
                listed = self.listed("the step")
                self.assertIn("no CTest case failed in this run", listed)
                self.assertIn(f"    {words}\n", listed)
                self.assertNotIn("Earlier.Failure", listed)
                self.assertNotIn("it passed", listed)
                shutil.rmtree(self.evidence)
                self.evidence.mkdir()


if __name__ == "__main__":
    unittest.main(verbosity=2)
