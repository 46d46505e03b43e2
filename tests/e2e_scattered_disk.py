#!/usr/bin/env python3
"""The real program on a nearly full ext4 whose free space lies in one-block
pieces, as its owner and as another user who may write the file: a fill
that grows the file either fills it exactly or is refused and leaves its
bytes, length and modification time as they were, to the nanosecond. On
such a disk each new block of the file may become an extent of its own, and
a claim of room that counted only the data would fail part-way, after ext4
had grown and stamped the file, which only the owner may stamp back.

    e2e_scattered_disk.py PROGRAM              the POSIX program
    e2e_scattered_disk.py --emulator COMMAND PROGRAM  another processor's, under COMMAND
    e2e_scattered_disk.py --wine WINE PROGRAM  the Windows one, under wine

Needs root (to mount an image and to run as another user); skips (77)
without. Always unmounts and removes what it made.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from real_program import RealProgram  # noqa: E402

TIMEOUT = 120
OLD_TIME_NS = 978307200_123456789  # 2001-01-01, with digits below the second
BLOCK = 1024
OTHER_USER = "nobody"

real = RealProgram(sys.argv[1:])

if os.geteuid() != 0:
    print("needs root to mount a small ext4 and to run as another user: skipped")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="ft-scattered-")
os.chmod(work, 0o755)
image, disk = work + "/disk.img", work + "/disk"
os.mkdir(disk)


def sh(*command):
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def cleanup():
    sh("umount", disk)
    shutil.rmtree(work, ignore_errors=True)


with open(image, "wb") as f:
    f.truncate(8 << 20)
if sh("mkfs.ext4", "-q", "-F", "-b", str(BLOCK), image) != 0 or sh("mount", "-o", "loop", image, disk) != 0:
    cleanup()
    print("cannot make or mount a small ext4 image here (needs root and a loop device): skipped")
    sys.exit(77)
os.chmod(disk, 0o777)

other = pwd.getpwnam(OTHER_USER)
# Wine keeps its prefix per user and refuses one that another user owns.
other_prefix = work + "/wine-" + OTHER_USER
os.mkdir(other_prefix)
os.chown(other_prefix, other.pw_uid, other.pw_gid)

template = disk + "/shared.ini"
filler = disk + "/filler"
rest = b"\r\n" + b"".join(b"key%d = some value\r\n" % i for i in range(5000))


def template_growing_by(blocks):
    """A template whose fill with the value "b" grows the file by exactly
    `blocks` blocks: its directive's width pads the value."""
    width = 1
    for _ in range(3):  # the width's own digits count in the file's length
        content = b"v=%" + str(width).encode() + b"S" + rest
        old_blocks = (len(content) + BLOCK - 1) // BLOCK
        target = (old_blocks + blocks) * BLOCK
        width = max(target - (len(content) - len(str(width)) - 3), 1)
    content = b"v=%" + str(width).encode() + b"S" + rest
    filled = b"v=" + b" " * (width - 1) + b"b" + rest
    return content, filled


def scatter_the_free_space():
    """Fills the disk with blocks of data and zeros, then makes the zeros
    holes: what is left free lies in one-block pieces."""
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    pair = b"x" * BLOCK + b"\0" * BLOCK
    try:
        while True:
            os.write(fd, pair)
    except OSError:
        pass
    os.fsync(fd)
    os.close(fd)
    sh("fallocate", "--dig-holes", filler)
    os.sync()


def free_blocks(as_owner):
    info = os.statvfs(disk)
    return info.f_bfree if as_owner else info.f_bavail


def run(value, as_owner):
    env = dict(os.environ)
    env.pop("FILLTEMPLATE_REPORT", None)
    command = real.command(real.path(template), value)
    preexec = None
    if not as_owner:
        env["WINEPREFIX"] = other_prefix
        env["HOME"] = other_prefix

        def preexec():
            os.setgid(other.pw_gid)
            os.setuid(other.pw_uid)
    try:
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, preexec_fn=preexec, timeout=TIMEOUT,
                              cwd=work).returncode
    except subprocess.TimeoutExpired:
        return "timed out"


def state():
    with open(template, "rb") as f:
        data = f.read()
    status = os.stat(template)
    return data, status.st_size, status.st_mtime_ns


failures = []
checked = 0
for as_owner in (True, False):
    who = "owner" if as_owner else "another user"
    # Growths from well within the room to a little past it, near where a
    # count of the data alone would say it fits and the claim would fail.
    for blocks_short in (400, 40, 16, 4, 1, 0, -2):
        if os.path.exists(filler):
            os.remove(filler)
        if os.path.exists(template):
            os.remove(template)
        with open(template, "wb") as f:
            f.write(rest + b" " * 16)  # room for the directive, taken before the scattering
        os.chmod(template, 0o666)  # the owner's (root's) file, which everyone may write
        scatter_the_free_space()
        free = free_blocks(as_owner)
        room = max(free - blocks_short, 1)
        content, expected = template_growing_by(room)
        with open(template, "r+b") as f:
            f.write(content)
            f.truncate(len(content))
        os.utime(template, ns=(OLD_TIME_NS, OLD_TIME_NS))
        before = state()
        status = run("b", as_owner)
        after = state()
        checked += 1
        case = f"{who}, a growth of {room} blocks with {free} free"
        if status == 0 and after[0] == expected:
            print(f"ok   {case}: filled")
        elif status == 1 and after == before:
            print(f"ok   {case}: refused, no trace")
        else:
            what = ("bytes changed" if after[0] != before[0] else "bytes same") + \
                   f", length {before[1]} -> {after[1]}, time {before[2]} -> {after[2]}"
            failures.append(f"{case}: status {status}, {what}")
            print(f"FAIL {case}: status {status}, {what}")

cleanup()
print(f"{checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
