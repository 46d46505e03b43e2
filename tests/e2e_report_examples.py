#!/usr/bin/env python3
"""The report page's examples are the program's own words: each line that
doc/report.md gives as an example (the indented lines of "The line", and
the `filltemplate: ...` spans of "Reasons") is the line that the real
program writes for one case of this script's table, and every case's line
is on the page; the README's examples are among the page's.

    e2e_report_examples.py PROGRAM                     the POSIX program
    e2e_report_examples.py --emulator COMMAND PROGRAM  another processor's, under COMMAND
    e2e_report_examples.py --wine WINE PROGRAM         the Windows one, under wine

The Windows program words the system's errors in Windows' own words: there
the cases whose line holds the system's message are left to the POSIX
program. Exits 0 when the page and the program agree, 1 otherwise.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from real_program import RealProgram  # noqa: E402

TIMEOUT = 20  # seconds: a hanging run fails instead of holding the suite
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PAGE = os.path.join(SOURCE, "doc", "report.md")
README = os.path.join(SOURCE, "README.md")

real = RealProgram(sys.argv[1:])


def section(text, heading):
    """The lines of the section "## heading", up to the next "## " heading."""
    lines, inside = [], False
    for line in text.splitlines():
        if line.startswith("## "):
            inside = line == "## " + heading
        elif inside:
            lines.append(line)
    return lines


def page_examples():
    """Every example line of the page, a span's line break read as a space."""
    with open(PAGE, encoding="utf-8") as f:
        text = f.read()
    examples = [line[4:] for line in section(text, "The line")
                if line.startswith("    filltemplate: ")]
    reasons = " ".join(section(text, "Reasons"))
    examples += [re.sub(r"\s+", " ", span) for span in re.findall(r"`(filltemplate: [^`]*)`", reasons)]
    return examples


def readme_examples():
    """The README's short form of the page: its example lines, each one of the page's."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return [line[4:] for line in section(text, "When a fill is refused")
            if line.startswith("    filltemplate: ")]


# Each case: its name; the file's name and content (None: no file); the
# arguments after the file's name; the settings; where standard output
# goes; and whether its line holds the system's own words.
# The signal case's run is stopped by SIGTERM as it enters its first write,
# which strace sends (POSIX, natively: not under wine or an emulator, whose
# own calls strace would see).
SIGNAL_CASE = ("signal", "app.ini", b"name=%ls\r\nend\r\n", ["alpha"], {}, None, False)
CASES = [
    ("filled", "app.ini", b"name=%ls\r\nend\r\n", ["alpha"], {}, None, False),
    ("directive", "app.ini", b"n\r\nv=%d\r\n", ["alpha"], {}, None, False),
    ("value-unit", "app.ini", b"v=%ls\r\n", ["\u20ac"], {}, None, False),
    ("setting", "app.ini", b"v=%ls\r\n", ["alpha"], {"FILLTEMPLATE_ENCODING": "klingon"}, None, False),
    ("open", "missing.ini", None, ["alpha"], {}, None, True),
    ("version", None, None, ["--version"], {}, None, False),
    ("standard-output", None, None, ["--version"], {}, "/dev/full", True),
]


def strace_stops_the_program():
    """Why strace cannot stop the real program here, or None when it can."""
    if real.wine or real.emulator:
        return "the program runs under wine or an emulator"
    if shutil.which("strace") is None:
        return "strace is not installed"
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return None if probe.returncode == 0 else "strace cannot trace here"


def line_of(work, case):
    """The report's line of the case's run, without its line end."""
    _, name, content, arguments, settings, stdout, _ = case
    if content is not None:
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)
    env = {k: v for k, v in os.environ.items() if not k.startswith("FILLTEMPLATE_")}
    env.update(settings)
    env["FILLTEMPLATE_REPORT"] = "-"
    argv = ([name] if name else []) + arguments
    command = real.command(*argv)
    if case is SIGNAL_CASE:
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.join(work, name),
                   "-e", "inject=write,pwrite64:signal=TERM:when=1"] + command
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    try:
        done = subprocess.run(command, env=env, cwd=work, stdin=subprocess.DEVNULL,
                              stdout=out, stderr=subprocess.PIPE, timeout=TIMEOUT)
    finally:
        if stdout:
            out.close()
    lines = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
    # wine may add words of its own on standard error: the report's line is the program's.
    return next((line for line in lines if line.startswith("filltemplate: ")), "(no line)")


def main():
    examples = page_examples()
    failures = []
    if not examples:
        failures.append(f"no examples found in {PAGE}")
    for example in readme_examples():
        if example not in examples:
            failures.append(f"the README's example '{example}' is not among the page's")
    work = tempfile.mkdtemp(prefix="ft-examples-")
    cases = list(CASES)
    why_not = strace_stops_the_program()
    if why_not is None:
        cases.append(SIGNAL_CASE)
    else:
        print(f"signal: not run, since {why_not}")
    try:
        lines = []
        for case in cases:
            if real.wine and case[-1]:
                # The system's words are Windows' own: the example is the POSIX program's.
                continue
            line = line_of(work, case)
            lines.append(line)
            print(f"{case[0]}: {line}")
            if line not in examples:
                failures.append(f"{case[0]}: the program wrote '{line}', which the page does not give")
        if not real.wine:
            for example in examples:
                if why_not is not None and "then the process ends by signal" in example:
                    continue
                if example not in lines:
                    failures.append(f"the page's example '{example}' is no line of this script's cases")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
