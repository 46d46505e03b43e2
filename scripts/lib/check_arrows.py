#!/usr/bin/env python3
"""Checks the product code's includes against ARCHITECTURE.md's table of
arrows ("Folder | May use"): every quoted include of a product file must
name a file of its own folder or of a folder (or a file) its row allows.
Tests and benchmarks may use anything, so `*_test.cpp` files and the
tests/ and bench/ trees are not read. Prints each forbidden include and
exits 1 if there is any.

    check_arrows.py [--self-test]
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PRODUCT = ("app/", "stream/", "format/", "platform/", "text/")
# Headers each platform keeps beside its code, found through the include
# path that CMake sets to the platform's own folder.
PER_SYSTEM = ("platform/posix/", "platform/win32/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def parse_table(text):
    """The rows of the table that follows the line 'Arrows point down only',
    as a list of (folders, allowed) pairs of path prefixes."""
    rows = []
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("Arrows point down only"))
    for line in lines[start + 1:]:
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] in ("Folder", "") or set(cells[0]) <= set("-: "):
            continue
        folders = re.findall(r"`([^`]+)`", cells[0])
        allowed = re.findall(r"`([^`]+)`", cells[1])
        rows.append((folders, allowed))
    if not rows:
        raise SystemExit("check_arrows: no table of arrows found in ARCHITECTURE.md")
    return rows


def row_of(path, rows):
    """The row of the longest folder that holds `path`."""
    best = None
    for folders, allowed in rows:
        for folder in folders:
            if path.startswith(folder) and (best is None or len(folder) > len(best[0])):
                best = (folder, allowed)
    return best


def resolve(include, source, exists):
    """The repository path that `include`, written in `source`, names."""
    for candidate in (include,
                      os.path.normpath(os.path.join(os.path.dirname(source), include)),
                      *(prefix + include for prefix in PER_SYSTEM)):
        if exists(candidate):
            return candidate
    return None


def violations(files, read, exists, rows):
    found = []
    for source in files:
        row = row_of(source, rows)
        if row is None:
            found.append(f"{source}: no row of the table holds its folder")
            continue
        own, allowed = row
        for include in INCLUDE.findall(read(source)):
            target = resolve(include, source, exists)
            if target is None:
                continue  # a generated or system header
            target_row = row_of(target, rows)
            if target_row is not None and target_row[0] == own:
                continue
            if any(target == a or (a.endswith("/") and target.startswith(a)) or
                   (not a.endswith("/") and "/" not in a and os.path.basename(target) == a and
                    target.startswith(PER_SYSTEM)) for a in allowed):
                continue
            found.append(f'{source}: #include "{include}" ({target}) is not among what {own} may use')
    return found


def product_files():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout.split()
    return [f for f in out if f.startswith(PRODUCT) and not f.endswith("_test.cpp")]


def self_test():
    rows = parse_table("Arrows point down only:\n\n| Folder | May use |\n|---|---|\n"
                       "| `a/` | `b/`, `n.h` (note) |\n| `a/x/` | nothing |\n| `b/` | nothing |\n"
                       "| `platform/posix/` | nothing |\n")
    tree = {"a/one.cpp": '#include "b/two.h"\n#include "a/three.h"\n#include "n.h"\n',
            "a/three.h": '#include "x/deep.h"\n#include "gen.h"\n',
            "a/x/deep.h": '#include "a/three.h"\n',
            "b/two.h": '#include "a/three.h"\n', "platform/posix/n.h": "",
            "c/stray.h": ""}
    got = violations(sorted(tree), tree.__getitem__, tree.__contains__, rows)
    want = ["a/three.h: #include \"x/deep.h\" (a/x/deep.h) is not among what a/ may use",
            "a/x/deep.h: #include \"a/three.h\" (a/three.h) is not among what a/x/ may use",
            "b/two.h: #include \"a/three.h\" (a/three.h) is not among what b/ may use",
            "c/stray.h: no row of the table holds its folder"]
    if got != want:
        print("check_arrows self-test failed:\n  got  " + "\n  got  ".join(got))
        return 1
    print("check_arrows self-test: an arrow up, one into a subfolder, one from a folder of no row, each found")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    with open(os.path.join(ROOT, "ARCHITECTURE.md"), encoding="utf-8") as f:
        rows = parse_table(f.read())
    files = product_files()

    def read(path):
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            return f.read()

    found = violations(files, read, lambda p: os.path.isfile(os.path.join(ROOT, p)), rows)
    for line in found:
        print(line)
    print(f"check_arrows: {len(files)} product files, {len(found)} forbidden includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
