#!/usr/bin/env python3
"""The Windows program under wine, with something already under its journal's
name, planted from the host as another program or user would: each is
refused (status 1, reason `journal`) with the file and the planted name left
as they were, or, where it can be no journal at all (an empty file, never
made durable), taken away and the fill goes on. Every fill looks, so each
row runs with FILLTEMPLATE_JOURNAL=on and without it. Wine shows a file's
Unix owner and mode as its owner and access list: another user's file is
owned by someone else, and a mode that lets others in is a list that lets
everyone in. Wine shows no group in the list, so a mode that lets only the
group in is out of the Windows program's sight.

    e2e_journal_hostile.py WINE PROGRAM

Needs root to give a file to another user, and strace to leave another
file's journal behind; those rows are skipped without.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from real_program import RealProgram  # noqa: E402

TIMEOUT = 60
JOURNAL_SUFFIX = ".filltemplate-journal"
TEMPLATE = b"v=%S\r\nrest\r\n"
FILLED = b"v=value\r\nrest\r\n"
OTHER_UID = 12345

real = RealProgram(["--wine"] + sys.argv[1:])
work = tempfile.mkdtemp(prefix="ft-journal-hostile-")
failures = []
lines = []


def run(path, journaled):
    env = dict(os.environ, FILLTEMPLATE_REPORT="-")
    env.pop("FILLTEMPLATE_JOURNAL", None)
    if journaled:
        env["FILLTEMPLATE_JOURNAL"] = "on"
    done = subprocess.run(real.command(real.path(path), "value"), env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace").strip()


def plant_file(content, mode=0o600, uid=None):
    def plant(journal):
        with open(journal, "wb") as f:
            f.write(content)
        os.chmod(journal, mode)
        if uid is not None:
            os.chown(journal, uid, uid)
    return plant


def plant_folder(journal):
    os.mkdir(journal)


def plant_link_to_folder(journal):
    os.mkdir(journal + ".target")
    os.symlink(journal + ".target", journal)


def plant_other_files_journal(journal):
    """The whole journal of a fill of another file beside it, killed (by
    strace) as it began to write that file."""
    other = os.path.join(os.path.dirname(journal), "other.ini")
    with open(other, "wb") as f:
        f.write(TEMPLATE)
    env = dict(os.environ, FILLTEMPLATE_JOURNAL="on")
    subprocess.run(["strace", "-qq", "-o", "/dev/null", "-P", other, "-e", "trace=write,pwrite64",
                    "-e", "inject=write,pwrite64:signal=KILL:when=1"]
                   + real.command(real.path(other), "value"), env=env, timeout=TIMEOUT)
    os.rename(other + JOURNAL_SUFFIX, journal)


def strace_works():
    return shutil.which("strace") is not None and subprocess.run(
        ["strace", "-qq", "-o", "/dev/null", "true"]).returncode == 0


def snapshot(journal):
    """What is under the journal's name: its kind, owner, mode and bytes."""
    if not os.path.lexists(journal):
        return None
    status = os.lstat(journal)
    content = b""
    if os.path.isfile(journal) and not os.path.islink(journal):
        with open(journal, "rb") as f:
            content = f.read()
    return (status.st_mode, status.st_uid, content)


ROWS = [
    # what, how it is planted, whether the fill is refused
    ("a folder", plant_folder, True),
    ("a link to a folder", plant_link_to_folder, True),
    ("a file without the journal's magic", plant_file(b"someone's notes\n"), True),
    ("a file others may read", plant_file(b"FTJour\r\n" + bytes(504), 0o604), True),
    ("a file others may write", plant_file(b"someone's notes\n", 0o602), True),
    ("another user's file", plant_file(b"FTJour\r\n" + bytes(504), 0o600, OTHER_UID), True),
    ("another file's journal", plant_other_files_journal, True),
    ("an empty file", plant_file(b""), False),
    ("the magic alone, its header never written", plant_file(b"FTJour\r\n" + bytes(504)), False),
]

try:
    for what, plant, refused in ROWS:
        if "another user" in what and os.geteuid() != 0:
            print(f"{what}: needs root to give a file to another user: skipped")
            continue
        if plant is plant_other_files_journal and not strace_works():
            print(f"{what}: needs strace to stop a fill of another file: skipped")
            continue
        for journaled in (True, False):
            row = f"{what}, {'with' if journaled else 'without'} the setting"
            folder = tempfile.mkdtemp(dir=work)
            os.chmod(folder, 0o755)
            path = os.path.join(folder, "app.ini")
            journal = path + JOURNAL_SUFFIX
            with open(path, "wb") as f:
                f.write(TEMPLATE)
            plant(journal)
            before = snapshot(journal)
            status, report = run(path, journaled)
            lines.append(f"{row}: {status}: {report}")
            with open(path, "rb") as f:
                content = f.read()
            if refused:
                ok = (status == 1 and "refused (1): journal: " in report and content == TEMPLATE
                      and snapshot(journal) == before)
            else:
                ok = status == 0 and content == FILLED and not os.path.lexists(journal)
            if not ok:
                failures.append(f"{row}: status {status}, report {report!r}, "
                                f"file {content!r}, journal {snapshot(journal)!r}")

    # A file whose name leaves no room for the journal's ending: the fill
    # that asks for a journal is refused, the one that does not goes on.
    for journaled, expected in ((True, 1), (False, 0)):
        path = os.path.join(work, "n" * 240)
        with open(path, "wb") as f:
            f.write(TEMPLATE)
        status, report = run(path, journaled)
        lines.append(f"a name too long, {'with' if journaled else 'without'} the setting: "
                     f"{status}: {report}")
        with open(path, "rb") as f:
            content = f.read()
        if status != expected or content != (TEMPLATE if expected else FILLED):
            failures.append(f"a name too long, journaled {journaled}: status {status}, {report!r}")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("\n".join(lines))
if failures:
    print("\n".join(failures))
    sys.exit(1)
