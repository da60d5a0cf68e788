#!/bin/sh
# --device and --correction reach the panel's device link: a wrong value is
# refused before any window (its error and the usage on standard error, exit
# status 2); the demo's receiver named that is not there is never read, and
# the real panel says on standard error what it looked for.
#   link_options.sh PROGRAM NAME
program=$1 name=$2
fail() { echo "$*" >&2; exit 1; }  # also from a command substitution
for bad in "--correction 300" "--correction x" "--device" "--trace --correction"; do
  # shellcheck disable=SC2086  # the words of the case
  err=$("$program" $bad 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "$bad: exit status $status, not 2"
  printf '%s\n' "$err" | grep -q "^usage: $name " || fail "$bad: no usage on standard error: $err"
done
err=$("$program" --correction 300 2>&1 >/dev/null)
printf '%s\n' "$err" | grep -qxF "'--correction' takes ppm from -200 to 200 (at most 6 decimals), not '300'" ||
  fail "--correction 300: no error line: $err"
# Started, filled and closed by the benchmark's hook: its standard error up
# to the start's end ("bench: filled at ..."). The program must end with
# exit status 0 (a sanitizer's report makes it another) within 2 s of the
# close.
started() {
  ZELKOR_PANEL_BENCH=2000 timeout 60 "$program" "$@" 2>"$work" >/dev/null
  status=$?
  ended=$(date +%s.%N)
  [ "$status" -eq 0 ] || fail "$*: exit status $status: $(tail -5 "$work")"
  grep -q '^bench: filled at ' "$work" || fail "$*: the panel did not finish its start"
  closing=$(sed -n 's/^bench: closing at \([0-9.]*\) s$/\1/p' "$work")
  [ -n "$closing" ] || fail "$*: the panel was not closed by the hook"
  awk -v a="$closing" -v b="$ended" 'BEGIN { exit !(b - a <= 2.0) }' ||
    fail "$*: ended $(awk -v a="$closing" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after the close, not within 2.0 s"
  sed '/^bench: filled at /q' "$work"
}
work=$(mktemp)
trap 'rm -f "$work"' EXIT
if [ "$name" = zelkor-panel-demo ]; then
  # The start's seven reads, or none for a receiver that is not there.
  reports() { started --trace "$@" | grep -c '^> '; }
  [ "$(reports --correction -1.5)" = 7 ] || fail "--correction -1.5: not the seven reads of the start"
  [ "$(reports --device nowhere --correction 1)" = 0 ] || fail "--device nowhere: reports were sent"
  [ "$(reports --device sim-1)" = 7 ] || fail "--device sim-1: not the seven reads of the start"
else
  # No receiver goes by that name here: standard error says what was looked for.
  started --device nowhere | grep -qxF "$name: no receiver matches --device nowhere (a node, USB location or serial number)" ||
    fail "--device nowhere: standard error does not say what was looked for"
fi
