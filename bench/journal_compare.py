#!/usr/bin/env python3
"""The cost of FILLTEMPLATE_JOURNAL=on: a journaled fill of a large template
against durable_floor, which does the same durable work plainly (the bytes
written to a new file beside it and synced with the folder, the file
rewritten in 1 MiB writes and synced, the new file removed and the folder
synced); and a journaled 4 KB fill against a plain one. Syncs are noisy, so
the rounds are interleaved (each command one run per round, on a fresh copy
made and synced outside the clock, the first round not counted) and the
table gives the median and the spread (lowest and highest) of each.

Exit status 1 when a command failed, or, outside --quick, when the journaled
fill's median is more than 1.15 times the floor's.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

VALUE = "release-2026.12"


def template(size):
    line = "key_%05d = some value of the configuration, with text\r\n"
    body = "name = %ls\r\n"
    i = 0
    parts = [body]
    total = len(body)
    while total < size:
        piece = line % (i % 100000)
        parts.append(piece)
        total += len(piece)
        i += 1
    return "".join(parts)[:size].encode()


def timed(command, env, source, work):
    shutil.copyfile(source, work)
    with open(work, "rb+") as handle:
        os.fsync(handle.fileno())
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"failed ({done.returncode}): {' '.join(command)}")
    return elapsed


def row(name, values, floor):
    median = statistics.median(values)
    ratio = median / statistics.median(floor) if floor else 1.0
    return (f"| {name} | {median * 1000:.1f} ms | {min(values) * 1000:.1f}–"
            f"{max(values) * 1000:.1f} ms | {ratio:.2f} |"), ratio


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--floors", required=True)
    parser.add_argument("--size", type=float, default=100.0, help="MB of the large template")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    plain = dict(os.environ)
    plain.pop("FILLTEMPLATE_JOURNAL", None)
    journaled = dict(plain, FILLTEMPLATE_JOURNAL="on")
    fill = [args.program]
    floor = [os.path.join(args.floors, "durable_floor")]
    lines = ["| command | median | spread | × its floor |", "|---|---:|---:|---:|"]
    worst = 0.0
    with tempfile.TemporaryDirectory(dir=os.environ.get("FT_BENCH_DIR")) as folder:
        for size, floor_name, floor_command, floor_env in (
                (int(args.size * 1000 * 1000), "durable floor", floor, plain),
                (4000, "plain fill", fill, plain)):
            source = os.path.join(folder, "source.txt")
            with open(source, "wb") as out:
                out.write(template(size))
            value = [VALUE]
            commands = [(floor_name, floor_command, floor_env),
                        ("journaled fill", fill, journaled)]
            # The fill takes the value after the file.
            times = {}
            work = os.path.join(folder, "work.txt")
            for round_number in range(args.rounds + 1):
                for name, command, env in commands:
                    argv = command + [work] + (value if command is fill else [])
                    elapsed = timed(argv, env, source, work)
                    if round_number > 0:
                        times.setdefault(name, []).append(elapsed)
            label = f"{size / 1e6:g} MB" if size >= 1e6 else f"{size / 1e3:g} KB"
            line, _ = row(f"{label}: {floor_name}", times[floor_name], times[floor_name])
            lines.append(line)
            line, ratio = row(f"{label}: journaled fill", times["journaled fill"], times[floor_name])
            lines.append(line)
            if floor_command is floor:
                worst = ratio
    print("\n".join(lines))
    if not args.quick and worst > 1.15:
        print(f"goal missed: the journaled fill took {worst:.2f} times its floor")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
