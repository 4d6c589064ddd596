#!/usr/bin/env python3
"""Benchmark romtweak against cat and cp, and count its instructions per byte.

Usage: bench/bench.py [PATH_TO_ROMTWEAK [PATH_TO_STATIC_ROMTWEAK]]
(defaults: build/romtweak, and build-linux-package/static/romtweak if built)

Makes its images in a scratch folder (BENCH_DIR, or the system's temporary
folder; about 2.1 GiB of disk), then prints:
  - the median ratio of paired runs on a 1 GiB image, against dd copying the
    same bytes with a sync at the end, as the tool syncs its output (target:
    at most 1.10), and for information against `cat KANJI1.ROM > EXKANJI.ROM`,
    which does not sync;
  - the same on a 256 KiB image, the size of a real ROM (target: at most 1.2),
    and for information against `cp KANJI1.ROM EXKANJI.ROM`;
  - the tool's peak resident memory on the 1 GiB image, from GNU time (Debian's
    package time; target: under 4 MiB);
  - from callgrind, which unlike wall times gives the same figure from one run
    to the next: the user-space instructions in all on a 256 KiB image (target:
    at most 150,000), beside cat's and cp's on the same image and the static
    program's; and per input byte past the first 256 KiB, from a 256 KiB and a
    16 MiB image (target: under 0.005).
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
INPUT, OUTPUT = "KANJI1.ROM", "EXKANJI.ROM"
# The same bytes copied in the tool's block size, then synced to storage.
SYNCED_COPY = ["dd", f"if={INPUT}", f"of={OUTPUT}", "bs=256K", "conv=fsync", "status=none"]


def make_image(folder, size):
    path = os.path.join(folder, f"image-{size}")
    with open(path, "wb") as file:
        for _ in range(0, size, 16 * MIB):
            file.write(os.urandom(min(16 * MIB, size)))
        file.truncate(size)
    return path


def place(folder, image):
    target = os.path.join(folder, INPUT)
    if os.path.lexists(target):
        os.remove(target)
    os.link(image, target)


def timed(command, folder, redirect_output=False):
    """Seconds taken by one run that creates the output afresh.

    The last run's output is removed and the disk synced first, outside the
    timing: otherwise the write-back of a gigabyte of dirty pages lands in
    whichever run comes next.
    """
    output = os.path.join(folder, OUTPUT)
    if os.path.lexists(output):
        os.remove(output)
    os.sync()
    start = time.perf_counter()
    stdout = open(output, "wb") if redirect_output else subprocess.DEVNULL
    process = subprocess.Popen(command, cwd=folder, stdout=stdout)
    _, status = os.waitpid(process.pid, 0)
    elapsed = time.perf_counter() - start
    if redirect_output:
        stdout.close()
    if status != 0:
        sys.exit(f"{command[0]} failed with status {status}")
    return elapsed


def paired_ratio(tool_command, reference_command, folder, runs, reference_redirects=False):
    """Median of tool/reference over runs taken in pairs, alternating which goes first."""
    ratios = []
    for run in range(runs):
        tool_first = run % 2 == 0
        if tool_first:
            tool_time = timed(tool_command, folder)
        reference_time = timed(reference_command, folder, reference_redirects)
        if not tool_first:
            tool_time = timed(tool_command, folder)
        ratios.append(tool_time / reference_time)
    return statistics.median(ratios)


def peak_resident_kib(tool, folder):
    """From GNU time: a child forked by this script would count the script's own memory."""
    if not os.path.exists("/usr/bin/time"):
        return None
    result = subprocess.run(["/usr/bin/time", "-f", "%M", tool], cwd=folder, check=True,
                            capture_output=True, text=True)
    return int(result.stderr.split()[-1])


def instructions(command, folder):
    out_file = os.path.join(folder, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, *command],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_file) as file:
        match = re.search(r"^summary:\s+(\d+)", file.read(), re.MULTILINE)
    return int(match.group(1))


def main():
    tool = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/romtweak")
    static_tool = os.path.abspath(sys.argv[2] if len(sys.argv) > 2
                                  else "build-linux-package/static/romtweak")
    if not os.path.exists(static_tool):
        static_tool = None
    folder = tempfile.mkdtemp(prefix="romtweak-bench-", dir=os.environ.get("BENCH_DIR"))
    try:
        small, medium, large = (make_image(folder, size) for size in (256 * KIB, 16 * MIB, GIB))

        place(folder, large)
        large_ratio = paired_ratio([tool], SYNCED_COPY, folder, runs=11)
        large_to_cat = paired_ratio([tool], ["cat", INPUT], folder, runs=11,
                                    reference_redirects=True)
        peak_kib = peak_resident_kib(tool, folder)
        place(folder, small)
        small_ratio = paired_ratio([tool], SYNCED_COPY, folder, runs=401)
        small_to_cp = paired_ratio([tool], ["cp", INPUT, OUTPUT], folder, runs=401)

        counts, on_small = {}, {}
        if shutil.which("valgrind"):
            for size, image in ((256 * KIB, small), (16 * MIB, medium)):
                place(folder, image)
                counts[size] = instructions([tool], folder)
            place(folder, small)
            on_small["cat"] = instructions(["cat", INPUT], folder)
            on_small["cp"] = instructions(["cp", INPUT, OUTPUT], folder)
            if static_tool:
                on_small["static romtweak"] = instructions([static_tool], folder)
    finally:
        shutil.rmtree(folder)

    def line(label, figure, target, met):
        print(f"{label:<58} {figure:>10}   target {target:<8} {'met' if met else 'MISSED'}")

    line("1 GiB image, time against dd conv=fsync (median of 11 pairs)", f"{large_ratio:.3f}",
         "<= 1.10", large_ratio <= 1.10)
    print(f"  (against cat, which does not sync: {large_to_cat:.3f})")
    line("256 KiB image, time against dd conv=fsync (median of 401 pairs)", f"{small_ratio:.3f}",
         "<= 1.2", small_ratio <= 1.2)
    print(f"  (against cp, which does not sync: {small_to_cp:.3f})")
    if peak_kib is None:
        print("GNU time not found (apt-get install time): no peak memory")
    else:
        line("peak resident memory on the 1 GiB image (KiB)", f"{peak_kib}", "< 4096",
             peak_kib < 4096)
    if counts:
        line("user-space instructions on the 256 KiB image", f"{counts[256 * KIB]}", "<= 150000",
             counts[256 * KIB] <= 150000)
        print("  (on the same image: "
              + ", ".join(f"{name} {count}" for name, count in on_small.items()) + ")")
        per_byte = (counts[16 * MIB] - counts[256 * KIB]) / (16 * MIB - 256 * KIB)
        line("user-space instructions per byte past 256 KiB", f"{per_byte:.4f}", "< 0.005",
             per_byte < 0.005)
        print(f"  (callgrind totals: {counts[256 * KIB]} on 256 KiB, {counts[16 * MIB]} on 16 MiB)")
    else:
        print("valgrind not found: no instruction count")


if __name__ == "__main__":
    main()
