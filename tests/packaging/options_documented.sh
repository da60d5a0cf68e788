#!/usr/bin/env bash
# Every option a program's --help names is in its manual page and is offered
# by its bash completion, tried as bash would run it.
#   options_documented.sh PROGRAM MANPAGE COMPLETION
set -uo pipefail
program=$1 page=$2 completion=$3
name=$(basename "$program")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

help=$("$program" --help) || { echo "FAIL: $name --help exited $?"; exit 1; }
mapfile -t options < <(grep -oE -- '--[a-z][a-z-]*[a-z]' <<<"$help" | sort -u)
[ ${#options[@]} -gt 0 ] || { echo "FAIL: no options in $name --help"; exit 1; }
echo "$name --help names: ${options[*]}"

# The page's macro lines (.B, .BI, .RB, ...), roff's \- read as a hyphen.
macros=$(grep '^\.' "$page" | sed 's/\\-/-/g')

# What the completion offers after "NAME -", and after "NAME WORD -" for
# each word it offers after "NAME ". bash-completion's _init_completion is
# stood in for: the completion is judged, not bash-completion.
offered=$(bash -c '
  _init_completion() {
    words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]}
  }
  . "$1" || exit 1
  function=$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
  [ -n "$function" ] || { echo "no completion for $2" >&2; exit 1; }
  offer() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    "$function" "$2" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  }
  offer "$2" -
  for word in $(offer "$2" ""); do offer "$2" "$word" -; done
' _ "$completion" "$name" | sort -u) || fail "the completion did not load for $name"

for option in "${options[@]}"; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$macros" || fail "$option is not in $(basename "$page")"
  grep -qxF -- "$option" <<<"$offered" || fail "$option is not offered by the completion"
done
[ $failures -eq 0 ] && echo "every option in the manual page and the completion"
exit $((failures > 0))
