#!/usr/bin/env python3
"""Side-by-side cost of filling a template: filltemplate against the physical
floor of rewriting the file, the floor of its own write pattern, the
process-start floor, cat, sed -i and envsubst, on generated inputs.

The physical floor is write_floor reading the file whole into a block set up
as the fill's and writing it back in place in 1 MiB writes, translating
nothing: the fill's ratios are taken to it. The exact floor of a fill stands
beside it: write_floor replaying the fill's own writes, in exactly the sizes
that strace saw the fill make on the same input (the sizes are no promise of
the fill's, so they are traced, not worked out; without strace that floor is
left out).

Wall and CPU times come from hyperfine, one call per round with one run of
every command, each in-place command on a fresh copy of its input made by
hyperfine's --prepare outside the clock and synced to disk, so that no run
pays for the dirty pages of the one before. hyperfine would run all the runs of
one command before the next command's; on this shared, noisy machine a drift
in speed would then land on one command only and skew the ratios, so the
rounds are interleaved here instead: every command gets one run per round,
and the first round, which warms the page cache, is not counted. The table
shows medians and the ratios to the physical floor measured in the same run.

The UTF-16 inputs (utf16-...) are the same text saved as UTF-16 LE with its
byte order mark, filled under FILLTEMPLATE_ENCODING=utf-16, which every
command of their rounds inherits and only the fill reads. They are held to
the floors and the empty program alone: the byte tools do not read UTF-16.

What hyperfine does not measure comes from other tools: peak memory from GNU
time, instructions per input byte from valgrind's callgrind (which counts
instructions rather than time), and the write calls from strace.

Outside --quick the goals are checked and the exit status is 1 when one is
not met; with --quick they are only printed.
"""

import argparse
import collections
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MB = 1000 * 1000
KB = 1000
GNU_TIME = "/usr/bin/time"
VALUE = "release-2026.12"
EXACT_FLOOR = "floor: in place, the fill's own writes"
PATTERN_FLOOR = "floor: in place, 5120-byte writes"
MIB_FLOOR = "floor: in place, 1 MiB writes (physical)"
START_FLOOR = "floor: empty program"
FILL = "filltemplate"
# Another build of the fill (--baseline), run in the same rounds: a change's
# before and after, each against the same floor.
BASELINE = "filltemplate (baseline)"
# Commands much slower than the fill are left out of the inputs above this
# size (an input is a few bytes over its nominal size), which would
# otherwise take most of the run.
SLOW_COMMANDS_UP_TO = 101 * MB

Input = collections.namedtuple("Input", "name path env_path size plan_path full env value",
                               defaults=[{}, VALUE])
UTF16_ENV = {"FILLTEMPLATE_ENCODING": "utf-16"}
# The mixed line-end inputs and the uniform one they are held to.
MIXED_SIZE = 10 * MB
LF_REFERENCE = "lf-10MB"
MIXED = ("lf-under-crlf-10MB", "crlf-every-100-10MB")
# The shapes of input held to the physical floor at 10 MB and at about
# 100 MB: each prefix is followed by the size's name. The CR LF lines are
# also filled with values longer than their directive (`%ls`, 3 bytes) by
# each of GROWTHS bytes, which move the rest of the output on against the
# template by as much (where a copy's place in its page may tell), and with
# one of LONG_VALUE bytes.
DIRECTIVE_LENGTH = 3
GROWTHS = (0, 1, 15, 16, 24, 31, 32, 40)
LONG_VALUE = 2000
SHAPES = ("crlf-", "lf-", "crlf-one-lf-", "longlines-", "blank-lines-", "directive-every-100-",
          *("crlf-longer-by-%d-" % growth for growth in GROWTHS), "crlf-value-%d-" % LONG_VALUE)
SHAPE_SIZES = (10 * MB, 100 * MB)
Command = collections.namedtuple("Command", "name argv fresh_copy")
Run = collections.namedtuple("Run", "wall cpu status")
Row = collections.namedtuple("Row", "input size command wall cpu rss_kib status walls")
Goal = collections.namedtuple("Goal", "text measured met")


def config_text(size, line_end, long_lines=False, first_line_end=None, cr_lf_every=0,
                directive_every=0):
    """A configuration-style file of about `size` bytes with one %ls near the top.
    first_line_end, if given, ends the first line; cr_lf_every=N ends every
    Nth line with CR LF whatever line_end is; directive_every=N puts a %%
    (a directive that takes no argument) on every Nth line."""
    head = "# generated configuration" + (first_line_end or line_end)
    head += "version=%ls" + line_end
    parts = [head]
    total = len(head)
    i = 0
    while total < size:
        end = "\r\n" if cr_lf_every and i % cr_lf_every == 0 else line_end
        if long_lines:
            line = "blob%d=" % i + ("abcdefghij" * 1100) + end
        elif directive_every and i % directive_every == 0:
            line = "key%07d = %d%%%% of setting %d, path C:\\Program Files\\App\\%d" % (i, i % 100, i, i % 97) + end
        else:
            line = "key%07d = value of setting %d, path C:\\Program Files\\App\\%d" % (i, i, i % 97) + end
        parts.append(line)
        total += len(line)
        i += 1
    return "".join(parts).encode("latin-1")


def size_name(size):
    return "%dKB" % (size // KB) if size < MB else "%dMB" % (size // MB)


def write_input(folder, name, data, full=True, utf16=False, value=VALUE):
    path = os.path.join(folder, name + ".txt")
    with open(path, "wb") as f:
        f.write(data)
    env_path = os.path.join(folder, name + ".env")
    with open(env_path, "wb") as f:
        f.write(data.replace(b"%ls", b"${VALUE}", 1))
    return Input(name, path, env_path, len(data), os.path.join(folder, name + ".plan"), full,
                 UTF16_ENV if utf16 else {}, value)


def long_value(length):
    """A value of `length` bytes that reads as a version with a build note."""
    return ("2026.12.14-rc1+build." + "7" * length)[:length]


def utf16_text(size, line_end, big_endian=False):
    """config_text as UTF-16 LE (or BE) with its mark: about `size` bytes."""
    text = config_text(size // 2, line_end).decode("latin-1")
    return b"\xfe\xff" + text.encode("utf-16-be") if big_endian else b"\xff\xfe" + text.encode("utf-16-le")


def shape_inputs(folder, size):
    """Every shape of SHAPES but the uniform CR LF lines, at `size`."""
    name = size_name(size)
    inputs = [write_input(folder, "lf-" + name, config_text(size, "\n")),
              write_input(folder, "crlf-one-lf-" + name, config_text(size, "\r\n", first_line_end="\n"),
                          full=False),
              write_input(folder, "longlines-" + name, config_text(size, "\r\n", long_lines=True))]
    blank = config_text(0, "\r\n")
    inputs.append(write_input(folder, "blank-lines-" + name, blank + b"\r\n" * ((size - len(blank)) // 2),
                              full=False))
    inputs.append(write_input(folder, "directive-every-100-" + name,
                              config_text(size, "\r\n", directive_every=100), full=False))
    # The same CR LF lines with longer values: the rest of the file then
    # lies further along in the output than in the buffer. Where the copy
    # place rule applies, the system copies at half speed where that
    # distance falls 1 to 31 bytes past a page's start.
    crlf = config_text(size, "\r\n")
    for growth in GROWTHS:
        inputs.append(write_input(folder, "crlf-longer-by-%d-%s" % (growth, name), crlf, full=False,
                                  value=long_value(DIRECTIVE_LENGTH + growth)))
    inputs.append(write_input(folder, "crlf-value-%d-%s" % (LONG_VALUE, name), crlf, full=False,
                              value=long_value(LONG_VALUE)))
    return inputs


def make_inputs(folder, sizes, variants, utf16):
    inputs = [write_input(folder, "crlf-" + size_name(size), config_text(size, "\r\n")) for size in sizes]
    if utf16:
        # The smallest size, for the start, and the one nearest 100 MB, in
        # CR LF lines, and the latter in LF lines too.
        near = min(sizes, key=lambda size: abs(size - 100 * MB))
        for size in sorted({min(sizes), near}):
            inputs.append(write_input(folder, "utf16-crlf-" + size_name(size), utf16_text(size, "\r\n"),
                                      full=False, utf16=True))
        inputs.append(write_input(folder, "utf16-lf-" + size_name(near), utf16_text(near, "\n"),
                                  full=False, utf16=True))
        inputs.append(write_input(folder, "utf16-be-crlf-" + size_name(near),
                                  utf16_text(near, "\r\n", big_endian=True), full=False, utf16=True))
    if variants:
        # The shapes at each size of SHAPE_SIZES that --sizes reaches (at
        # least the largest up to 100 MB).
        largest = min(max(sizes), 100 * MB)
        shape_sizes = sorted({s for s in SHAPE_SIZES if s <= largest} | {largest})
        for size in shape_sizes:
            inputs.extend(shape_inputs(folder, size))
        # Mixed line ends against the uniform LF file of their size: only the
        # fill and its exact floor run on them.
        if MIXED_SIZE not in shape_sizes:
            inputs.append(write_input(folder, LF_REFERENCE, config_text(MIXED_SIZE, "\n"), full=False))
        inputs.append(write_input(folder, MIXED[0], config_text(MIXED_SIZE, "\n", first_line_end="\r\n"),
                                  full=False))
        inputs.append(write_input(folder, MIXED[1], config_text(MIXED_SIZE, "\n", cr_lf_every=100),
                                  full=False))
    return inputs


def commands(tools, work, source):
    out = work + ".out"
    listed = [
        # The fill's floors: the file read whole into a zero-filled block with
        # huge pages advised and written back in place, translating nothing,
        # in the fill's own writes (where strace traced them), in the old
        # stream's 5120-byte writes and in 1 MiB writes (the physical
        # floor); and a program that does nothing, built and linked as the
        # fill is.
        Command(EXACT_FLOOR, [tools["write_floor"], work, "--replay", source.plan_path], True),
        Command(PATTERN_FLOOR, [tools["write_floor"], work, "5120"], True),
        Command(MIB_FLOOR, [tools["write_floor"], work, str(1 << 20)], True),
        Command(START_FLOOR, [tools["empty_program"]], False),
        Command(FILL, [tools["program"], work, source.value], True),
        Command(BASELINE, [tools["baseline"] or "", work, source.value], True),
        # cat copies inside the kernel; it and envsubst need a shell for
        # their redirections, whose start is in their times.
        Command("cat FILE > OTHER", ["sh", "-c", 'exec cat "$0" > "$1"', source.path, out], False),
        Command("sed -i", ["sed", "-i", "s/%%ls/%s/" % VALUE, work], True),
        Command("envsubst < FILE > OTHER", ["sh", "-c", 'exec envsubst \'${VALUE}\' < "$0" > "$1"',
                                             source.env_path, out], False),
    ]
    if source.size >= MB:
        listed = [c for c in listed if c.name != START_FLOOR]
    if not tools["baseline"]:
        listed = [c for c in listed if c.name != BASELINE]
    if not os.path.exists(source.plan_path):
        listed = [c for c in listed if c.name != EXACT_FLOOR]
    if not source.full:
        listed = [c for c in listed if c.name in (EXACT_FLOOR, MIB_FLOOR, FILL, BASELINE, START_FLOOR)]
    if source.size > SLOW_COMMANDS_UP_TO:
        listed = [c for c in listed if c.name not in ("sed -i", "envsubst < FILE > OTHER")]
    return listed


def shell_words(argv):
    """argv as one command line for hyperfine, which splits it as a shell would."""
    return " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)


def run_round(cmds, source, work, folder):
    """One run of every command through one hyperfine call: {name: Run}."""
    report = os.path.join(folder, "round.json")
    argv = ["hyperfine", "-N", "--runs", "1", "--style", "none", "--ignore-failure", "--export-json", report]
    for c in cmds:
        # The fresh copy, and the output of the run before, are written to
        # disk before the clock starts: dirty pages left behind would make
        # the kernel throttle the next command's writes, most of all at 1 GB.
        prepare = ('cp "$0" "$1" && ' if c.fresh_copy else "") + "sync"
        argv += ["--prepare", shell_words(["sh", "-c", prepare, source.path, work]),
                 "--command-name", c.name, shell_words(c.argv)]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, VALUE=VALUE, **source.env))
    with open(report) as f:
        results = json.load(f)["results"]
    return {r["command"]: Run(r["times"][0], r["user"] + r["system"], r["exit_codes"][0]) for r in results}


def peak_rss_kib(command, source, work, folder):
    """The command's own peak resident memory in KiB, or None, from GNU time."""
    if not os.path.exists(GNU_TIME):
        return None
    if command.fresh_copy:
        shutil.copyfile(source.path, work)
    report = os.path.join(folder, "rss.txt")
    subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + command.argv, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, VALUE=VALUE, **source.env))
    try:
        with open(report) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None


def measure(tools, inputs, reps, folder):
    rows = []
    for source in inputs:
        work = os.path.join(folder, "work.txt")
        cmds = commands(tools, work, source)
        # Small inputs take a few milliseconds a run, where the noise is
        # largest: they get more rounds for the same cost.
        rounds = reps * 5 if source.size < MB else reps
        runs = {c.name: [] for c in cmds}
        for index in range(rounds + 1):
            for name, run in run_round(cmds, source, work, folder).items():
                if index > 0:
                    runs[name].append(run)
        for c in cmds:
            done = runs[c.name]
            rows.append(Row(
                input=source.name, size=source.size, command=c.name,
                wall=statistics.median(r.wall for r in done),
                cpu=statistics.median(r.cpu for r in done),
                rss_kib=peak_rss_kib(c, source, work, folder),
                status=",".join(str(s) for s in sorted({r.status for r in done})),
                walls=[r.wall for r in done]))
    return rows


def instructions(program, source, folder):
    if not shutil.which("valgrind"):
        return None
    work = os.path.join(folder, "callgrind.txt")
    shutil.copyfile(source.path, work)
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", program, work, source.value],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=dict(os.environ, **source.env))
    for line in result.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    return None


WriteCalls = collections.namedtuple("WriteCalls", "count sizes order")


def write_calls(program, source, folder):
    """The write calls of one fill, plain and gathered, and a histogram of
    their sizes."""
    if not shutil.which("strace"):
        return None
    work = os.path.join(folder, "strace.txt")
    shutil.copyfile(source.path, work)
    log = os.path.join(folder, "strace.log")
    subprocess.run(["strace", "-e", "trace=write,pwrite64,writev", "-o", log, program, work, source.value],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, **source.env))
    sizes = collections.Counter()
    order = []
    with open(log) as f:
        for line in f:
            if line.startswith(("write(", "pwrite64(", "writev(")):
                sizes[line.rsplit("=", 1)[-1].strip()] += 1
                order.append(int(line.rsplit("=", 1)[-1].strip()))
    return WriteCalls(sum(sizes.values()), sizes, order)


def write_plan(source, calls):
    """The traced write sizes as write_floor --replay reads them."""
    with open(source.plan_path, "wb") as f:
        f.write(b"".join(size.to_bytes(4, "little") for size in calls.order))


def find_row(rows, input_name, command):
    return next((r for r in rows if r.input == input_name and r.command == command), None)


def floor_of(rows, r):
    """The row that r's ratio is taken to: the process-start floor for the
    small inputs, the physical floor (1 MiB writes) for the others."""
    return find_row(rows, r.input, START_FLOOR) or find_row(rows, r.input, MIB_FLOOR)


def spread(r, f):
    """The least and the greatest of r's ratios to its floor f, round by
    round: each round runs both, one after the other."""
    ratios = [a / b for a, b in zip(r.walls, f.walls) if b > 0]
    return (min(ratios), max(ratios)) if ratios else (float("nan"), float("nan"))


def table(rows, extras, goal_list):
    lines = ["| input | command | wall ms | × floor | spread | cpu ms | × floor | peak RSS MiB | status |",
             "|---|---|---:|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        f = floor_of(rows, r)
        rss = "-" if r.rss_kib is None else "%.1f" % (r.rss_kib / 1024)
        low, high = spread(r, f)
        lines.append("| %s | %s | %.1f | %.2f | %.2f–%.2f | %.1f | %.2f | %s | %s |" % (
            r.input, r.command, r.wall * 1e3, r.wall / f.wall, low, high, r.cpu * 1e3,
            r.cpu / max(f.cpu, 1e-6), rss, r.status))
    lines.append("")
    lines.append("× floor: to the empty program for inputs under 1 MB, otherwise to the physical "
                 "floor, the file read whole and written back in place in 1 MiB writes; the "
                 "spread: the least and greatest of the rounds' ratios, each round's fill to the "
                 "same round's floor.")
    lines.append("")
    lines.append("| input | filltemplate ns/byte (wall) | instructions/byte | write calls |")
    lines.append("|---|---:|---:|---|")
    for r in rows:
        if r.command != FILL:
            continue
        count, calls = extras.get(r.input, (None, None))
        ipb = None if count is None else count / r.size
        calls_text = "-" if calls is None else "%d (%s)" % (calls.count, ", ".join(
            "%s×%s B" % (n, s) for s, n in calls.sizes.most_common(3)))
        lines.append("| %s | %.3f | %s | %s |" % (
            r.input, r.wall * 1e9 / r.size, "-" if ipb is None else "%.2f" % ipb, calls_text))
    lines.append("")
    lines.append("| goal | measured | met |")
    lines.append("|---|---:|---|")
    lines.extend("| %s | %s | %s |" % (g.text, g.measured, {True: "yes", False: "no", None: "not measured",
                                                            "report": "(reported)"}[g.met])
                 for g in goal_list)
    return "\n".join(lines)


def is_crlf_input(name):
    """Whether the input is one of the uniform CR LF files of --sizes."""
    return (name.startswith("crlf-") and name not in MIXED and not name.startswith("crlf-one-lf-")
            and not name.startswith("crlf-value-") and not name.startswith("crlf-longer-by-"))


def physical_ratio(rows, name):
    fill, floor = find_row(rows, name, FILL), find_row(rows, name, MIB_FLOOR)
    return None if fill is None or floor is None else fill.wall / floor.wall


def goals(rows, extras):
    """The goals, judged (met True or False, or None when not measured), and
    figures reported beside them unjudged (met "report"): every CR LF input
    from 10 MB on, and every shape at the size of the variants, against the
    physical floor; on the CR LF input nearest 100 MB its own write pattern's
    floor, peak memory and the others' figures; the smallest input under
    1 MB against the empty program; and the mixed line-end inputs against
    the uniform LF one by instructions."""
    crlf = sorted({r.input: r.size for r in rows if is_crlf_input(r.input)}.items(),
                  key=lambda kv: kv[1])
    checks = []
    count_of = lambda name: extras.get(name, (None, None))[0]
    reference = count_of(LF_REFERENCE)
    for name, text in zip(MIXED, ("LF lines under one CR LF line", "a CR LF every 100 lines")):
        count = count_of(name)
        if reference is None or count is None:
            checks.append(Goal("%s ≤ 1.25 × the instructions of %s" % (text, LF_REFERENCE), "-", None))
        else:
            checks.append(Goal("%s ≤ 1.25 × the instructions of %s (%s)" % (text, LF_REFERENCE, name),
                               "%.2f ×" % (count / reference), count <= 1.25 * reference))
    for name, size in crlf:
        if size < 10 * MB:
            continue
        ratio = physical_ratio(rows, name)
        checks.append(Goal("wall ≤ 1.15 × the physical floor (%s)" % name, "%.2f ×" % ratio,
                           ratio <= 1.15))
    for size in sorted({size for _, size in crlf if size >= MB}):
        shapes = sorted({r.input for r in rows if r.size >= MB and r.command == FILL and
                         any(r.input == prefix + size_name(size) for prefix in SHAPES)})
        if len(shapes) > 1:
            ratios = {n: physical_ratio(rows, n) for n in shapes}
            worst = max(ratios, key=ratios.get)
            checks.append(Goal("every shape ≤ 1.15 × the physical floor (%s)" % size_name(size),
                               "%.2f × at most (%s)" % (ratios[worst], worst),
                               ratios[worst] <= 1.15))
    large = [kv for kv in crlf if kv[1] >= MB]
    if large:
        name, size = min(large, key=lambda kv: abs(kv[1] - 100 * MB))
        fill = find_row(rows, name, FILL)
        exact = find_row(rows, name, EXACT_FLOOR)
        checks.append(Goal("wall against the exact floor of its own writes (%s)" % name,
                           "-" if exact is None else "%.2f ×" % (fill.wall / exact.wall), "report"))
        # The fill's peak was the file and a mebibyte; the large writes may
        # add up to 4 MiB to it.
        if fill.rss_kib is None:
            checks.append(Goal("peak memory ≤ file + 5 MiB (%s)" % name, "-", None))
        else:
            checks.append(Goal("peak memory ≤ file + 5 MiB (%s)" % name,
                               "%.2f MiB over the file" % ((fill.rss_kib - size / 1024) / 1024),
                               fill.rss_kib <= size / 1024 + 5 * 1024))
        pattern = find_row(rows, name, PATTERN_FLOOR)
        checks.append(Goal("wall against the 5120-byte floor (%s)" % name,
                           "%.2f ×" % (fill.wall / pattern.wall), "report"))
        sed = find_row(rows, name, "sed -i")
        if sed is not None:
            checks.append(Goal("sed -i against the fill, wall (%s)" % name,
                               "%.2f × slower" % (sed.wall / fill.wall), "report"))
        count = count_of(name)
        checks.append(Goal("instructions per input byte (%s)" % name,
                           "-" if count is None else "%.2f" % (count / size), "report"))
    small = [kv for kv in crlf if kv[1] < MB]
    if small:
        name = small[0][0]
        fill, start = find_row(rows, name, FILL), find_row(rows, name, START_FLOOR)
        checks.append(Goal("wall ≤ 1.10 × the empty program (%s)" % name, "%.2f ×" % (fill.wall / start.wall),
                           fill.wall <= 1.10 * start.wall))
    return checks + utf16_goals(rows, extras)


def utf16_goals(rows, extras):
    """The UTF-16 inputs' goals: from 1 MB on, the fill ≤ 1.25 × the physical
    floor, little-endian in CR LF lines and in LF lines and big-endian in
    CR LF lines; under 1 MB, ≤ 1.15 × the empty program. The exact floor of its own writes and instructions per byte
    beside them."""
    checks = []
    for name in sorted({r.input for r in rows if r.input.startswith("utf16-")}):
        fill = find_row(rows, name, FILL)
        start = find_row(rows, name, START_FLOOR)
        if start is not None:
            checks.append(Goal("UTF-16: wall ≤ 1.15 × the empty program (%s)" % name,
                               "%.2f ×" % (fill.wall / start.wall), fill.wall <= 1.15 * start.wall))
            continue
        floor = find_row(rows, name, MIB_FLOOR)
        checks.append(Goal("UTF-16: wall ≤ 1.25 × the physical floor (%s)" % name,
                           "%.2f × (%.1f against %.1f ms)" % (fill.wall / floor.wall, fill.wall * 1e3,
                                                             floor.wall * 1e3),
                           fill.wall <= 1.25 * floor.wall))
        exact = find_row(rows, name, EXACT_FLOOR)
        if exact is not None:
            checks.append(Goal("UTF-16: wall against the exact floor of its own writes (%s)" % name,
                               "%.2f ×" % (fill.wall / exact.wall), "report"))
        count = extras.get(name, (None, None))[0]
        if count is not None:
            checks.append(Goal("UTF-16: instructions per input byte (%s)" % name, "%.2f" % (count / fill.size),
                               "report"))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floors", required=True, help="folder of write_floor and empty_program")
    parser.add_argument("--sizes", default="0.004,10,100,1000", help="sizes in MB of the CR LF inputs")
    parser.add_argument("--no-variants", action="store_true", help="leave out the LF and long-line inputs")
    parser.add_argument("--no-utf16", action="store_true", help="leave out the UTF-16 inputs")
    parser.add_argument("--reps", type=int, default=9)
    parser.add_argument("--baseline", help="another build of the fill, run in the same rounds "
                        "(its rows are reported, not judged)")
    parser.add_argument("--callgrind", default="goals", choices=["goals", "all", "none"],
                        help="inputs counted by callgrind: those the goals need (the CR LF one "
                             "nearest 100 MB and the line-end mixes), all, or none")
    parser.add_argument("--quick", action="store_true", help="print the goals without judging by them")
    parser.add_argument("--output", help="also write the table here")
    parser.add_argument("--line-end-form", help="run the fill with this line-end form (a name "
                        "in the table of stream/line_ends/forms.h) instead of the fastest the "
                        "processor runs")
    args = parser.parse_args()
    if args.line_end_form:
        # Every command inherits it; only the fill reads it.
        os.environ["FILLTEMPLATE_LINE_END_FORM"] = args.line_end_form

    if not shutil.which("hyperfine"):
        print("hyperfine is missing (scripts/bench installs it)", file=sys.stderr)
        return 1
    tools = {"program": os.path.abspath(args.program),
             "write_floor": os.path.abspath(os.path.join(args.floors, "write_floor")),
             "empty_program": os.path.abspath(os.path.join(args.floors, "empty_program")),
             "baseline": os.path.abspath(args.baseline) if args.baseline else None}
    sizes = [int(float(s) * MB) for s in args.sizes.split(",")]
    folder = tempfile.mkdtemp(prefix="ft-bench-")
    try:
        inputs = make_inputs(folder, sizes, not args.no_variants, not args.no_utf16)
        # The fill's own writes, traced first: the exact floor replays them.
        calls_of = {}
        for source in inputs:
            calls = write_calls(tools["program"], source, folder)
            if calls is not None:
                write_plan(source, calls)
            calls_of[source.name] = calls
        rows = measure(tools, inputs, args.reps, folder)
        extras = {}
        goal_inputs = {LF_REFERENCE, *MIXED}
        large = [i for i in inputs if is_crlf_input(i.name) and i.size >= MB]
        if large:
            goal_inputs.add(min(large, key=lambda i: abs(i.size - 100 * MB)).name)
        goal_inputs.update(i.name for i in inputs if i.name.startswith("utf16-") and i.size >= MB)
        for source in inputs:
            want = args.callgrind == "all" or (args.callgrind == "goals" and source.name in goal_inputs)
            count = instructions(tools["program"], source, folder) if want else None
            extras[source.name] = (count, calls_of[source.name])
        goal_list = goals(rows, extras)
        text = table(rows, extras, goal_list)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(text)
    if args.output:
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        with open(args.output, "w") as f:
            f.write(text + "\n")
    status = 0
    failed = [r for r in rows if r.status != "0"]
    if failed:
        print("some commands failed: %s" % ", ".join("%s on %s" % (r.command, r.input) for r in failed),
              file=sys.stderr)
        status = 1
    missed = [g for g in goal_list if g.met is False]
    if missed and not args.quick:
        print("goals not met: %s" % "; ".join(g.text for g in missed), file=sys.stderr)
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
