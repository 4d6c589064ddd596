"""Prints, as JSON, what a Windows program's header says of the Windows it
needs: the functions it imports from each DLL, the system and subsystem
versions it asks for, and its manifest.

Usage: /usr/bin/python3 windows_program_header.py PROGRAM.exe

Runs on Debian's own Python, the one that sees its python3-pefile.
"""

import json
import sys

import pefile

RT_MANIFEST = 24


def manifest(program):
    if not hasattr(program, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in program.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            for name in kind.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    return program.get_data(data.OffsetToData, data.Size).decode()
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = pefile.PE(sys.argv[1])
    header = program.OPTIONAL_HEADER
    json.dump({
        "imports": {entry.dll.decode(): [function.name.decode() for function in entry.imports]
                    for entry in program.DIRECTORY_ENTRY_IMPORT},
        "operating_system_version": [header.MajorOperatingSystemVersion,
                                     header.MinorOperatingSystemVersion],
        "subsystem_version": [header.MajorSubsystemVersion, header.MinorSubsystemVersion],
        "manifest": manifest(program),
    }, sys.stdout)


if __name__ == "__main__":
    main()
