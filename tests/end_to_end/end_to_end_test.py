"""End-to-end tests of the romtweak tool, each run in a scratch folder of its own.

Usage: end_to_end_test.py PATH_TO_ROMTWEAK [unittest options]

A program for another machine is run through the command in ROMTWEAK_RUNNER,
for example wine for a Windows program (a name ending in .exe) or qemu-arm.

One case converts an image past 4 GiB: its input is sparse, but its output
takes 4 GiB of disk in the system's temporary folder for a moment, and the
case fails, naming TMPDIR as the way to give it room, if that much is not
free.
"""

import contextlib
import functools
import json
import os
import pwd
import random
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

if len(sys.argv) < 2:
    sys.exit(__doc__)
TOOL = os.path.abspath(sys.argv.pop(1))
RUNNER = shlex.split(os.environ.get("ROMTWEAK_RUNNER", ""))
WINDOWS = TOOL.lower().endswith(".exe")

# Where Windows differs, as the system itself makes it: standard error is a
# text stream, so each line ends in CR LF; its runtime refuses to open a
# directory; and under Wine a failed read, write or sync reaches the program as
# EINVAL.
NEWLINE = b"\r\n" if WINDOWS else b"\n"
DIRECTORY_REFUSED = "Permission denied" if WINDOWS else "Is a directory"
IO_FAILED = "Invalid argument" if WINDOWS else "Input/output error"

INPUT = "KANJI1.ROM"
OUTPUT = "EXKANJI.ROM"
USAGE_LINES = [b"Usage : romtweak", b"InputFile :KANJI1.ROM", b"OutputFile:EXKANJI.ROM"]

# First (dropped) and last (followed by 0x00) input position of each region.
REGIONS = [(0x200, 0x5FF), (0x610, 0x7FF), (0xA00, 0xDFF), (0xFC0, 0xFCF)]
REWRITE_END = 0xFD0

AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
# Root ignores file modes: the cases that need them run the tool as nobody.
UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

TESTS = os.path.dirname(os.path.abspath(__file__))
# The file system that fails on demand runs on Debian's own Python, the one
# that sees its python3-fusepy, whichever Python runs these tests.
FAULT_INJECTING_FS = [
    "/usr/bin/python3",
    os.path.join(TESTS, "fault_injecting_fs.py"),
]


# The tool reads and writes in blocks of this size: a fault at or past it comes
# after a whole block went through.
BLOCK = 256 * 1024


@contextlib.contextmanager
def fault_injecting_mount(backing, *faults):
    """Shows the folder `backing` at a new mount point that fails as `faults` say
    (fault_injecting_fs.py tells how); yields the mount point."""
    mountpoint = tempfile.mkdtemp(prefix="romtweak-mount-")
    with tempfile.TemporaryFile() as log:
        server = subprocess.Popen(FAULT_INJECTING_FS + [backing, mountpoint, *faults],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 30
            while not os.path.ismount(mountpoint):
                if server.poll() is not None or time.monotonic() > deadline:
                    log.seek(0)
                    raise AssertionError("the fault-injecting file system did not mount:\n"
                                         + log.read().decode(errors="replace"))
                time.sleep(0.01)
            yield mountpoint
        finally:
            # SIGTERM unmounts it; only a server that had to be killed leaves it.
            server.terminate()
            try:
                server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
                subprocess.run(["fusermount", "-u", "-z", mountpoint], check=False)
            os.rmdir(mountpoint)


@functools.cache
def nobody_wine():
    """The environment of a Wine of the user nobody's own, for the cases that need
    file modes obeyed when the tests run as root: its home and prefix in a folder
    nobody owns, and its own wineserver, started once and stopped at the end."""
    home = tempfile.mkdtemp(prefix="romtweak-wine-")
    unittest.addModuleCleanup(shutil.rmtree, home)
    prefix = os.path.join(home, "prefix")
    os.mkdir(prefix)
    nobody = pwd.getpwnam("nobody")
    for folder in (home, prefix):
        os.chown(folder, nobody.pw_uid, nobody.pw_gid)
    environment = ["env", f"HOME={home}", f"WINEPREFIX={prefix}"]
    boot_prefix(UNPRIVILEGED + environment)
    return environment


def boot_prefix(before=(), env=None):
    """Starts a wineserver for a prefix of the suite's own, stopped at the end,
    and boots the prefix; `before` goes before each command (a user to run it
    as, its variables), or `env` is its environment."""
    # Booting a prefix starts services that keep any stream they inherit.
    quietly = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
               "stderr": subprocess.DEVNULL, "timeout": 300, "check": True, "env": env}
    subprocess.run([*before, "wineserver", "-p"], **quietly)
    unittest.addModuleCleanup(subprocess.run, [*before, "wineserver", "-k"], env=env, check=False)
    subprocess.run([*before, *RUNNER, "cmd", "/c", "exit"], **quietly)


def windows_program_header(path):
    """The functions a Windows program imports from each DLL, the Windows versions
    its header asks for, and its manifest (windows_program_header.py tells how)."""
    result = subprocess.run(["/usr/bin/python3", os.path.join(TESTS, "windows_program_header.py"),
                             path], capture_output=True, timeout=60, check=True)
    return json.loads(result.stdout)


@functools.cache
def windowed_wine():
    """The environment of a Wine that shows windows on a display of its own, in
    which `wine start /wait /unix PROGRAM` gives PROGRAM a console window of
    its own, as a double-click or a drop on it in Explorer does: its own X
    server and prefix, with its own wineserver, started once and stopped at
    the end."""
    home = tempfile.mkdtemp(prefix="romtweak-windowed-")
    unittest.addModuleCleanup(shutil.rmtree, home)
    # The server names its display once it is ready for clients.
    ready, told = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-nolisten", "tcp",
                               "-screen", "0", "800x600x24"], pass_fds=(told,),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(told)

    def stop_server():
        server.terminate()
        server.wait(timeout=30)
    unittest.addModuleCleanup(stop_server)
    with os.fdopen(ready) as display_number:
        if not select.select([display_number], [], [], 60)[0]:
            raise AssertionError("Xvfb named no display within 60 s")
        display = ":" + display_number.readline().strip()
    prefix = os.path.join(home, "prefix")
    os.mkdir(prefix)
    environment = dict(os.environ, DISPLAY=display, HOME=home, WINEPREFIX=prefix)
    boot_prefix(env=environment)
    return environment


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
        self.addTypeEqualityFunc(bytes, self.assert_same_bytes)
        # In the system's temporary folder (TMPDIR moves it) and open to all,
        # so that the user nobody can work in it too.
        self.folder = tempfile.mkdtemp(prefix="romtweak-")
        os.chmod(self.folder, 0o777)
        self.addCleanup(shutil.rmtree, self.folder)

    def assert_same_bytes(self, first, second, msg=None):
        """A mismatch says where the first wrong byte is, not a dump cut short."""
        if first == second:
            return
        common = min(len(first), len(second))
        # A block at a time, then a byte at a time: an image may be 4 GiB.
        block = 0
        while block < common and first[block:block + BLOCK] == second[block:block + BLOCK]:
            block += BLOCK
        offset = next((at for at in range(block, min(block + BLOCK, common))
                       if first[at] != second[at]), common)
        def byte_at(data):
            return f"0x{data[offset]:02X}" if offset < len(data) else "nothing (it ends there)"
        self.fail(self._formatMessage(msg, f"first differs at offset {offset} (0x{offset:X}): "
                                           f"{byte_at(first)} where {byte_at(second)} was expected; "
                                           f"{len(first)} bytes against {len(second)} expected"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        # Readable by the user nobody whatever the caller's umask.
        os.chmod(self.path(name), 0o644)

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

    def run_tool(self, *args, unprivileged=False, cwd=None, timeout=120):
        command = RUNNER + [TOOL]
        if unprivileged and AS_ROOT:
            # nobody may not reach the build tree: give it a copy of its own.
            copy = shutil.copy(TOOL, self.path(os.path.basename(TOOL)))
            os.chmod(copy, 0o755)
            wine = nobody_wine() if WINDOWS else []
            command = UNPRIVILEGED + wine + RUNNER + [copy]
        return self.run_in_folder(command + list(args), cwd, timeout)

    def run_in_folder(self, command, cwd=None, timeout=120):
        return subprocess.run(command, cwd=cwd or self.folder, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=timeout, check=False)

    def assert_run(self, result, status, stderr):
        self.assertEqual(result.stdout, b"", "nothing ever goes to standard output")
        # What it said is a text, quoted whole where it differs.
        if result.stderr != stderr:
            self.fail(f"it said {result.stderr!r} where {stderr!r} was expected")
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

    def test_in_a_folder_named_with_blanks_and_kanji(self):
        folder = self.path("漢字 ROM")
        os.mkdir(folder)
        image = random_image(5000, 12)
        with open(os.path.join(folder, INPUT), "wb") as file:
            file.write(image)
        self.assert_run(self.run_tool(cwd=folder), 0, b"")
        with open(os.path.join(folder, OUTPUT), "rb") as file:
            self.assertEqual(file.read(), expected_output(image))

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

    def test_read_only_output(self):
        self.write(INPUT, random_image(5000, 3))
        self.write(OUTPUT, b"older output")
        os.chmod(self.path(OUTPUT), 0o444)
        self.assert_fails(self.run_tool(unprivileged=True), f"{OUTPUT}: Permission denied")
        self.assertEqual(self.read(OUTPUT), b"older output")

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
        self.assert_fails(self.run_tool(), f"{INPUT}: {IO_FAILED}")
        self.assertEqual(self.read(OUTPUT), b"")

    def test_output_to_a_place_with_no_sync(self):
        # /dev/null takes the bytes but has no storage to sync them to. Linux
        # says so plainly; Windows's runtime says EINVAL as for a failing device.
        self.write(INPUT, random_image(5000, 13))
        os.symlink("/dev/null", self.path(OUTPUT))
        if WINDOWS:
            self.assert_fails(self.run_tool(), f"{OUTPUT}: Invalid argument")
        else:
            self.assert_run(self.run_tool(), 0, b"")

    @unittest.skipIf(WINDOWS, "Wine finds a file by listing its folder, so it finds none here")
    def test_folder_that_may_not_be_read(self):
        # Its entries can be made, but it cannot be opened to sync them.
        image = random_image(5000, 14)
        self.write(INPUT, image)
        os.chmod(self.folder, 0o333)
        self.assert_run(self.run_tool(unprivileged=True), 0, b"")
        os.chmod(self.folder, 0o777)
        self.assertEqual(self.read(OUTPUT), expected_output(image))

    def test_output_that_is_the_input(self):
        image = random_image(5000, 5)
        for link in (os.symlink, os.link):
            with self.subTest(link=link.__name__):
                self.empty_folder()
                self.write(INPUT, image)
                link(self.path(INPUT), self.path(OUTPUT))
                self.assert_fails(self.run_tool(), f"{OUTPUT}: same file as {INPUT}")
                self.assertEqual(self.read(INPUT), image)


class FileSystemFaults(ToolTest):
    """What a failing share, stick or card does: reads and writes that fail after
    earlier blocks went through, a close that fails, reads that come back short."""

    IMAGE = random_image(4 * BLOCK + 5, 10)

    def run_on_faulty_fs(self, *faults, image=IMAGE):
        self.write(INPUT, image)
        with fault_injecting_mount(self.folder, *faults) as mountpoint:
            result = self.run_tool(cwd=mountpoint)
        self.assertEqual(self.read(INPUT), image)
        return result

    def test_read_error_after_the_first_block(self):
        # At a block's start, and after a read that it cut short.
        for offset in (BLOCK, 2 * BLOCK + 1000):
            with self.subTest(offset=offset):
                self.empty_folder()
                result = self.run_on_faulty_fs(f"--read-error={INPUT}:{offset}")
                self.assert_fails(result, f"{INPUT}: {IO_FAILED}")

    def test_write_error_after_the_first_block(self):
        for error, report in (("EIO", IO_FAILED), ("ENOSPC", "No space left on device")):
            for offset in (BLOCK, 2 * BLOCK + 1000):
                with self.subTest(error=error, offset=offset):
                    self.empty_folder()
                    result = self.run_on_faulty_fs(f"--write-error={OUTPUT}:{offset}:{error}")
                    self.assert_fails(result, f"{OUTPUT}: {report}")

    def test_failed_close_of_the_output(self):
        result = self.run_on_faulty_fs(f"--flush-error={OUTPUT}")
        if WINDOWS:
            # Wine closes a file without looking at close's result: the program
            # is told of no failure, and every byte did reach the file.
            self.assert_run(result, 0, b"")
            self.assertEqual(self.read(OUTPUT), expected_output(self.IMAGE))
        else:
            self.assert_fails(result, f"{OUTPUT}: Input/output error")

    def test_one_sync_after_the_last_write_and_before_the_close(self):
        log_path = self.path("calls.log")
        result = self.run_on_faulty_fs(f"--log={log_path}")
        self.assert_run(result, 0, b"")
        with open(log_path) as log:
            calls = [line.split(" ", 1) for line in log.read().splitlines()]
        on_output = [call for call, name in calls if name == OUTPUT]
        last_write = len(on_output) - 1 - on_output[::-1].index("write")
        self.assertEqual(on_output.count("fsync"), 1, on_output)
        self.assertLess(last_write, on_output.index("fsync"), on_output)
        self.assertLess(on_output.index("fsync"), on_output.index("flush"), on_output)
        if not WINDOWS:
            # The folder's entry too, once; Windows needs no such sync.
            self.assertEqual([call for call, name in calls if name == "/"].count("fsyncdir"), 1)

    def test_failed_sync(self):
        # Linux excuses a place that has no sync, or a folder it may not sync;
        # Windows's runtime reports a device's errors as EINVAL too, so it
        # excuses nothing, and it has no folder to sync.
        cases = [  # (file or folder, errno, report on Linux, report on Windows)
            (OUTPUT, "EIO", "Input/output error", "Invalid argument"),
            (OUTPUT, "EINVAL", None, "Invalid argument"),
            (OUTPUT, "ENOTSUP", None, "Invalid argument"),
            ("/", "EIO", "Input/output error", None),
            ("/", "EINVAL", None, None),
            ("/", "ENOTSUP", None, None),
            ("/", "EACCES", None, None),
        ]
        for name, error, linux_report, windows_report in cases:
            with self.subTest(name=name, error=error):
                self.empty_folder()
                result = self.run_on_faulty_fs(f"--fsync-error={name}:{error}")
                report = windows_report if WINDOWS else linux_report
                if report is None:
                    self.assert_run(result, 0, b"")
                    self.assertEqual(self.read(OUTPUT), expected_output(self.IMAGE))
                else:
                    self.assert_fails(result, f"{OUTPUT}: {report}")

    def test_short_reads(self):
        # One byte at a time, and sizes that end a read just before, inside and
        # just past the rewrite and the tool's blocks.
        for size, length in ((1, 5000), (4047, 3 * BLOCK), (4097, 3 * BLOCK), (65537, 4 * BLOCK + 5)):
            with self.subTest(size=size):
                self.empty_folder()
                image = random_image(length, size)
                result = self.run_on_faulty_fs(f"--short-reads={INPUT}:{size}", image=image)
                self.assert_run(result, 0, b"")
                self.assertEqual(self.read(OUTPUT), expected_output(image))


@unittest.skipUnless(WINDOWS, "checks the Windows program")
class WindowsProgram(ToolTest):
    def test_a_batch_file_sees_the_status(self):
        shutil.copy(TOOL, self.path("romtweak.exe"))
        self.write("convert.bat", b"@echo off\r\nromtweak.exe %*\r\necho status %ERRORLEVEL%\r\n")
        image = random_image(5000, 11)
        for case, args, status in (("conversion", [], 0), ("usage", ["x"], 1),
                                   ("missing input", [], 1)):
            with self.subTest(case=case):
                if case == "missing input":
                    os.remove(self.path(INPUT))
                else:
                    self.write(INPUT, image)
                result = self.run_in_folder(RUNNER + ["cmd", "/c", "convert.bat", *args])
                self.assertEqual(result.stdout, f"status {status}\r\n".encode())

    def test_runs_on_every_windows_since_2000(self):
        header = windows_program_header(TOOL)
        self.assertEqual(sorted(name.upper() for name in header["imports"]),
                         ["KERNEL32.DLL", "MSVCRT.DLL"])
        imported = {name for names in header["imports"].values() for name in names}
        self.assertEqual(imported & NEWER_THAN_WINDOWS_2000, set())
        # The secure functions' msvcrt came with Vista.
        self.assertEqual({name for name in imported if name.endswith("_s")}, set())
        self.assertLessEqual(tuple(header["operating_system_version"]), (4, 0))
        self.assertLessEqual(tuple(header["subsystem_version"]), (4, 0))

    def test_manifest_keeps_its_writes_out_of_the_virtual_store(self):
        # Asked to run as its invoker, it is never under file virtualization,
        # which would let a write to a protected folder succeed elsewhere.
        manifest = windows_program_header(TOOL)["manifest"]
        self.assertIsNotNone(manifest, "romtweak.exe has no manifest")
        self.assertRegex(manifest, r'<requestedExecutionLevel\s+level="asInvoker"\s+'
                                   r'uiAccess="false"\s*/>')
        self.assertIn('<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>', manifest)

    def test_a_failure_waits_for_a_key_only_in_a_window_of_its_own(self):
        image = random_image(5000, 15)
        cases = [  # (case, input present, a file dropped on it, in a batch file, waits, status)
            ("missing-input", False, False, False, True, 1),
            ("file-dropped-on-it", True, True, False, True, 1),
            ("conversion", True, False, False, False, 0),
            ("batch-file", False, False, True, False, 1),
        ]
        for case, input_present, dropped, batch, waits, status in cases:
            with self.subTest(case=case):
                folder = self.path(case)
                os.mkdir(folder)
                program = shutil.copy(TOOL, os.path.join(folder, "romtweak.exe"))
                if input_present:
                    with open(os.path.join(folder, INPUT), "wb") as file:
                        file.write(image)
                started = program
                if batch:
                    started = os.path.join(folder, "convert.bat")
                    with open(started, "wb") as file:
                        file.write(b"@romtweak.exe\r\n@echo status %ERRORLEVEL% >status.txt\r\n")
                arguments = [windows_path(os.path.join(folder, INPUT))] if dropped else []
                window = ConsoleWindow(started, arguments, folder)
                try:
                    if waits:
                        window.find()
                        # Long enough for a program that does not wait to have ended.
                        time.sleep(3)
                        self.assertIsNone(window.status(), "the window closed without a key")
                        window.screenshot(os.path.join(SCREENSHOTS or folder, f"{case}.png"))
                        window.press_return()
                    self.assertEqual(window.wait(), status)
                finally:
                    window.close()
                if batch:
                    with open(os.path.join(folder, "status.txt"), "rb") as file:
                        self.assertEqual(file.read().strip(), b"status 1")
                if status == 0:
                    with open(os.path.join(folder, OUTPUT), "rb") as file:
                        self.assertEqual(file.read(), expected_output(image))

    def test_a_failure_with_no_console_does_not_wait(self):
        # Piped streams and no console: the report alone, at once.
        self.assert_fails(self.run_tool(timeout=60), f"{INPUT}: No such file or directory")


# Functions of KERNEL32 that came with Windows XP or later and that a program or
# its C and C++ runtimes may reach for: imported, they keep it from starting
# on Windows 2000.
NEWER_THAN_WINDOWS_2000 = {
    "AcquireSRWLockExclusive", "AcquireSRWLockShared", "AddVectoredExceptionHandler",
    "AttachConsole", "CancelIoEx", "CompareStringEx", "CreateSymbolicLinkA", "CreateSymbolicLinkW",
    "DecodePointer", "EncodePointer", "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "GetConsoleProcessList", "GetCurrentProcessorNumber", "GetErrorMode",
    "GetFileInformationByHandleEx", "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW",
    "GetLocaleInfoEx", "GetLogicalProcessorInformation", "GetModuleHandleExA",
    "GetModuleHandleExW", "GetNativeSystemInfo", "GetProcessId", "GetSystemTimePreciseAsFileTime",
    "GetSystemTimes", "GetThreadId", "GetTickCount64", "InitOnceBeginInitialize",
    "InitOnceExecuteOnce", "InitializeConditionVariable", "InitializeCriticalSectionEx",
    "InitializeSListHead", "InitializeSRWLock", "InterlockedPopEntrySList",
    "InterlockedPushEntrySList", "IsWow64Process", "LCMapStringEx", "QueryFullProcessImageNameA",
    "QueryFullProcessImageNameW", "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "RemoveVectoredExceptionHandler", "SetDllDirectoryA", "SetDllDirectoryW",
    "SetFileInformationByHandle", "SetThreadErrorMode", "SleepConditionVariableCS",
    "SleepConditionVariableSRW", "TryAcquireSRWLockExclusive", "WakeAllConditionVariable",
    "WakeConditionVariable",
}

SCREENSHOTS = os.environ.get("ROMTWEAK_SCREENSHOTS")


def windows_path(path):
    """How a Windows program under Wine names a file of this machine's."""
    return "Z:" + path.replace("/", "\\")


class ConsoleWindow:
    """PROGRAM started in a console window of its own, in the folder `folder`,
    on windowed_wine()'s display; every wait bounded, so that a program that
    never ends fails its case in seconds."""

    WAIT = 60

    def __init__(self, program, arguments, folder):
        self.environment = windowed_wine()
        self.program = program
        self.process = subprocess.Popen(RUNNER + ["start", "/wait", "/unix", program, *arguments],
                                        cwd=folder, env=self.environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = None

    def xdotool(self, *arguments, check=True):
        return subprocess.run(["xdotool", *arguments], env=self.environment, capture_output=True,
                              timeout=self.WAIT, check=check).stdout.decode()

    def find(self):
        """Waits for the window, which Wine titles with the program's path, while
        the program runs."""
        title = re.escape(windows_path(self.program)) + "$"
        deadline = time.monotonic() + self.WAIT
        while not (found := self.xdotool("search", "--name", title, check=False).split()):
            if self.process.poll() is not None:
                raise AssertionError(f"{self.program} ended, status {self.process.returncode}, "
                                     "with no window found")
            if time.monotonic() > deadline:
                raise AssertionError(f"no window titled {title} within {self.WAIT} s")
            time.sleep(0.1)
        self.window = found[0]

    def status(self):
        return self.process.poll()

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-window", "root", path], env=self.environment,
                       timeout=self.WAIT, check=True)

    def press_return(self):
        self.xdotool("windowfocus", "--sync", self.window, "key", "Return")

    def wait(self):
        try:
            return self.process.wait(timeout=self.WAIT)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.program} did not end within {self.WAIT} s") from None

    def close(self):
        # A program left waiting ends with its wineserver, at the end.
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class LargeImage(ToolTest):
    """Positions past 4 GiB, where a position counted in 32 bits (as a size_t
    is on 32-bit Windows and ARM) would wrap and rewrite bytes there."""

    def test_bytes_past_four_gib_pass_unchanged(self):
        four_gib = 1 << 32
        head, tail = random_image(8192, 8), random_image(8192, 9)
        needed = four_gib + len(tail)
        free = shutil.disk_usage(self.folder).free
        if free < needed + BLOCK:
            self.fail(f"the 4 GiB case needs {needed / (1 << 30):.1f} GiB free in "
                      f"{os.path.dirname(self.folder)}, which has {free / (1 << 30):.1f} GiB: "
                      "TMPDIR names a folder with more room")
        with open(self.path(INPUT), "wb") as file:
            file.write(head)
            file.seek(four_gib)
            file.write(tail)
        self.assert_run(self.run_tool(timeout=900), 0, b"")
        with open(self.path(OUTPUT), "rb") as file:
            self.assertEqual(os.fstat(file.fileno()).st_size, needed)
            self.assertEqual(file.read(len(head)), expected_output(head))
            file.seek(four_gib)
            self.assertEqual(file.read(), tail)
        # Gone at once, so that no two such outputs are ever on the disk.
        os.remove(self.path(OUTPUT))


if __name__ == "__main__":
    unittest.main(verbosity=2)
