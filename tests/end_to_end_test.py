"""End-to-end tests of the romtweak tool, each run in a scratch folder of its own.

Usage: end_to_end_test.py PATH_TO_ROMTWEAK [unittest options]

A Windows program (a name ending in .exe) is run through the command in
ROMTWEAK_RUNNER, for example wine.

Set ROMTWEAK_LARGE_TEST=1 to also convert an image past 4 GiB (a sparse input,
but the output takes 4 GiB of disk).
"""

import os
import random
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

if len(sys.argv) < 2:
    sys.exit(__doc__)
TOOL = os.path.abspath(sys.argv.pop(1))
RUNNER = shlex.split(os.environ.get("ROMTWEAK_RUNNER", ""))
WINDOWS = TOOL.lower().endswith(".exe")

# Where Windows differs, as the system itself makes it: standard error is a
# text stream, so each line ends in CR LF; its runtime refuses to open a
# directory; and under Wine a failed read reaches the program as EINVAL.
NEWLINE = b"\r\n" if WINDOWS else b"\n"
DIRECTORY_REFUSED = "Permission denied" if WINDOWS else "Is a directory"
READ_FAILED = "Invalid argument" if WINDOWS else "Input/output error"

INPUT = "KANJI1.ROM"
OUTPUT = "EXKANJI.ROM"
USAGE_LINES = [b"Usage : romtweak", b"InputFile :KANJI1.ROM", b"OutputFile:EXKANJI.ROM"]

# First (dropped) and last (followed by 0x00) input position of each region.
REGIONS = [(0x200, 0x5FF), (0x610, 0x7FF), (0xA00, 0xDFF), (0xFC0, 0xFCF)]
REWRITE_END = 0xFD0

AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
# Root ignores file modes: the cases that need them run the tool as nobody.
UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def expected_output(image):
    firsts = {first for first, _ in REGIONS}
    lasts = {last for _, last in REGIONS}
    out = bytearray()
    for position, byte in enumerate(image[:REWRITE_END]):
        if position in firsts:
            continue
        out.append(byte)
        if position in lasts:
            out.append(0)
    return bytes(out) + image[REWRITE_END:]


def random_image(length, seed):
    return random.Random(seed).randbytes(length)


class ToolTest(unittest.TestCase):
    def setUp(self):
        # Under /tmp and open to all, so that the user nobody can work in it too.
        self.folder = tempfile.mkdtemp(prefix="romtweak-", dir="/tmp")
        os.chmod(self.folder, 0o777)
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def empty_folder(self):
        for name in os.listdir(self.folder):
            path = self.path(name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)

    def files(self):
        return sorted(os.listdir(self.folder))

    def run_tool(self, *args, unprivileged=False):
        command = RUNNER + [TOOL]
        if unprivileged and AS_ROOT:
            # nobody may not reach the build tree: give it a copy of its own.
            command = UNPRIVILEGED + [shutil.copy(TOOL, self.path("romtweak"))]
        return subprocess.run(command + list(args), cwd=self.folder, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120, check=False)

    def assert_run(self, result, status, stderr):
        self.assertEqual(result.stdout, b"", "nothing ever goes to standard output")
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.returncode, status)

    def assert_fails(self, result, report):
        self.assert_run(result, 1, report.encode() + NEWLINE)


class Usage(ToolTest):
    def test_any_argument_shows_usage_and_touches_no_file(self):
        old_image, old_output = random_image(5000, 1), b"older output"
        for args in (["x"], [""], ["-h"], ["--help"], [INPUT], [INPUT, OUTPUT], ["", ""]):
            for present in (True, False):
                with self.subTest(args=args, files_present=present):
                    self.empty_folder()
                    if present:
                        self.write(INPUT, old_image)
                        self.write(OUTPUT, old_output)
                    before = self.files()
                    usage = b"".join(line + NEWLINE for line in USAGE_LINES)
                    self.assert_run(self.run_tool(*args), 1, usage)
                    self.assertEqual(self.files(), before)
                    if present:
                        self.assertEqual(self.read(INPUT), old_image)
                        self.assertEqual(self.read(OUTPUT), old_output)


class Conversion(ToolTest):
    def convert(self, image):
        self.write(INPUT, image)
        self.assert_run(self.run_tool(), 0, b"")
        self.assertEqual(self.read(OUTPUT), expected_output(image))
        self.assertEqual(self.read(INPUT), image)
        self.assertEqual(self.files(), [OUTPUT, INPUT])

    def test_images_of_every_kind_of_length(self):
        # Around the region ends, a real ROM's size, and more than the tool's buffer.
        lengths = (0, 1, 512, 513, 1536, 4047, 4048, 4049, 256 * 1024, 256 * 1024 + 3, 1 << 20)
        for length in lengths:
            with self.subTest(length=length):
                self.convert(random_image(length, length))

    def test_control_bytes_pass_as_data(self):
        # 0x1A ends a text file on DOS; 0x0A and 0x0D are line ends; 0xFF is not EOF.
        for byte in (0x1A, 0x0A, 0x0D, 0xFF, 0x00):
            with self.subTest(byte=hex(byte)):
                self.convert(bytes([byte]) * 6000)
        self.convert(bytes([0x1A, 0x0D, 0x0A, 0xFF]) * 1500)

    def test_longer_old_output_is_truncated(self):
        self.write(OUTPUT, b"\xAA" * 20000)
        self.convert(random_image(5000, 7))


class Failures(ToolTest):
    def test_missing_input(self):
        for old_output in (b"older output", None):
            with self.subTest(old_output=old_output):
                self.empty_folder()
                if old_output is not None:
                    self.write(OUTPUT, old_output)
                self.assert_fails(self.run_tool(), f"{INPUT}: No such file or directory")
                if old_output is None:
                    self.assertEqual(self.files(), [])
                else:
                    self.assertEqual(self.read(OUTPUT), old_output)

    def test_input_is_a_directory(self):
        os.mkdir(self.path(INPUT))
        self.write(OUTPUT, b"older output")
        self.assert_fails(self.run_tool(), f"{INPUT}: {DIRECTORY_REFUSED}")
        self.assertEqual(self.read(OUTPUT), b"older output")

    def test_output_is_a_directory(self):
        self.write(INPUT, random_image(5000, 2))
        os.mkdir(self.path(OUTPUT))
        self.assert_fails(self.run_tool(), f"{OUTPUT}: {DIRECTORY_REFUSED}")
        self.assertEqual(os.listdir(self.path(OUTPUT)), [])

    @unittest.skipIf(WINDOWS and AS_ROOT, "Wine runs as root here and ignores file modes")
    def test_read_only_output(self):
        self.write(INPUT, random_image(5000, 3))
        self.write(OUTPUT, b"older output")
        os.chmod(self.path(OUTPUT), 0o444)
        self.assert_fails(self.run_tool(unprivileged=True), f"{OUTPUT}: Permission denied")
        self.assertEqual(self.read(OUTPUT), b"older output")

    @unittest.skipIf(WINDOWS and AS_ROOT, "Wine runs as root here and ignores file modes")
    def test_unreadable_input(self):
        self.write(INPUT, random_image(5000, 4))
        os.chmod(self.path(INPUT), 0o000)
        self.assert_fails(self.run_tool(unprivileged=True), f"{INPUT}: Permission denied")
        self.assertNotIn(OUTPUT, self.files())

    def test_full_disk(self):
        # Within the first block, and in the middle of the run.
        for length in (100, 5000, 1 << 20):
            with self.subTest(length=length):
                self.empty_folder()
                self.write(INPUT, random_image(length, length))
                os.symlink("/dev/full", self.path(OUTPUT))
                self.assert_fails(self.run_tool(), f"{OUTPUT}: No space left on device")

    def test_read_error(self):
        # Opens, then fails on the first read: nothing at offset 0 is mapped.
        os.symlink("/proc/self/mem", self.path(INPUT))
        self.assert_fails(self.run_tool(), f"{INPUT}: {READ_FAILED}")
        self.assertEqual(self.read(OUTPUT), b"")

    def test_output_that_is_the_input(self):
        image = random_image(5000, 5)
        for link in (os.symlink, os.link):
            with self.subTest(link=link.__name__):
                self.empty_folder()
                self.write(INPUT, image)
                link(self.path(INPUT), self.path(OUTPUT))
                self.assert_fails(self.run_tool(), f"{OUTPUT}: same file as {INPUT}")
                self.assertEqual(self.read(INPUT), image)


@unittest.skipUnless(os.environ.get("ROMTWEAK_LARGE_TEST") == "1",
                     "set ROMTWEAK_LARGE_TEST=1 to convert a 4 GiB image (needs 4 GiB of disk)")
class LargeImage(ToolTest):
    def test_bytes_past_four_gib_pass_unchanged(self):
        four_gib = 1 << 32
        head, tail = random_image(8192, 8), random_image(8192, 9)
        with open(self.path(INPUT), "wb") as file:
            file.write(head)
            file.seek(four_gib)
            file.write(tail)
        self.assert_run(self.run_tool(), 0, b"")
        self.assertEqual(os.path.getsize(self.path(OUTPUT)), four_gib + len(tail))
        with open(self.path(OUTPUT), "rb") as file:
            self.assertEqual(file.read(len(head)), expected_output(head))
            file.seek(four_gib)
            self.assertEqual(file.read(), tail)


if __name__ == "__main__":
    unittest.main(verbosity=2)
