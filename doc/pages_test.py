#!/usr/bin/env python3
"""doc/pages_test.py [ROOT]: checks the README and its pages, offline.

- README.md has at most 200 lines: it is read in two minutes, and the detail
  goes to the pages in doc/.
- Every relative link of the Markdown files at the top of the tree and in
  doc/ leads to a file or folder of the tree, and its #anchor, if it has one,
  to a heading (or an HTML id) of the Markdown file it names; a link to the
  file itself is an #anchor alone. Links with a scheme (https:, mailto:) are
  not followed: nothing goes to the network.
- Every page doc/*.md is linked from the README, so that none is out of reach.

Links and headings inside code (fenced or indented blocks, `spans`) are not
links or headings. Prints each fault as FILE:LINE: ... and exits 1 when there
is one.

doc/pages_test.py --self-test: runs the check on a table of small trees, each
with one fault that the check must find, and one without fault that it must
pass.
"""

import os
import re
import sys
import tempfile
import unicodedata
import urllib.parse

README_MAX_LINES = 200

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE_LINK = re.compile(r"!?\[([^\]]*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[([^\]]+)\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ID = re.compile(r"<[a-zA-Z][^>]*\s(?:id|name)=\"([^\"]+)\"")
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(text):
    """(line number, line, masked) of every line outside code blocks; masked
    is the line with its code spans blanked out (kept as long, so that
    nothing else moves)."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1)[0] == fence[0] and len(opened.group(1)) >= len(fence) \
                    and line.strip() == opened.group(1):
                fence = None
            previous_blank = False
            continue
        if opened:
            fence = opened.group(1)
            continue
        blank = not line.strip()
        indented = line.startswith("    ") or line.startswith("\t")
        # An indented line is code after a blank line or more code, not as a
        # list item's continuation.
        in_indented = indented and not blank and (previous_blank or in_indented)
        previous_blank = blank
        if in_indented:
            continue
        yield number, line, CODE_SPAN.sub(lambda m: "x" * len(m.group(0)), line)


def slug(heading):
    """The anchor a heading gets: its text without markup, in lower case,
    without punctuation but - and _, spaces as -."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").lower()
    kept = "".join(c for c in text
                   if c.isalnum() or c in " -_" or unicodedata.category(c).startswith("M"))
    return kept.replace(" ", "-")


def anchors(text):
    """Every anchor a Markdown text offers: its headings' (a repeated one
    with -1, -2 ...) and its HTML ids."""
    found = set()
    seen = {}
    for _, line, masked in prose_lines(text):
        heading = HEADING.match(line)
        if heading:
            base = slug(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
        found.update(HTML_ID.findall(masked))
    return found


def links(text):
    """(line number, target) of every link of a Markdown text."""
    for number, _, line in prose_lines(text):
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(2)
        reference = REFERENCE.match(line)
        if reference:
            yield number, reference.group(2)


def pages(root):
    """The Markdown files checked: those at the top of the tree and in doc/."""
    found = []
    for folder in (root, os.path.join(root, "doc")):
        if os.path.isdir(folder):
            found += sorted(os.path.join(folder, name) for name in os.listdir(folder)
                            if name.endswith(".md") and os.path.isfile(os.path.join(folder, name)))
    return found


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def check(root):
    """The faults found in the tree at root, one line each."""
    faults = []
    root = os.path.realpath(root)
    readme = os.path.join(root, "README.md")
    if not os.path.isfile(readme):
        return ["README.md: missing"]
    readme_lines = len(read(readme).splitlines())
    if readme_lines > README_MAX_LINES:
        faults.append(f"README.md: {readme_lines} lines, more than {README_MAX_LINES}: "
                      "move the detail to a page in doc/")
    linked_from_readme = set()
    for page in pages(root):
        name = os.path.relpath(page, root)
        for number, target in links(read(page)):
            if not target or SCHEME.match(target):
                continue
            path, _, anchor = target.partition("#")
            path = urllib.parse.unquote(path)
            where = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
            if page == readme:
                linked_from_readme.add(where)
            if os.path.relpath(where, root).startswith(".."):
                faults.append(f"{name}:{number}: {target}: outside the tree")
            elif not os.path.exists(where):
                faults.append(f"{name}:{number}: {target}: no such file or folder")
            elif anchor and not where.endswith(".md"):
                faults.append(f"{name}:{number}: {target}: an anchor into a file that is not Markdown")
            elif anchor and urllib.parse.unquote(anchor) not in anchors(read(where)):
                faults.append(f"{name}:{number}: {target}: no heading or id "
                              f"#{anchor} in {os.path.relpath(where, root)}")
    for page in pages(root):
        if os.path.dirname(page) == os.path.join(root, "doc") and page not in linked_from_readme:
            faults.append(f"{os.path.relpath(page, root)}: no link to it in README.md")
    return faults


# --- the check's own test ----------------------------------------------------

GOOD_README = """# Tool
Two commands, and [the report](doc/report.md#the-line), [Uses `x`, too!](#uses-x-too),
[again](#notes-1), [the folder](doc/), [the web](https://example.org/none#x),
[reference][r] and `[code](missing.md)`.

    [indented code](missing.md)

```sh
# not a heading
[fenced](missing.md)
```

## Uses `x`, too!
## Notes
## Notes
## Café für alle

[r]: doc/report.md#café-für-alle-2
"""

GOOD_REPORT = """# The report
Back to [the README](../README.md#café-für-alle) and [here](#the-line).
## The line
<a id="café-für-alle-2"></a>
"""

# NAME, the files that differ from the good tree (None: removed), and what the
# check must say (None: nothing, it must pass).
CASES = [
    ("good tree", {}, None),
    ("missing file", {"doc/report.md": GOOD_REPORT + "[gone](gone.md)\n"},
     "doc/report.md:5: gone.md: no such file or folder"),
    ("link from doc/ written as from the top", {"doc/report.md": GOOD_REPORT + "[top](README.md)\n"},
     "doc/report.md:5: README.md: no such file"),
    ("missing anchor in the same file", {"doc/report.md": GOOD_REPORT + "[x](#the-lines)\n"},
     "#the-lines in doc/report.md"),
    ("missing anchor in another file", {"doc/report.md": GOOD_REPORT + "[x](../README.md#note)\n"},
     "#note in README.md"),
    ("a fenced comment is no heading", {"doc/report.md": GOOD_REPORT + "[x](../README.md#not-a-heading)\n"},
     "#not-a-heading in README.md"),
    ("an anchor cased otherwise", {"doc/report.md": GOOD_REPORT + "[x](#The-line)\n"},
     "#The-line in doc/report.md"),
    ("a repeated heading's third anchor", {"doc/report.md": GOOD_REPORT + "[x](../README.md#notes-2)\n"},
     "#notes-2 in README.md"),
    ("reference link to a missing file", {"doc/report.md": GOOD_REPORT + "[y]: nowhere.md\n"},
     "doc/report.md:5: nowhere.md: no such file"),
    ("anchor into a file that is not Markdown", {"doc/report.md": GOOD_REPORT + "[x](../LICENSE#top)\n"},
     "not Markdown"),
    ("outside the tree", {"doc/report.md": GOOD_REPORT + "[x](../../etc/passwd)\n"}, "outside the tree"),
    ("README too long", {"README.md": GOOD_README + "line\n" * 200}, "more than 200"),
    ("page out of the README's reach", {"doc/orphan.md": "# Orphan\n"},
     "doc/orphan.md: no link to it in README.md"),
]


def self_test():
    good = {"README.md": GOOD_README, "doc/report.md": GOOD_REPORT, "LICENSE": "MIT\n"}
    failed = 0
    for name, changes, expected in CASES:
        files = dict(good)
        files.update(changes)
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                if text is None:
                    continue
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                    file.write(text)
            faults = check(root)
        if expected is None and faults:
            print(f"self-test '{name}': the check found faults in a good tree: {faults}")
            failed = 1
        elif expected is not None and not any(expected in fault for fault in faults):
            print(f"self-test '{name}': the check did not say '{expected}'; it said {faults}")
            failed = 1
    if not failed:
        print(f"pages_test self-test: {len(CASES)} trees, each judged as it should be")
    return failed


def main():
    if sys.argv[1:2] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if not faults:
        count = len(pages(root))
        print(f"pages_test: README.md within {README_MAX_LINES} lines, every relative link and "
              f"anchor of {count} Markdown files found")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
