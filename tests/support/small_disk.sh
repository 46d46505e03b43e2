#!/usr/bin/env bash
# small_disk.sh mount|unmount FOLDER: a 1 MiB tmpfs at FOLDER for the
# full-disk tests, and its removal. Mounting needs root; without it the
# tests are told nothing is mounted and skip. Never fails the run itself.
set -u
action=${1:-} folder=${2:-}
[ -n "$folder" ] || { echo "usage: small_disk.sh mount|unmount FOLDER" >&2; exit 2; }
case "$action" in
  mount)
    mkdir -p "$folder"
    if mountpoint -q "$folder"; then umount "$folder"; fi
    if mount -t tmpfs -o size=1m,mode=0777 ft-small-disk "$folder" 2>/dev/null && touch "$folder/mounted"; then
      echo "small disk: 1 MiB mounted at $folder"
    else
      echo "small disk: cannot mount at $folder (needs root); the full-disk tests will skip"
    fi
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount "$folder"; fi
    rmdir "$folder" 2>/dev/null
    echo "small disk: removed"
    ;;
  *) echo "usage: small_disk.sh mount|unmount FOLDER" >&2; exit 2 ;;
esac
exit 0
