#!/usr/bin/env bash
# tests/install_layout_test.sh BUILD_DIR SOURCE_DIR VERSION: installs the POSIX
# build into a fresh prefix, under a umask that would keep others out, and
# checks what lands there: exactly the program, the page, the three
# documents and the README's pages (doc/*.md, as they are in the source), with
# the modes Debian asks for all the same; the page and the changelog
# compressed as gzip -9n makes them (no name, no time stamp); the page titled
# with the version and dated by the changelog's latest entry; and the
# copyright file's licence text the same as LICENSE.
set -euo pipefail
build=$1 source=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "install layout: $*"; failed=1; }

(umask 077 && cmake --install "$build" --prefix "$prefix" >/dev/null)

# PATH MODE of every file the install makes (install() gives the files their
# modes whatever the umask; the folders it makes through the umask, and the
# packages' staging step sets them).
pages=$(cd "$source/doc" && ls -- *.md)
[ -n "$pages" ] || fail "no pages doc/*.md in the source"
expected=$( (printf '%s\n' "bin/filltemplate 755" "share/doc/filltemplate/README.md 644" \
               "share/doc/filltemplate/changelog.gz 644" "share/doc/filltemplate/copyright 644" \
               "share/man/man1/filltemplate.1.gz 644"
             for name in $pages; do echo "share/doc/filltemplate/doc/$name 644"; done) | LC_ALL=C sort)
got=$(cd "$prefix" && find . -mindepth 1 ! -type d -printf '%P %m\n' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files and modes differ:
$(diff <(echo "$expected") <(echo "$got"))"

for name in $pages; do
  [ ! -f "$prefix/share/doc/filltemplate/doc/$name" ] || cmp -s "$source/doc/$name" "$prefix/share/doc/filltemplate/doc/$name" \
    || fail "share/doc/filltemplate/doc/$name differs from doc/$name"
done

# gzip's header: ID1 ID2 CM FLG, MTIME (4 bytes), XFL (2: best compression), OS.
for gz in share/man/man1/filltemplate.1.gz share/doc/filltemplate/changelog.gz; do
  [ -f "$prefix/$gz" ] || continue
  header=$(od -An -tu1 -N9 "$prefix/$gz" | tr -s ' ' | sed 's/^ //')
  [ "$header" = "31 139 8 0 0 0 0 0 2" ] || fail "$gz: gzip header '$header', not that of gzip -9n"
  gzip -t "$prefix/$gz" || fail "$gz: not whole"
done

page=$prefix/share/man/man1/filltemplate.1.gz
if [ -f "$page" ]; then
  trailer=$(grep -m1 '^ -- ' "$source/doc/changelog")
  date=$(date -u -d "${trailer#*>  }" +%Y-%m-%d)
  title=$(gzip -dc "$page" | grep -m1 '^\.TH ')
  [ "$title" = ".TH \"filltemplate\" \"1\" \"$date\" \"filltemplate $version\"" ] \
    || fail "the page's title line is '$title' (expected the date $date and version $version)"
fi

copyright=$prefix/share/doc/filltemplate/copyright
if [ -f "$copyright" ]; then
  head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "copyright: not in Debian's machine-readable format"
  # The text of the last License paragraph: its lines after "License: NAME".
  licence=$(awk '/^License:/ {text = ""; next} {text = text $0 "\n"} END {printf "%s", text}' \
              "$copyright" | sed 's/^ //; s/^\.$//')
  [ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] \
    || fail "copyright: the licence text differs from LICENSE"
  grep -q "^Copyright: .*$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")\$" "$copyright" \
    || fail "copyright: the holder differs from LICENSE's"
fi
exit $failed
