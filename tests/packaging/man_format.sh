#!/usr/bin/env bash
# A manual page as man shows it: groff formats it without a warning, it has
# the sections a reader looks for, and each option the program's --help
# names heads a paragraph of its own (a tag, not words run into the
# paragraph before).
#   man_format.sh PROGRAM MANPAGE
set -uo pipefail
program=$1 page=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
[ -z "$warnings" ] || fail "groff warns about $page:"$'\n'"$warnings"

# Plain ASCII, lines long enough that nothing wraps onto a line of its own.
shown=$(groff -man -Tascii -rLL=250n -P-cbou "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
  grep -qx "$section" <<<"$shown" || fail "no $section section"
done

help=$("$program" --help) || { echo "FAIL: $program --help exited $?"; exit 1; }
mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$help" | sort -u)
[ ${#options[@]} -gt 0 ] || fail "no options in --help"
for option in "${options[@]}"; do
  # A tag starts at the paragraph indent, or at the next for a list within.
  grep -qE -- "^( {7}| {14})$option( |\$)" <<<"$shown" || fail "$option heads no paragraph of its own"
done
[ $failures -eq 0 ] && echo "$(basename "$page"): no warning, every section, ${#options[@]} options each a paragraph"
exit $((failures > 0))
