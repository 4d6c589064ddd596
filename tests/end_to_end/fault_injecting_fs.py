"""A pass-through file system that fails where it is told to, for the tests.

Usage: fault_injecting_fs.py BACKING MOUNTPOINT [FAULT...]

Mounts the folder BACKING at MOUNTPOINT and stays in the foreground until it
is sent SIGTERM, which unmounts it. Each FAULT names a file or folder (by its
name, in any folder; the top folder is named /) and what happens to it:

  --read-error NAME:OFFSET        reads at or past OFFSET fail with EIO; a read
                                  that starts before it ends there, short
  --write-error NAME:OFFSET:ERRNO writes that reach past OFFSET fail with
                                  ERRNO (a name such as EIO or ENOSPC)
  --flush-error NAME              every close fails with EIO
  --short-reads NAME:SIZE         reads give at most SIZE bytes
  --fsync-error NAME:ERRNO        every sync of the file or folder fails with
                                  ERRNO

With --log FILE it also writes, one line each and in the order it sees them,
the calls made on files and folders, as "CALL NAME" (open, create, read,
write, truncate, fsync, flush, release, opendir, fsyncdir, releasedir).

Every request goes straight to the program (direct I/O), so each fault meets
the program's own read or write, not the kernel's cache.

Needs Debian's python3-fusepy, which only Debian's own /usr/bin/python3 sees.
"""

import argparse
import errno
import os
import sys

import fusepy


def name_and_numbers(text, count):
    name, *numbers = text.rsplit(":", count)
    if len(numbers) != count or not name:
        raise argparse.ArgumentTypeError(f"not NAME followed by {count} value(s): {text}")
    return name, numbers


def read_error(text):
    name, (offset,) = name_and_numbers(text, 1)
    return name, int(offset)


def errno_value(error_name):
    if not hasattr(errno, error_name):
        raise argparse.ArgumentTypeError(f"no such errno: {error_name}")
    return getattr(errno, error_name)


def write_error(text):
    name, (offset, error_name) = name_and_numbers(text, 2)
    return name, (int(offset), errno_value(error_name))


def fsync_error(text):
    name, (error_name,) = name_and_numbers(text, 1)
    return name, errno_value(error_name)


def name_of(path):
    return os.path.basename(path) or "/"


def short_reads(text):
    name, (size,) = name_and_numbers(text, 1)
    if int(size) < 1:
        raise argparse.ArgumentTypeError(f"a read gives at least one byte: {text}")
    return name, int(size)


class FaultInjectingFS(fusepy.Operations):
    use_ns = True

    def __init__(self, backing, faults):
        self.backing = os.path.realpath(backing)
        self.read_errors = dict(faults.read_error)
        self.write_errors = dict(faults.write_error)
        self.flush_errors = set(faults.flush_error)
        self.short_reads = dict(faults.short_reads)
        self.fsync_errors = dict(faults.fsync_error)
        # Line buffered: the log is read while the file system still runs.
        self.log = open(faults.log, "a", buffering=1) if faults.log else None

    def __call__(self, op, *args):
        if self.log is not None and op in self.LOGGED:
            self.log.write(f"{op} {name_of(args[0])}\n")
        return super().__call__(op, *args)

    LOGGED = {"open", "create", "read", "write", "truncate", "fsync", "flush", "release",
              "opendir", "fsyncdir", "releasedir"}

    def real(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    @staticmethod
    def call(function, *args):
        try:
            return function(*args)
        except OSError as error:
            raise fusepy.FuseOSError(error.errno) from error

    def getattr(self, path, fh=None):
        status = self.call(os.lstat, self.real(path))
        keys = ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime_ns",
                "st_mtime_ns", "st_ctime_ns")
        return {key.replace("_ns", ""): getattr(status, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + self.call(os.listdir, self.real(path))

    def truncate(self, path, length, fh=None):
        self.call(os.truncate, self.real(path) if fh is None else fh, length)

    def open(self, path, flags):
        return self.call(os.open, self.real(path), flags)

    def create(self, path, mode, fi=None):
        return self.call(os.open, self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        name = name_of(path)
        if name in self.read_errors:
            failing_from = self.read_errors[name]
            if offset >= failing_from:
                raise fusepy.FuseOSError(errno.EIO)
            size = min(size, failing_from - offset)
        size = min(size, self.short_reads.get(name, size))
        return self.call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        fault = self.write_errors.get(name_of(path))
        if fault is not None and offset + len(data) > fault[0]:
            raise fusepy.FuseOSError(fault[1])
        return self.call(os.pwrite, fh, data, offset)

    def flush(self, path, fh):
        if name_of(path) in self.flush_errors:
            raise fusepy.FuseOSError(errno.EIO)

    def fsync(self, path, datasync, fh):
        self.sync(path, fh)

    def release(self, path, fh):
        self.call(os.close, fh)

    def opendir(self, path):
        return self.call(os.open, self.real(path), os.O_RDONLY | os.O_DIRECTORY)

    def fsyncdir(self, path, datasync, fh):
        self.sync(path, fh)

    def releasedir(self, path, fh):
        self.call(os.close, fh)

    def sync(self, path, fh):
        error = self.fsync_errors.get(name_of(path))
        if error is not None:
            raise fusepy.FuseOSError(error)
        self.call(os.fsync, fh)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("backing")
    parser.add_argument("mountpoint")
    parser.add_argument("--read-error", type=read_error, action="append", default=[])
    parser.add_argument("--write-error", type=write_error, action="append", default=[])
    parser.add_argument("--flush-error", action="append", default=[])
    parser.add_argument("--short-reads", type=short_reads, action="append", default=[])
    parser.add_argument("--fsync-error", type=fsync_error, action="append", default=[])
    parser.add_argument("--log")
    arguments = parser.parse_args()
    fusepy.FUSE(FaultInjectingFS(arguments.backing, arguments), arguments.mountpoint,
                foreground=True, nothreads=True, direct_io=True, big_writes=True,
                attr_timeout=0, entry_timeout=0, fsname="fault_injecting_fs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
