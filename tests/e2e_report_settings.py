#!/usr/bin/env python3
"""The real program under hostile report settings: whatever FILLTEMPLATE_REPORT
names, and whatever state the standard descriptors are in, a run gives the
status and leaves the template exactly as the same run without the report
(bytes, length and, for a refusal, the modification time to the nanosecond),
and it ends within seconds.

    e2e_report_settings.py PROGRAM            the POSIX program
    e2e_report_settings.py --emulator COMMAND PROGRAM  another processor's, under COMMAND
    e2e_report_settings.py --wine WINE PROGRAM the Windows one, under wine

Then file names that must come out as one escaped line. Exits 0 when every
row holds, 1 otherwise.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from real_program import RealProgram  # noqa: E402

TIMEOUT = 20  # seconds: a hanging run fails instead of holding the suite
OLD_TIME_NS = 978307200_123456789  # 2001-01-01, with digits below the second

real = RealProgram(sys.argv[1:])
wine = real.wine
work = tempfile.mkdtemp(prefix="ft-report-")
failures = []


native = real.path


def run(argv, env_report=None, stderr=subprocess.DEVNULL, preexec=None, cwd=None,
        timeout=TIMEOUT):
    env = dict(os.environ)
    env.pop("FILLTEMPLATE_REPORT", None)
    if env_report is not None:
        env["FILLTEMPLATE_REPORT"] = env_report
    command = real.command(*argv)
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=stderr,
                              preexec_fn=preexec, cwd=cwd, timeout=timeout)
        return done.returncode
    except subprocess.TimeoutExpired:
        return "timed out"


def make_template(path, content, size=0):
    with open(path, "wb") as f:
        f.write(content)
        if size:
            f.truncate(size)  # a hole after the content: nothing to write out
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))


def state(path):
    with open(path, "rb") as f:
        data = f.read()
    status = os.stat(path)
    return data, status.st_size, status.st_mtime_ns


# Each row prepares its setting in a fresh folder holding the template and
# returns (FILLTEMPLATE_REPORT, stderr for the run, preexec), and a fourth
# item where the run is given another name of the template as FILE; cleanup
# is the folder's removal.
def closed_pipe():
    read_end, write_end = os.pipe()
    os.close(read_end)  # the reader has gone before the run writes
    return "-", write_end, None


def with_memory_limit(preexec):
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (BIG // 2, BIG // 2))
        if preexec:
            preexec()
    return limited


def close_descriptor(fd):
    return lambda: os.close(fd)


ROWS = [
    ("the template itself", lambda d, t: (native(t), subprocess.DEVNULL, None)),
    ("a symlink to it", lambda d, t: (os.symlink(t, d + "/link") or native(d + "/link"),
                                      subprocess.DEVNULL, None)),
    ("a hard link to it", lambda d, t: (os.link(t, d + "/hard") or native(d + "/hard"),
                                        subprocess.DEVNULL, None)),
    ("standard error into the template",
     lambda d, t: ("-", os.open(t, os.O_WRONLY | os.O_APPEND), None)),
    ("a FIFO without a reader", lambda d, t: (os.mkfifo(d + "/fifo") or native(d + "/fifo"),
                                              subprocess.DEVNULL, None)),
    ("a pipe whose reader has gone", lambda d, t: closed_pipe()),
    ("standard input closed", lambda d, t: ("-", subprocess.DEVNULL, close_descriptor(0))),
    ("standard output closed", lambda d, t: ("-", subprocess.DEVNULL, close_descriptor(1))),
    ("standard error closed", lambda d, t: ("-", subprocess.DEVNULL, close_descriptor(2))),
    ("a directory", lambda d, t: (os.mkdir(d + "/dir") or native(d + "/dir"),
                                  subprocess.DEVNULL, None)),
    ("a missing folder", lambda d, t: (native(d + "/missing/fill.log"), subprocess.DEVNULL, None)),
    ("/dev/full", lambda d, t: ("/dev/full" if not wine else "Z:\\dev\\full",
                                subprocess.DEVNULL, None)),
    ("the template by its own name, FILE a symlink to it",
     lambda d, t: (native(t), subprocess.DEVNULL, None, os.symlink(t, d + "/link") or d + "/link")),
]

# A refused fill (the file must keep its time too) and one that fills. The
# POSIX program also meets a refusal for want of memory, which reports while
# the template is still open: with a standard descriptor closed, the
# template would have taken its number.
TEMPLATES = [("refused", b"v=%d\r\nend\r\n", "x"), ("filled", b"v=%S\r\nend\r\n", "abc")]
if not wine:
    TEMPLATES.append(("refused for want of memory", b"v=%S\r\n", "x"))
BIG = 64 << 20  # the size of that template, past the memory the run is given


def one_run(kind, content, value, prepare):
    folder = tempfile.mkdtemp(dir=work)
    template = folder + "/template.ini"
    short_of_memory = kind.endswith("memory")
    make_template(template, content, BIG if short_of_memory else 0)
    setting, stderr, preexec, *given = prepare(folder, template) if prepare else (None, subprocess.DEVNULL, None)
    if short_of_memory:
        preexec = with_memory_limit(preexec)
    status = run([native(given[0] if given else template), value], setting, stderr, preexec)
    if isinstance(stderr, int) and stderr > 2:
        os.close(stderr)
    result = (status,) + state(template)
    shutil.rmtree(folder)
    return result


skipped = 0
for kind, content, value in TEMPLATES:
    if kind.endswith("memory") and real.emulator:
        # qemu-user alone asks for more than the limit (its code buffer).
        print(f"skip {kind} fill: under an emulator the memory limit binds the emulator's own memory")
        skipped += len(ROWS)
        continue
    baseline = one_run(kind, content, value, None)
    if kind.endswith("memory") and baseline[0] != 1:
        # A sanitizer build cannot even start within the limit.
        print(f"skip {kind} fill: the program ends with {baseline[0]} within the memory limit")
        skipped += len(ROWS)
        continue
    for name, prepare in ROWS:
        got = one_run(kind, content, value, prepare)
        same = got[:3] == baseline[:3] and (kind == "filled" or got[3] == baseline[3])
        if not same:
            failures.append(f"{kind} fill, report to {name}: status {got[0]} (want {baseline[0]}), "
                            f"{got[2]} bytes (want {baseline[2]}), time {got[3]} (want {baseline[3]}), "
                            f"content {'same' if got[1] == baseline[1] else 'changed'}")
        print(("ok  " if same else "FAIL") + f" {kind} fill, report to {name}")

# The report's own promises, each a row: it never creates FILE, never waits,
# and writes a whole line or none.
def check(ok, label, failure):
    global extra_checks
    extra_checks += 1
    if not ok:
        failures.append(f"{label}: {failure}")
    print(("ok  " if ok else "FAIL") + " " + label)


extra_checks = 0


# FILE missing, the log named as FILE in every spelling: refused, and no file
# made, so that a second run is refused too instead of filling an empty file.
folder = tempfile.mkdtemp(dir=work)
os.symlink("app.ini", folder + "/dangling")  # a log whose link points at FILE
SPELLINGS = [("the same name", "app.ini", "app.ini"),
             ("with ./", "app.ini", "./app.ini"),
             ("the full path", "app.ini", native(folder + "/app.ini")),
             ("through a dangling link", "app.ini", "dangling"),
             ("FILE through the dangling link", "dangling", "app.ini")]
if wine:
    SPELLINGS += [("another case", "app.ini", "APP.INI"),
                  ("backslashes", "app.ini", ".\\app.ini")]
for name, file_arg, log in SPELLINGS:
    statuses = [run([file_arg, "v"], log, cwd=folder) for _ in range(2)]
    made = sorted(set(os.listdir(folder)) - {"dangling"})
    for stray in made:
        os.remove(folder + "/" + stray)
    check(statuses == [1, 1] and made == [], f"missing FILE, log named as FILE: {name}",
          f"statuses {statuses}, files made {made}")
# Another log beside a missing FILE is still created, with the line.
status = run(["app.ini", "v"], "fill.log", cwd=folder)
with open(folder + "/fill.log", "rb") if os.path.exists(folder + "/fill.log") else open(os.devnull, "rb") as f:
    logged = f.read()
check(status == 1 and logged.startswith(b"filltemplate: app.ini: refused (1): open: "),
      "missing FILE, another log", f"status {status}, log {logged!r}")
shutil.rmtree(folder)


# Standard error a pipe that is full while its reader waits for the run to
# end: the run ends at once with its status, and the pipe holds no part of a
# line. The row drains the pipe itself once the run has ended.
def full_pipe_run(content, value):
    folder = tempfile.mkdtemp(dir=work)
    make_template(folder + "/t.ini", content)
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    held = 0
    try:
        while True:
            held += os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    status = run([native(folder + "/t.ini"), value], "-", stderr=write_end, timeout=10)
    os.close(write_end)
    os.set_blocking(read_end, False)
    data = b""
    try:
        while True:
            chunk = os.read(read_end, 1 << 16)
            if not chunk:
                break
            data += chunk
    except BlockingIOError:
        pass
    os.close(read_end)
    after = state(folder + "/t.ini")[0]
    shutil.rmtree(folder)
    return status, data[held:], after


for kind, content, value, want in [("refused", b"v=%d\r\n", "x", 1), ("filled", b"v=%S\r\n", "ab", 0)]:
    status, extra, after = full_pipe_run(content, value)
    filled = b"v=ab\r\n" if want == 0 else content
    check(status == want and extra == b"" and after == filled,
          f"{kind} fill, standard error a full pipe", f"status {status}, pipe got {extra!r}, file {after!r}")


# A log on a nearly full file system: no torn line while there is no room,
# and whole lines once there is. Mounting needs root; without, the rows skip.
disk = tempfile.mkdtemp(dir=work)
if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "ft-report-disk", disk],
                  stderr=subprocess.DEVNULL).returncode != 0:
    print("skip a log on a full disk: cannot mount a tmpfs here (needs root)")
    skipped += 1
else:
    try:
        log = disk + "/fill.log"
        with open(log, "wb") as f:
            f.write(b"#" * 4091)  # five bytes left in its last block
        filler = os.open(disk + "/filler", os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        template = work + "/disk-template.ini"
        make_template(template, b"v=%d\r\n")
        status = run([native(template), "x"], native(log))
        with open(log, "rb") as f:
            logged = f.read()
        check(status == 1 and logged == b"#" * 4091, "a log on a full disk gets no part of a line",
              f"status {status}, log grew by {logged[4091:]!r}")
        os.remove(disk + "/filler")
        status = run([native(template), "x"], native(log))
        with open(log, "rb") as f:
            logged = f.read()[4091:]
        ending = b"\r\n" if wine else b"\n"
        check(status == 1 and logged.startswith(b"filltemplate: ") and logged.endswith(ending)
              and logged.count(b"\n") == 1, "a log on a disk with room again gets a whole line",
              f"status {status}, log grew by {logged!r}")
        os.remove(template)
    finally:
        subprocess.run(["umount", disk])

# --version into a full device: status 1, as the text was not written.
for option in ["--version", "--help"]:
    with open("/dev/full", "wb") as full:
        try:
            status = subprocess.run(real.command(option), stdin=subprocess.DEVNULL, stdout=full,
                                    stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            status = "timed out"
    check(status == 1, f"{option} into a full device", f"status {status}")


# File names from outside: whatever bytes they hold, the report is one line.
NAMES = [
    ("a line feed", "a\nfilltemplate: forged.ini: filled (0): written: 1 bytes", "a\\x0Afilltemplate"),
    ("a carriage return", "a\rb", "a\\x0Db"),
    ("a terminal escape", "a\x1b[31mred", "a\\x1B[31mred"),
    ("a delete", "a\x7fb", "a\\x7Fb"),
    ("a tab", "a\tb", "a\\x09b"),
]
if not wine:
    NAMES.append(("a byte that is not UTF-8", b"caf\xe9".decode("utf-8", "surrogateescape"),
                  "caf\\xE9"))
for name, file_name, expected in NAMES:
    path = work + "/" + file_name
    env = dict(os.environ, FILLTEMPLATE_REPORT="-")
    command = real.command(native(path), "v")
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=TIMEOUT)
        line = done.stderr
    except subprocess.TimeoutExpired:
        line = b""
    ending = b"\r\n" if wine else b"\n"
    one_line = (line.endswith(ending) and line.count(b"\n") == 1 and line.count(b"\r") == len(ending) - 1)
    if not one_line or expected.encode() not in line:
        failures.append(f"file name with {name}: {line!r}")
    print(("ok  " if one_line and expected.encode() in line else "FAIL") + f" file name with {name}")

# --- Windows program under wine only ------------------------------------------
# What wine does that Windows does not: names compared as Windows compares
# them though Linux keeps them apart, standard handles made from Unix
# descriptors, and wine's own descriptors in place of closed ones.
if wine:
    # A missing FILE, the log named as FILE in spellings only Windows takes
    # as the same: nothing is made, and a second run is refused too.
    folder = tempfile.mkdtemp(dir=work)
    for name, log in [("the full path in another case", native(folder + "/APP.INI")),
                      ("a trailing dot", "app.ini."),
                      ("the full path with slashes", native(folder).replace("\\", "/") + "/app.ini")]:
        statuses = [run(["app.ini", "v"], log, cwd=folder) for _ in range(2)]
        made = os.listdir(folder)
        for stray in made:
            os.remove(folder + "/" + stray)
        check(statuses == [1, 1] and made == [], f"wine: missing FILE, log named as FILE: {name}",
              f"statuses {statuses}, files made {made}")
    shutil.rmtree(folder)

    # 48 fills at once, half refused and half filled, sharing one log: each
    # run's line once and whole, none mixed with another.
    folder = tempfile.mkdtemp(dir=work)
    log = folder + "/fills.log"
    env = dict(os.environ, FILLTEMPLATE_REPORT=native(log))
    started = []
    for i in range(48):
        make_template(f"{folder}/t{i}.ini", b"v=%S\r\n" if i % 2 else b"v=%d\r\n")
        started.append(subprocess.Popen(real.command(native(f"{folder}/t{i}.ini"), "x" * 200), env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
    statuses = []
    give_up = time.monotonic() + TIMEOUT  # for all of them together
    for run_started in started:
        try:
            statuses.append(run_started.wait(timeout=max(0.1, give_up - time.monotonic())))
        except subprocess.TimeoutExpired:
            run_started.kill()
            run_started.wait()
            statuses.append("timed out")
    with open(log, "rb") as f:
        lines = f.read().split(b"\r\n")
    tail, lines = lines[-1], lines[:-1]
    wanted = {b"filltemplate: " + native(f"{folder}/t{i}.ini").encode() +
              (b": filled (0): written: 204 bytes" if i % 2 else
               b": refused (1): directive: line 1, column 3: %d takes an argument other than a string, "
               b"which the tool does not have") for i in range(48)}
    check(statuses == [i % 2 == 0 and 1 or 0 for i in range(48)] and tail == b"" and
          sorted(lines) == sorted(wanted),
          "wine: 48 parallel fills share one log, one whole line each",
          f"statuses {statuses}, {len(lines)} lines, not whole or not ours: "
          f"{[line for line in lines if line not in wanted][:2]}, tail {tail[:80]!r}")
    shutil.rmtree(folder)

    # Standard error a Linux file (`2>file`, `2>>file` from a POSIX shell):
    # wine reads neither its volume nor its name, and the file's id tells it
    # from the template. Each run's line, whole, after what the file held.
    folder = tempfile.mkdtemp(dir=work)
    for kind, content, want, words in [("refused", b"v=%d\r\n", 1, b": refused (1): directive: "),
                                       ("filled", b"v=%S\r\n", 0, b": filled (0): written: "),
                                       ("missing", None, 1, b": refused (1): open: ")]:
        template = folder + "/t.ini"
        if content is not None:
            make_template(template, content)
        with open(folder + "/err.txt", "wb") as f:
            f.write(b"earlier\n")
        with open(folder + "/err.txt", "ab") as err:
            status = run([native(template), "v"], "-", stderr=err)
        with open(folder + "/err.txt", "rb") as f:
            got = f.read()
        line = b"filltemplate: " + native(template).encode() + words
        check(status == want and got.startswith(b"earlier\n" + line) and got.endswith(b"\r\n") and
              got.count(b"\n") == 2, f"wine: standard error a Linux file, {kind} run",
              f"status {status}, file {got!r}")
        if content is not None:
            os.remove(template)
    shutil.rmtree(folder)

    # Standard output and error closed: wine puts the current folder on the
    # first free descriptor and its server's connection on the next, and a
    # line written into that connection ended the run with status 0. The
    # run keeps its own status and leaves the template as it would. (With
    # standard input closed as well, the connection's request pipe takes
    # descriptor 2, and a line written there would hold wine's server, which
    # every wine run shares, for ever: that case is no row here; the
    # platform's tests hold the rule that keeps it out.)
    for closed, fds in [(">&- 2>&-", (1, 2)), ("<&- 2>&-", (0, 2))]:
        for kind, content, value in TEMPLATES:
            baseline = one_run(kind, content, value, None)
            got = one_run(kind, content, value,
                          lambda d, t, fds=fds: ("-", subprocess.DEVNULL,
                                                 lambda: [os.close(fd) for fd in fds] and None))
            same = got[:3] == baseline[:3] and (kind == "filled" or got[3] == baseline[3])
            check(same, f"wine: {kind} fill, report to standard error with {closed}",
                  f"status {got[0]} (want {baseline[0]}), content "
                  f"{'same' if got[1] == baseline[1] else 'changed'}")

shutil.rmtree(work, ignore_errors=True)
for failure in failures:
    print("FAILED: " + failure)
print(f"{len(TEMPLATES) * len(ROWS) + len(NAMES) + extra_checks - len(failures) - skipped} passed, "
      f"{len(failures)} failed, {skipped} skipped")
sys.exit(1 if failures else 0)
