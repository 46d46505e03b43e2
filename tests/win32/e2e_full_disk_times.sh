#!/usr/bin/env bash
# e2e_full_disk_times.sh PROGRAM SMALL_DISK...: the Windows program under
# wine on each small file system the run mounted, nearly full: a growing fill
# that does not fit is refused (1) and leaves the file's bytes, length and
# modification time as they were, to the nanosecond, as Linux sees them.
# Windows file times hold 100 ns, so a refusal that set the times back would
# round away the digits below that; the test programs, which see the file
# through Windows calls, cannot tell. Skips (77) when nothing is mounted.
set -u
program=$1; shift
here=$(cd "$(dirname "$0")/../.." && pwd)
status=0 tried=0
for disk in "$@"; do
  [ -f "$disk/mounted" ] || continue
  tried=$((tried + 1))
  file=$disk/times.ini filler=$disk/filler
  { printf 'v=%%S\r\n'; for i in $(seq 1 12000); do printf 'key%d = some value\r\n' "$i"; done; } >"$file"
  touch -d '2001-01-01 00:00:00.123456789 UTC' "$file"
  before_time=$(stat -c %y "$file") before_sum=$(sha256sum <"$file")
  # Fill the disk, written out so that a file system that allocates late
  # shows the real free space, then leave 8 KiB.
  dd if=/dev/zero of="$filler" bs=64k 2>/dev/null; sync
  truncate -s -8192 "$filler"; sync
  value=$(head -c 40000 /dev/zero | tr '\0' b)
  "$here/scripts/wine-run" "$program" "Z:$file" "$value"
  run=$?
  after_time=$(stat -c %y "$file") after_sum=$(sha256sum <"$file")
  if [ "$run" != 1 ] || [ "$before_time" != "$after_time" ] || [ "$before_sum" != "$after_sum" ]; then
    echo "FAILED on $disk: status $run (want 1), time $before_time -> $after_time," \
         "content $( [ "$before_sum" = "$after_sum" ] && echo same || echo changed)"
    status=1
  else
    echo "ok on $disk: status 1, bytes and time $after_time unchanged"
  fi
  rm -f "$file" "$filler"
done
if [ "$tried" = 0 ]; then echo "no small file system is mounted (needs root): skipped"; exit 77; fi
exit $status
