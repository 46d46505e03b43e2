#!/usr/bin/env bash
# doc/manual_test.sh README PAGE: checks that the manual page's source (scdoc)
# lists the same directives, refused conversion letters and exit statuses as
# the README, each status with the same outcome (filled, refused, damaged),
# the same settings (FILLTEMPLATE_...), the same values of the encoding
# setting and the same line-end forms as the README's settings table, the
# same form of the report's line and its outcomes, and the same options.
# Each README list is read from its section: "Template language", "Exit
# statuses", "Settings and encodings", "Options", "When a fill is refused".
# Prints each difference and exits 1 when there is one.
#
# doc/manual_test.sh --mismatches README PAGE: checks the check itself: each
# row of a table of small edits to the page or the README makes them
# disagree, and the check must then fail.
set -euo pipefail

# README: the lines of "## NAME" up to the next "## " heading.
readme_section() { awk -v h="## $2" '$0 == h {f = 1; next} /^## / {f = 0} f' "$1"; }
# Page: the lines of "# NAME" up to the next "# " heading.
page_section() { awk -v h="# $2" '$0 == h {f = 1; next} /^# / {f = 0} f' "$1"; }

# The README's `code` spans and the page's *bold* spans (with \* for *), one a line.
readme_spans() { grep -o '`[^`]*`' | sed 's/^`//; s/`$//'; }
page_spans() { grep -o '\*\([^*\\]\|\\.\)*\*' | sed 's/^\*//; s/\*$//; s/\\\(.\)/\1/g'; }

# From spans: the directives (those that start with %), and what the template
# language refuses by name (a * width or precision, the list of conversion letters).
directives() { grep '^%' | sort -u; }
refused() { grep -E '^[*]$|^[A-Za-z]( [A-Za-z])+$' | tr ' ' '\n' | sort -u; }

# Exit statuses, one a line: "STATUS OUTCOME..." with each of filled, refused,
# damaged that the status's row (README) or entry (page) names.
outcomes() { grep -o -i -w -E 'filled|refused|damaged' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' '; }
readme_statuses() {
  readme_section "$1" "Exit statuses" | grep -E '^\| [0-9]+ \|' | while IFS= read -r row; do
    status=$(sed -E 's/^\| ([0-9]+) .*/\1/' <<<"$row")
    echo "$status $(outcomes <<<"$row")"
  done
}
page_statuses() {
  page_section "$1" "EXIT STATUS" |
    awk '/^\*[0-9]+\*$/ {if (s != "") print s "\t" t; s = substr($0, 2, length($0) - 2); t = ""; next}
         {t = t " " $0} END {if (s != "") print s "\t" t}' |
    while IFS=$'\t' read -r status text; do echo "$status $(outcomes <<<"$text")"; done
}

# The settings named anywhere; the encoding setting's values (latin1, utf-8 ...)
# as spans of their own; the options (spans that start with - or are /?).
settings() { grep -o 'FILLTEMPLATE_[A-Z_]*' | sort -u; }
encodings() { grep -E -x -i 'latin1|utf-?[0-9]+' | tr 'A-Z' 'a-z' | sort -u; }
options() { grep -E -x -- '--?[a-z]+|/\?' | sort -u; }

# The line-end forms: the plain names in the README's table row of
# FILLTEMPLATE_LINE_END_FORM, and in the page's entry of that setting (its
# lines up to the next blank line that a new entry follows).
form_names() { grep -E -x '[a-z][a-z0-9]*' | sort -u; }
readme_forms() {
  readme_section "$1" "Settings and encodings" | grep -F '| `FILLTEMPLATE_LINE_END_FORM` |' |
    readme_spans | form_names
}
page_forms() {
  page_section "$1" "ENVIRONMENT" |
    awk '/^\*FILLTEMPLATE\\_LINE\\_END\\_FORM\*$/ {f = 1; next} /^\*/ {f = 0} f' |
    page_spans | form_names
}

# The report's line, as the README writes it (the span that starts with
# "filltemplate: FILE") and as the page does (its *bold* and _underlined_
# parts as plain text); and the outcomes the line may give.
readme_report_line() { readme_spans | grep '^filltemplate: FILE' | sort -u; }
page_report_line() { grep '^[[:space:]]*\*filltemplate:\*' | sed 's/^[[:space:]]*//; s/[*_]//g' | sort -u; }
report_outcomes() { grep -E -x 'filled|refused|damaged|shown' | sort -u; }

# compare WHAT README_LIST PAGE_LIST: prints the lines that only one side has.
compare() {
  local only_readme only_page
  only_readme=$(comm -23 <(sort <<<"$2") <(sort <<<"$3"))
  only_page=$(comm -13 <(sort <<<"$2") <(sort <<<"$3"))
  [ -z "$only_readme" ] && [ -z "$only_page" ] && return 0
  [ -z "$only_readme" ] || echo "$1 only in the README:" $only_readme
  [ -z "$only_page" ] || echo "$1 only in the page:" $only_page
  return 1
}

check() {  # check README PAGE
  local readme=$1 page=$2 ok=0 spans_readme spans_page
  spans_readme=$(readme_section "$readme" "Template language" | readme_spans)
  spans_page=$(page_section "$page" "TEMPLATE LANGUAGE" | page_spans)
  [ -n "$(directives <<<"$spans_readme")" ] || { echo "no directives found in the README"; return 1; }
  [ -n "$(page_statuses "$page")" ] || { echo "no exit statuses found in the page"; return 1; }
  compare "directives" "$(directives <<<"$spans_readme")" "$(directives <<<"$spans_page")" || ok=1
  compare "refused by name" "$(refused <<<"$spans_readme")" "$(refused <<<"$spans_page")" || ok=1
  compare "exit status and outcome" "$(readme_statuses "$readme")" "$(page_statuses "$page")" || ok=1
  local environment_readme environment_page options_readme options_page
  environment_readme=$(readme_section "$readme" "Settings and encodings" | readme_spans)
  environment_page=$(page_section "$page" "ENVIRONMENT" | page_spans)
  [ -n "$(settings <<<"$environment_page")" ] || { echo "no settings found in the page"; return 1; }
  compare "settings" "$(settings <<<"$environment_readme")" "$(settings <<<"$environment_page")" || ok=1
  compare "encodings" "$(encodings <<<"$environment_readme")" "$(encodings <<<"$environment_page")" || ok=1
  [ -n "$(page_forms "$page")" ] || { echo "no line-end forms found in the page"; return 1; }
  compare "line-end forms" "$(readme_forms "$readme")" "$(page_forms "$page")" || ok=1
  local report_readme report_page
  report_readme=$(readme_section "$readme" "When a fill is refused")
  report_page=$(page_section "$page" "ENVIRONMENT")
  [ -n "$(page_report_line <<<"$report_page")" ] || { echo "no report line found in the page"; return 1; }
  compare "report line" "$(readme_report_line <<<"$report_readme")" "$(page_report_line <<<"$report_page")" || ok=1
  compare "report outcomes" "$(readme_spans <<<"$report_readme" | report_outcomes)" \
    "$(page_spans <<<"$report_page" | report_outcomes)" || ok=1
  options_readme=$(readme_section "$readme" "Options" | readme_spans | options)
  options_page=$(page_section "$page" "OPTIONS" | page_spans | options)
  [ -n "$options_page" ] || { echo "no options found in the page"; return 1; }
  compare "options" "$options_readme" "$options_page" || ok=1
  return $ok
}

if [ "${1:-}" != --mismatches ]; then
  check "$1" "$2"
  exit
fi

readme=$2 page=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
check "$readme" "$page" >/dev/null || { echo "the README and the page disagree already"; exit 1; }
# FILE|sed expression: one edit that makes the page and the README disagree.
mismatches=(
  'page|s/\*%hs\*, //'                              # a directive left out of the page
  'page|s/\*%lls\*/*%lls*, *%Ls*/'                  # a directive only the page has
  'page|s/^\*%\* then/*%d* then/'                     # "%d" in place of "%" in the list
  'page|s/(\*d i o u/(*d i u/'                      # a refused letter left out
  'page|s/a \*\\\*\* width/a width/'                # the * width no longer refused by name
  'page|s/^\tDamaged:/\tRefused:/'                  # status 2 given the outcome of 1
  'page|/^\*2\*$/d'                                 # status 2 missing: its text joins status 1
  'page|s/^\*1\*$/*3*/'                             # a status the README does not have
  'readme|s/^| 2 | a write/| 3 | a write/'          # the README's status renumbered
  'readme|s/`%%` | one `%`/`%%` or `%!` | one `%`/'  # a directive only the README has
  'page|s/^\*FILLTEMPLATE\\_ENCODING\*$/*FILLTEMPLATE\\_CODING*/'  # a setting renamed in the page
  'page|s/ or \*utf8\* (any/ (any/'                  # an encoding value left out of the page
  'page|s/ or \*utf16\* (any/ (any/'                 # the UTF-16 setting's other spelling left out
  'readme|s/(also `-h`, and/(also `-h`, `--usage`, and/'  # an option only the README has
  'page|s/^\*--help\*, \*-h\*, /*--help*, /'          # an option left out of the page
  'readme|s/^| `FILLTEMPLATE_LINE_END_FORM` |.*/| `FILLTEMPLATE_LINEEND` | x | y |/'  # a setting renamed in the README
  'readme|s/`latin1` (any case)/`latin-1` (any case)/'   # an encoding value renamed in the README
  'page|s/\*sse2\*, \*avx2\*/*avx2*/'                  # a line-end form left out of the page
  'readme|s/`avx2`, `neon` |/`avx2`, `neon`, `sve` |/'  # a line-end form only the README has
  'page|s/_OUTCOME_ \*(\*_STATUS_\*):\*/_OUTCOME_ *[*_STATUS_*]:*/'  # the report's line written otherwise
  'readme|s/`filltemplate: FILE: OUTCOME (STATUS): REASON`/`filltemplate: OUTCOME (STATUS): REASON`/'  # and in the README
  'page|s/(\*shown\* for the/(for the/'                 # an outcome left out of the page
)
status=0
for row in "${mismatches[@]}"; do
  which=${row%%|*} edit=${row#*|}
  cp "$readme" "$scratch/README.md"
  cp "$page" "$scratch/page.scd"
  target=$scratch/page.scd
  [ "$which" = readme ] && target=$scratch/README.md
  sed -i "$edit" "$target"
  if cmp -s "$target" "$([ "$which" = readme ] && echo "$readme" || echo "$page")"; then
    echo "the edit '$edit' changed nothing in the $which: update it"; status=1
  elif check "$scratch/README.md" "$scratch/page.scd" >/dev/null; then
    echo "the check passed after the edit '$edit' to the $which"; status=1
  fi
done
exit $status
