#!/bin/sh
# Started where there is no display (over SSH without forwarding, say), or
# with one that cannot be reached: one line on standard error that names
# it, nothing else, and exit status 1 (not Qt's abort and core dump).
#   no_display.sh PROGRAM NAME
program=$1 name=$2
fail() { echo "$*"; exit 1; }
err=$(mktemp)
trap 'rm -f "$err"' EXIT
# expect STATUS FIRST-WORDS ENV...: one run, judged.
expect() {
  want=$1 line=$2
  shift 2
  out=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY "$@" timeout 30 "$program" 2>"$err")
  status=$?
  [ "$status" -eq "$want" ] || fail "$*: exit status $status, not $want: $(cat "$err")"
  [ -z "$out" ] || fail "$*: standard output: $out"
  [ "$(wc -l <"$err")" -eq 1 ] || fail "$*: not one line on standard error: $(cat "$err")"
  grep -q "^$line" "$err" || fail "$*: standard error does not start with '$line': $(cat "$err")"
}
expect 1 "$name: no display to show the window on (DISPLAY is not set)"
# A display number nobody serves here.
[ ! -e /tmp/.X11-unix/X4711 ] || fail "a display :4711 exists here"
expect 1 "$name: cannot open the display :4711 to show the window on" DISPLAY=:4711
