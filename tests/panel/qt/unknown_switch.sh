#!/bin/sh
# An unknown switch, even after a known one, is refused before any window:
# a line that names it, the usage on standard error and exit status 2.
#   unknown_switch.sh PROGRAM NAME
program=$1 name=$2
err=$("$program" --trace --bogus 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || { echo "exit status $status, not 2"; exit 1; }
# Qt may say something of its own first.
printf '%s\n' "$err" | grep -qxF "unknown option '--bogus'" || { echo "the option is not named: $err"; exit 1; }
printf '%s\n' "$err" | grep -q "^usage: $name " || { echo "no usage on standard error: $err"; exit 1; }
