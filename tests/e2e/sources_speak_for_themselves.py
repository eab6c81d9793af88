#!/usr/bin/env python3
"""The sources are our own: no comment, test or message names the written description the
program was built from, or its numbered sections. Prints every line that does; status 1 then.

usage: sources_speak_for_themselves.py FOLDER...
"""
import pathlib
import re
import sys

# Built from pieces, so that this file does not find itself.
PATTERN = re.compile("the " + "Parts" + r"|\bParts? [0-9]+\.[0-9]" + r"|\bper " + r"spec\b" + r"|\bthe " + r"spec\b")
SUFFIXES = {".cpp", ".h", ".in", ".py", ".txt", ".json", ".cmake", ".sh", ".md"}


def main(folders):
    hits = []
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if not path.is_file() or path.suffix not in SUFFIXES:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if PATTERN.search(line):
                    hits.append("%s:%d: %s" % (path, number, line.strip()))
    print("\n".join(hits))
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
