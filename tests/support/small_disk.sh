#!/usr/bin/env bash
# small_disk.sh mount|unmount FOLDER: two small file systems for the
# full-disk tests, and their removal: a 1 MiB tmpfs at FOLDER and a 4 MiB
# ext4 image (FOLDER.img) mounted at FOLDER-ext4. The two fail differently
# when full: ext4 stamps and grows a file in a claim that fails, tmpfs does
# not. Mounting needs root; what cannot be mounted is left out, and the tests
# that need it say so and skip. Never fails the run itself.
set -u
action=${1:-} folder=${2:-}
[ -n "$folder" ] || { echo "usage: small_disk.sh mount|unmount FOLDER" >&2; exit 2; }
ext4=$folder-ext4
image=$folder.img

unmount_all() {
  for f in "$folder" "$ext4"; do
    if mountpoint -q "$f"; then umount "$f"; fi
    rmdir "$f" 2>/dev/null
  done
  rm -f "$image"
}

case "$action" in
  mount)
    unmount_all
    mkdir -p "$folder" "$ext4"
    if mount -t tmpfs -o size=1m,mode=0777 ft-small-disk "$folder" 2>/dev/null && touch "$folder/mounted"; then
      echo "small disk: 1 MiB tmpfs mounted at $folder"
    else
      echo "small disk: cannot mount a tmpfs at $folder (needs root); the full-disk tests will skip"
    fi
    if truncate -s 4M "$image" && mkfs.ext4 -q -F "$image" >/dev/null 2>&1 &&
       mount -o loop "$image" "$ext4" 2>/dev/null && chmod 0777 "$ext4" && touch "$ext4/mounted"; then
      echo "small disk: 4 MiB ext4 mounted at $ext4"
    else
      echo "small disk: cannot mount an ext4 image at $ext4 (needs root and a loop device); its tests will skip"
      rm -f "$image"
    fi
    ;;
  unmount)
    unmount_all
    echo "small disk: removed"
    ;;
  *) echo "usage: small_disk.sh mount|unmount FOLDER" >&2; exit 2 ;;
esac
exit 0
