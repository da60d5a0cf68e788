#!/bin/sh
# /init of the kernel test's guest: loads the USB HID stack, plays the
# receiver with zelkor-gadget (and once with zelkor-uhid), both on the
# independent receiver model, runs zelkor-ctl against it and judges it by
# that model: output, exit status and trace, the exact bytes the receiver
# got, the values shown and the writes against what the receiver really
# holds, and when each failure came. The result goes out as one sentinel
# line on the console; the guest always powers off.
# harness/wine/guest-check.sh sources it for its checks alone.

PASS=0
AS=              # run zelkor-ctl as this user when set
FAIL=0
W=/tmp/w          # one scenario's files: out, trace, rc, dev.log
FAILS=/tmp/fails  # every failed transaction: milliseconds after it began, scenario
STATE=$W/state    # the receiver the checks below judge by: its state file
DEVLOG=$W/dev.log # and its log
GADGET=
OTHER=

# Each line starts on a line of its own: the console may still hold the
# firmware's last words, or a kernel message, without a newline.
log() { printf '\nkernel-test: %s\n' "$*"; }

# Centiseconds since boot.
now_cs() {
  read -r up _ </proc/uptime
  echo $(( ${up%.*} * 100 + $(echo "${up#*.}" | sed 's/^0//') ))
}

# Waits up to $2 tenths of a second for the command in $1 to succeed.
wait_for() {
  i=0
  while [ "$i" -lt "$2" ]; do
    eval "$1" >/dev/null && return 0
    usleep 100000
    i=$((i + 1))
  done
  echo "timed out waiting for: $1"
  return 1
}

# The hidraw node whose HID device has vendor $1 (upper-case hex, 4 digits).
hidraw_of() {
  for n in /sys/class/hidraw/hidraw*; do
    [ -e "$n/device/uevent" ] || continue
    grep -q "^HID_ID=....:0000$1:" "$n/device/uevent" && { basename "$n"; return 0; }
  done
  return 1
}
receiver_node() { hidraw_of 04D8; }

start_gadget() {
  : >$W/dev.log
  : >$W/faults
  zelkor-gadget --log $W/dev.log --state $W/state --faults $W/faults --lifetime 300 "$@" &
  GADGET=$!
  wait_for receiver_node 100 && wait_for "[ -c /dev/\$(receiver_node) ]" 50
}
# The running gadget's faults from now on (its fault options; none: none),
# once it has taken them.
faults_of() {  # gadget, its faults file, its log, then the options
  gadget=$1 file=$2 devlog=$3
  shift 3
  echo "$*" >$file
  n=$(grep -c '^# faults now' $devlog)
  kill -HUP $gadget
  wait_for "[ \$(grep -c '^# faults now' $devlog) -gt $n ]" 30
}
faults() { faults_of "$GADGET" $W/faults $W/dev.log "$@"; }
stop_gadget() {
  [ -n "$GADGET" ] && { kill "$GADGET"; wait "$GADGET"; }
  GADGET=
  wait_for "! receiver_node >/dev/null" 50
}

# When each transaction failed, timed from the outside: zelkor-stamp stamps
# every line zelkor-ctl prints with the milliseconds since it started it.
# zelkor-ctl prints each log line as it happens, so a transaction ends with
# its last line ("Error, ..." or "Success, Zelkor ..." other than "found"),
# and the next one begins right then; the first begins once the process
# has started: $STARTUP_MS after it was started, the least a run of
# `zelkor-ctl --version` took here (measured once, by measure_startup), so
# the emulated machine's exec and loading are not laid on a transaction.
# Appends "MS SCENARIO" (or "MS TAG") for each failure to $FAILS and
# $W/fails.
fail_times() {  # stamped output, tag
  awk -v tag="${2:-$name}" -v start="${STARTUP_MS:-0}" '
    { ms = substr($1, 2) + 0; text = substr($0, length($1) + 2) }
    text ~ /^#/ { next }
    text ~ /^Error, / { printf "%d %s\n", ms - start, tag; start = ms; next }
    text ~ /^Success, Zelkor / && text != "Success, Zelkor found." { start = ms }
  ' "$1" | tee -a $W/fails >>$FAILS
}

# The least time zelkor-ctl takes to start and end doing nothing, of five
# runs: what fail_times leaves out of a run's first transaction.
measure_startup() {
  STARTUP_MS=
  for i in 1 2 3 4 5; do
    ms=$(zelkor-stamp --limit 30 -- zelkor-ctl --version | sed -n 's/^@\([0-9]*\) #exit 0$/\1/p')
    [ -n "$ms" ] && { [ -z "$STARTUP_MS" ] || [ "$ms" -lt "$STARTUP_MS" ]; } && STARTUP_MS=$ms
  done
  STARTUP_MS=${STARTUP_MS:-0}
  log "zelkor-ctl starts and ends in $STARTUP_MS ms here (the least of five runs of --version)"
}

# Each transaction of a stamped run as "START END" in milliseconds on the
# monotonic clock (from its "#start" line), timed as fail_times times them.
transaction_spans() {  # stamped output
  awk -v start="${STARTUP_MS:-0}" '
    { ms = substr($1, 2) + 0; text = substr($0, length($1) + 2) }
    text ~ /^#start / { base = substr(text, 8) + 0; next }
    text ~ /^#/ { next }
    text ~ /^Error, / || (text ~ /^Success, Zelkor / && text != "Success, Zelkor found.") {
      printf "%d %d\n", base + start, base + ms; start = ms }' "$1"
}

# Network ports stopped as a service manager stops them, with SIGTERM: each
# gone within a second (1.0 s) with exit status 0; a sanitizer's report or a
# crash is another status.
stop_ports() {  # PID...
  t=$(now_cs) ok=0
  kill "$@"
  for p; do
    while running $p && [ $(( $(now_cs) - t )) -le 100 ]; do usleep 20000; done
    if running $p; then
      echo "expected: the port (process $p) gone within 1.0 s of SIGTERM"
      kill -9 $p; ok=1
    fi
    wait $p; s=$?
    [ $s = 0 ] || { echo "expected: the port (process $p) to end with exit status 0 (was $s)"; ok=1; }
  done
  return $ok
}
# Running, not a child that has ended and waits to be reaped.
running() { [ -r /proc/$1/stat ] && [ "$(cut -d' ' -f3 /proc/$1/stat)" != Z ]; }

# The same for the network port's exchanges: each an error reply
# ("RPRT -N") is a failure, timed from the request to the reply.
port_fail_times() {  # zelkor-stamp --port outputs
  awk -v name="$name" '$(NF - 1) == "RPRT" && $NF ~ /^-/ { printf "%d %s\n", substr($2, 2) - substr($1, 2), name }' \
    "$@" | tee -a $W/fails >>$FAILS
}
# Every reply of the port, a success too, within 2.0 s of its request as
# the client saw them on its socket.
port_replies_in_time() {  # zelkor-stamp --port outputs
  slowest=$(awk '{ d = substr($2, 2) - substr($1, 2); if (d > most) most = d } END { print most + 0 }' "$@")
  need "every reply of the port within 2000 ms of its request (slowest: $slowest ms)" [ "$slowest" -le 2000 ]
}
# The replies in a zelkor-stamp --port output, on one line.
replies() { sed 's/.*=> //' "$1" | tr '\n' ' '; }

# A stamped run's plain output in $2, its exit status in $3, its milliseconds in $4.
unstamp() {  # stamped output, out, rc, ms
  sed -n 's/^@[0-9]* //p' "$1" | grep -v '^#' >"$2"
  end=$(grep '^@[0-9]* #' "$1" | tail -n1)
  case $end in
    *'#exit '*) echo "${end##* }" >"$3" ;;
    *'#signal '*) echo "crashed: signal ${end##* }" >"$3" ;;
    *'#hang'*) echo "hung, killed" >"$3" ;;
    *) echo "no end" >"$3" ;;
  esac
  [ -z "$4" ] || { ms=${end%% *}; echo "${ms#@}" >"$4"; }
}

# zelkor-ctl (as root, or as the user in $AS) under zelkor-stamp, with a
# bound on its run time: a hang or a crash shows as the exit status.
# Output, trace, exit status and elapsed centiseconds land in $W. The device
# log starts afresh, so it holds this run's reports only.
ctl() {
  for l in $W/dev.log $W/b.log; do [ -f $l ] && : >$l; done
  if [ -n "$AS" ]; then
    su "$AS" -c "zelkor-stamp --limit 30 -- zelkor-ctl --trace $*" >$W/stamped 2>$W/trace
  else
    zelkor-stamp --limit 30 -- zelkor-ctl --trace "$@" >$W/stamped 2>$W/trace
  fi
  unstamp $W/stamped $W/out $W/rc $W/ms
  echo $(( $(cat $W/ms) / 10 )) >$W/cs
  fail_times $W/stamped
}

need() {  # what is expected, then the test command
  what=$1; shift
  "$@" && return 0
  echo "expected: $what"
  return 1
}
rc_is() { need "exit status $1 (was $(cat $W/rc))" [ "$(cat $W/rc)" = "$1" ]; }
has() { need "output line '$1'" grep -qxF "$1" $W/out; }
count_is() { need "$2 times '$1' (was $(grep -cxF "$1" $W/out))" [ "$(grep -cxF "$1" $W/out)" = "$2" ]; }
# Lines that start with $1.
starting_is() { need "$2 lines starting '$1' (was $(grep -c "^$1" $W/out))" [ "$(grep -c "^$1" $W/out)" = "$2" ]; }
# Only against hangs: the guest is emulated on a shared machine.
took_under() { need "done within $1 cs (took $(cat $W/cs))" [ "$(cat $W/cs)" -lt "$1" ]; }

# What the receiver model holds (key=value, as in its state file).
holds() {
  for kv; do
    need "the receiver to hold $kv (it holds $(grep "^${kv%%=*}=" $STATE))" grep -qx "$kv" $STATE || return 1
  done
}

# The receiver's state before a run, and that it did not change.
keep_state() { cp $STATE $STATE.before; }
unchanged() {
  cmp -s $STATE.before $STATE && return 0
  echo "expected the receiver's state unchanged; it changed:"
  diff $STATE.before $STATE | grep '^[-+][a-z]'
  return 1
}

# The reports the receiver got in this run, in order and exactly: each
# argument is a report's first bytes (command code, payload), the rest of
# its 64 bytes zero.
received_exactly() {
  grep '^> ' $DEVLOG | cut -c3- >$W/got
  : >$W/want
  for head; do
    line=$head n=$(echo "$head" | wc -w)
    while [ "$n" -lt 64 ]; do line="$line 00"; n=$((n + 1)); done
    echo "$line" >>$W/want
  done
  cmp -s $W/got $W/want && return 0
  echo "expected the receiver to get exactly (trailing zeros left out):"
  sed 's/\( 00\)*$//; s/^/  /' $W/want
  echo "it got:"
  sed 's/\( 00\)*$//; s/^/  /' $W/got
  return 1
}
STATUS_READS="99 a2 a6 96 9a 9d 66"  # the status block's reads, in order

# The failures of this scenario's runs, each within 2.0 s of its start.
failures_in_time() {
  worst=$(sort -n $W/fails | tail -n1 | cut -d' ' -f1)
  need "every failure within 2000 ms of its transaction's start (worst: ${worst:-none} ms)" \
    [ "${worst:-0}" -le 2000 ]
}

# The trace's bytes are the bytes on the wire: what the host sent (less its
# report ID 0) is what the device got, and what the device sent is what the
# host read (behind the report ID 0 the backend puts back).
wire_matches() {
  grep '^> ' $W/trace | cut -c6- >$W/t_out
  grep '^< ' $W/trace | cut -c6- >$W/t_in
  grep '^> ' $DEVLOG | cut -c3- >$W/d_out
  grep '^< ' $DEVLOG | cut -c3- >$W/d_in
  need "reports in the trace" [ -s $W/t_out ] &&
  need "every trace line to carry report ID 0" \
    [ "$(grep -c '^[<>] 00 ' $W/trace)" = "$(grep -c '^[<>] ' $W/trace)" ] &&
  need "the device to get the bytes the trace sent" cmp -s $W/t_out $W/d_out &&
  need "the trace to read the bytes the device sent" cmp -s $W/t_in $W/d_in
}

# Holds the status block in $W/out (or $2) against what the receiver really
# holds ($STATE): every value shown must be the receiver's, and a value
# shown as unknown needs exit status 1. With "all", every value must be
# shown and the exit status be 0; with "known", every value shown.
values_true() {
  awk -v state=$STATE -v rc="$(cat $W/rc)" -v all="${1:-}" '
    BEGIN { while ((getline line < state) > 0) { i = index(line, "="); truth[substr(line, 1, i - 1)] = substr(line, i + 1) } }
    function seen(key, value) {
      lines++
      if (value == "") { unknown++; print "shown as unknown: " key }
      else if (value != truth[key]) { wrong++; print "wrong " key ": shown " value ", the receiver holds " truth[key] }
    }
    # The bands and widths by code, as the panel and the manual name them:
    # a code shown under the label of another is a wrong value too.
    BEGIN {
      split("150kHz-4MHz 4MHz-8MHz 8MHz-16MHz 16MHz-32MHz 32MHz-75MHz 75MHz-125MHz 125MHz-250MHz " \
            "144MHz-146MHz 420MHz-875MHz 430MHz-440MHz 875MHz-1900MHz", label_rf_filter, " ")
      split("200kHz 300kHz 600kHz 1536kHz 5MHz 6MHz 7MHz 8MHz", label_if_filter, " ")
      rf_count = 11; if_count = 8
    }
    function code() { return $NF ~ /^\([0-9]+\)$/ ? substr($NF, 2, length($NF) - 2) : "" }
    # The code in parentheses, its label checked against it: "unknown" only
    # for a code outside the table.
    function filter(key, count, c, shown, want) {
      c = code()
      if (c == "") return ""
      shown = $0; sub(/^[^:]*: */, "", shown); sub(/ \([0-9]+\)$/, "", shown)
      want = c + 0 < count ? (key == "rf_filter" ? label_rf_filter[c + 1] : label_if_filter[c + 1]) : "unknown"
      if (shown != want) { wrong++; print "wrong " key " label: shown " shown " for code " c ", not " want }
      return c
    }
    # "145000000 Hz (145000.000 kHz)": the kilohertz must be the hertz.
    function hertz(khz) {
      if ($2 !~ /^[0-9]+$/ || $3 != "Hz") return ""
      khz = sprintf("(%d.%03d", int($2 / 1000), $2 % 1000)
      if ($4 != khz || $5 != "kHz)") { wrong++; print "wrong kHz: shown " $4 " " $5 " for " $2 " Hz" }
      return $2
    }
    function flag(word) { return word == "on" ? 1 : word == "off" ? 0 : "" }
    /^Frequency:/ { seen("frequency", hertz()) }
    /^RF filter:/ { seen("rf_filter", filter("rf_filter", rf_count)) }
    /^IF filter:/ { seen("if_filter", filter("if_filter", if_count)) }
    /^Bias-T:/ { seen("bias_t", NF == 2 ? flag($2) : "") }
    /^LNA:/ { seen("lna", NF == 2 ? flag($2) : "") }
    /^Mixer gain:/ { seen("mixer_gain", NF == 3 ? flag($3) : "") }
    /^IF gain:/ { seen("if_gain", NF == 3 && $3 ~ /^[0-9]+$/ ? $3 : "") }
    END {
      if (lines != 7) { print "expected: a status block of 7 lines (saw " lines + 0 ")"; exit 1 }
      if (wrong) exit 1
      if (unknown && rc == 0) { print "expected: exit status 1 when a value is unknown"; exit 1 }
      if (all == "all" && (unknown || rc != 0)) { print "expected: every value shown, exit status 0 (was " rc ")"; exit 1 }
      if (all == "known" && unknown) { print "expected: every value shown"; exit 1 }
    }' "${2:-$W/out}"
}

# Keeps of the output only the last status block: values_true judges one.
last_status_only() {
  awk '/^Frequency:/ { n = 0 } { block[n++] = $0 } END { for (i = 0; i < n; i++) print block[i] }' \
    $W/out >$W/out.last && mv $W/out.last $W/out
}

scenario() {  # name, then the function that checks it
  name=$1; shift
  mkdir -p $W
  : >$W/fails
  t=$(now_cs)
  if "$@" >$W/why 2>&1; then
    t=$(( $(now_cs) - t ))
    PASS=$((PASS + 1)); log "PASS $name ($((t / 100)).$((t % 100 / 10)) s)"
  else
    t=$(( $(now_cs) - t ))
    FAIL=$((FAIL + 1)); log "FAIL $name ($((t / 100)).$((t % 100 / 10)) s)"
    sed 's/^/    /' $W/why
    [ -f $W/out ] && { echo "    --- zelkor-ctl output:"; sed 's/^/    /' $W/out | head -40; }
    [ -f $W/trace ] && { echo "    --- trace:"; sed 's/^/    /' $W/trace | head -6; }
  fi
  [ -s $W/figure ] && { while read -r line; do log "$line"; done <$W/figure; }
  rm -f $W/out $W/trace $W/rc $W/cs $W/ms $W/stamped $W/figure
}

# --- the scenarios ---------------------------------------------------------

# Absent, then plugged in: found at once.
absent() {
  ctl status
  rc_is 1 &&
  count_is "HIDOpen of Vid_04d8&Pid_fb31 returns 0" 7 &&
  count_is "Error, Zelkor not found: is Zelkor correctly installed?" 7 &&
  need "no reports sent" [ ! -s $W/trace ] &&
  values_true || return 1
  start_gadget || return 1
  ctl status
  rc_is 0 && values_true all
}

found_status() {
  n=$(receiver_node)
  usb=$(readlink -f /sys/class/hidraw/$n/device/../..)
  need "a USB parent with the gadget's IDs" [ "$(cat $usb/idVendor):$(cat $usb/idProduct)" = "04d8:fb31" ] &&
  need "bcdDevice 0213" [ "$(cat $usb/bcdDevice)" = "0213" ] &&
  need "the manufacturer string" [ "$(cat $usb/manufacturer)" = "Zelkor" ] &&
  # The kernel writes the IDs in upper case; the pattern is mixed case.
  need "an upper-case HID_ID" grep -qx "HID_ID=0003:000004D8:0000FB31" /sys/class/hidraw/$n/device/uevent || return 1
  ctl status
  rc_is 0 &&
  count_is "HIDOpen of Vid_04d8&Pid_fb31 returns 1" 7 &&
  count_is "HIDReadCommand returns 1" 7 &&
  has "Frequency:  100000000 Hz (100000.000 kHz)" &&
  has "LNA:        on" && has "IF gain:    0" &&
  received_exactly $STATUS_READS &&
  values_true all && wire_matches
}

tune() {
  ctl tune 145000 status
  rc_is 0 &&
  has "HIDSetFreq of 145000 returns 1" && has "Success, Zelkor frequency set." &&
  has "Frequency:  145000000 Hz (145000.000 kHz)" &&
  received_exactly "65 40 86 a4 08" $STATUS_READS &&
  holds frequency=145000000 && values_true all && wire_matches || return 1
  # The ends of the range, as the hertz bytes show them.
  ctl tune 100 tune 2500000
  rc_is 0 && received_exactly "65 a0 86 01 00" "65 00 f9 02 95" && holds frequency=2500000000
}

# Each command with a value of its own, so that swapped codes or values
# show: the receiver's bytes and state, then the status block.
switches() {
  ctl bias-t on lna off mixer-gain on if-gain 37 if-filter 5 status
  rc_is 0 && count_is "Success, Zelkor write register." 5 &&
  received_exactly "7e 01" "6e 00" "72 01" "75 25 00" "7a 05" $STATUS_READS &&
  holds bias_t=1 lna=0 mixer_gain=1 if_gain=37 if_filter=5 &&
  has "Bias-T:     on" && has "LNA:        off" && has "Mixer gain: on" && has "IF gain:    37" &&
  grep -q '^IF filter: .*(5)$' $W/out && values_true all && wire_matches || return 1
  ctl bias-t off lna on mixer-gain off if-gain 59 if-filter 2 status
  rc_is 0 && received_exactly "7e 00" "6e 01" "72 00" "75 3b 00" "7a 02" $STATUS_READS &&
  holds bias_t=0 lna=1 mixer_gain=0 if_gain=59 if_filter=2 &&
  has "Bias-T:     off" && has "LNA:        on" && has "Mixer gain: off" && has "IF gain:    59" &&
  values_true all && wire_matches || return 1
  ctl bias-t on if-filter 7 if-gain 1 lna off defaults status
  rc_is 0 && count_is "Success, Zelkor write register." 9 &&
  received_exactly "7e 01" "7a 07" "75 01 00" "6e 00" "7a 00" "7e 00" "6e 01" "72 01" "75 00 00" $STATUS_READS &&
  holds bias_t=0 lna=1 mixer_gain=1 if_gain=0 if_filter=0 && values_true all
}

# The receiver restarts into its bootloader, leaves the bus and comes back
# with its power-on values.
bootloader() {
  ctl tune 7100 bootloader
  rc_is 0 && has "HIDReset returns 1" && has "Success, Zelkor reset to bootloader." &&
  received_exactly "65 60 56 6c 00" "ff" || return 1
  wait_for "grep -q '^# back from the bootloader' $W/dev.log" 100 && wait_for receiver_node 50 || return 1
  ctl status
  rc_is 0 && holds frequency=100000000 && values_true all
}

# Every failure scenario first shows the receiver working, so that a
# product that fails everything cannot pass it.
working() {
  faults || return 1
  ctl status
  need "the receiver working before the fault" [ "$(cat $W/rc)" = 0 ] && values_true all
}

silent() {
  working && faults --silent || return 1
  keep_state
  ctl if-gain 3
  rc_is 1 && has "HIDWriteCommand returns 0" && has "Error, Zelkor register NOT written." &&
  received_exactly "75 03 00" && unchanged &&
  need "at least the 1 s timeout (took $(cat $W/cs) cs)" [ "$(cat $W/cs)" -ge 90 ] && took_under 1000
}

fixed_status() {
  working && faults --status 2 || return 1
  keep_state
  ctl lna on
  rc_is 1 && has "HIDWriteCommand returns 2" && has "Error, Zelkor register NOT written." &&
  received_exactly "6e 01" && unchanged && wire_matches
}

other_device() {
  need "the other device listed first" [ "$(hidraw_of 1234)" = hidraw0 ] &&
  need "the receiver after it" [ "$(receiver_node)" = hidraw1 ] || return 1
  ctl status
  rc_is 0 && count_is "HIDReadCommand returns 1" 7 && wire_matches && values_true all &&
  need "nothing sent to the other device" [ -z "$(grep '^>' $W/other.log)" ]
}

unplug() {
  exec 3</dev/$(receiver_node)  # an old descriptor kept open over the unplug
  ctl status
  rc_is 1 &&
  need "the first read to succeed" [ "$(grep -m1 '^HIDReadCommand' $W/out)" = "HIDReadCommand returns 1" ] &&
  need "the second exchange to fail" [ "$(grep '^HIDReadCommand' $W/out | sed -n 2p)" = "HIDReadCommand returns 0" ] &&
  count_is "Error, Zelkor not found: is Zelkor correctly installed?" 5 &&
  has "IF filter:  unknown" &&
  need "the device to be gone" grep -q '^# unplugged after 2 reports' $W/dev.log &&
  need "the value read before the unplug shown true" \
    grep -q "^RF filter: .*($(sed -n 's/^rf_filter=//p' $W/state))\$" $W/out &&
  took_under 400 || return 1
  # It still holds the reports queued before the unplug, then EIO.
  dd bs=64 count=100 <&3 >/dev/null 2>$W/dd
  need "the old descriptor to read EIO" grep -qi 'i/o error\|input/output error' $W/dd
}

replug() {
  wait_for receiver_node 100 || return 1
  need "the replugged receiver on hidraw1" [ "$(receiver_node)" = hidraw1 ] &&
  need "hidraw0 gone" [ ! -e /sys/class/hidraw/hidraw0 ] || return 1
  exec 3<&-
  ctl status
  rc_is 0 && count_is "HIDReadCommand returns 1" 7 && values_true all
}

non_root() {
  node=/dev/$(receiver_node)
  need "a root-only node" [ "$(stat -c %a $node)" = 600 ] || return 1
  su radio -c "cat $node" 2>$W/cat
  need "EACCES for the user" grep -q 'Permission denied' $W/cat || return 1
  AS=radio; ctl status; AS=
  rc_is 1 && count_is "Error, Zelkor not found: is Zelkor correctly installed?" 7 &&
  need "standard error to name the cause" grep -q 'Permission denied' $W/trace &&
  need "standard error to say how to grant access" grep -qi 'udev' $W/trace &&
  need "nothing sent" [ -z "$(grep '^> ' $W/dev.log)" ] || return 1
  chgrp radio $node && chmod 0660 $node
  AS=radio; ctl tune 433920 status; AS=
  rc_is 0 && has "Frequency:  433920000 Hz (433920.000 kHz)" && holds frequency=433920000 &&
  values_true all && wire_matches
}

uhid_path() {
  n=$(receiver_node)
  need "a uhid device with no USB parent" \
    sh -c "readlink -f /sys/class/hidraw/$n/device | grep -q /virtual/misc/uhid/" &&
  need "no bcdDevice above it" sh -c "! find /sys/devices/virtual/misc/uhid -name bcdDevice | grep -q ." || return 1
  ctl tune 145000 if-gain 12 status
  rc_is 0 && received_exactly "65 40 86 a4 08" "75 0c 00" $STATUS_READS &&
  holds frequency=145000000 if_gain=12 && values_true all && wire_matches
}

# The gadget answers the write it takes next (SIGUSR1) 1.2 s late, past the
# 1 s a transaction waits; the next command follows at once, in the same
# process (kept going past the failure) and in a new one. The late write
# fails, although the receiver carried it out; everything answered in time
# succeeds.
late_reply() {
  kill -USR1 $GADGET
  ctl --keep-going if-gain 7 status
  rc_is 1 && count_is "Error, Zelkor register NOT written." 1 && starting_is "Error, " 1 &&
  count_is "HIDReadCommand returns 1" 7 && took_under 1000 &&
  need "the late reply sent" grep -q '^# reply held back' $W/dev.log &&
  received_exactly "75 07 00" $STATUS_READS && holds if_gain=7 && values_true known || return 1
  kill -USR1 $GADGET
  ctl if-gain 9
  rc_is 1 && has "Error, Zelkor register NOT written." && took_under 1000 && holds if_gain=9 || return 1
  ctl status
  rc_is 0 && values_true all
}

# Reports the device sends besides its replies (the gadget's own faults).
# Every reply comes in time, so every transaction must succeed. Every
# command-line run is a fresh process that knows nothing of the receiver, so
# every status is judged, the first of each process included.
reports_besides_replies() {  # how many at least, frequency in kHz, IF gain, LNA
  ctl lna $4 if-gain $3 tune $2 status
  need "at least $1 reports besides the replies (saw $(grep -c '^~ ' $W/dev.log))" \
    [ "$(grep -c '^~ ' $W/dev.log)" -ge "$1" ] &&
  rc_is 0 && holds frequency=$(($2 * 1000)) if_gain=$3 && values_true all || return 1
  for run in 1 2 3; do
    ctl status
    rc_is 0 && values_true all || return 1
  done
}

# A tune's reply comes 1.5 s late, past the late-reply window: the tune
# fails, and the next program, started at once, must not take that reply
# for one of its own.
late_then_another_program() {
  faults --late-ms 1500 || return 1
  for khz in 433920 145000 7100; do
    kill -USR1 $GADGET
    ctl tune $khz
    rc_is 1 && has "Error, Zelkor frequency NOT set." || return 1
    ctl status
    rc_is 0 && values_true all || return 1
  done
  faults
}

# Ctrl+C on a program whose reply is late: it finishes the transaction
# under way (its late-reply window) before it ends, so the next program,
# started at once, gets its own replies.
interrupted_then_another_program() {
  for gain in 5 6 7; do
    kill -USR1 $GADGET
    zelkor-ctl if-gain $gain status >$W/first 2>&1 &
    first=$!
    usleep 300000
    kill -INT $first
    wait $first
    echo $? >$W/rc.first
    need "the interrupted program to end as SIGINT ends it (status $(cat $W/rc.first))" grep -qx 130 $W/rc.first &&
    need "nothing printed after the interrupt" sh -c "! grep -q '^Frequency:' $W/first" || return 1
    ctl status
    rc_is 0 && values_true all || return 1
  done
}

# Noise in the byte where this receiver echoes the command: the protocol
# leaves that byte open, so nothing may depend on it.
echo_noise() {
  ctl bias-t on if-filter 3 tune 7100 status
  rc_is 0 && holds bias_t=1 if_filter=3 frequency=7100000 && values_true all
}

# The device refuses a write (SIGUSR2: status 0, nothing changed) and sends
# a success report for it right after.
refused() {
  ctl lna on
  rc_is 0 && holds lna=1 || return 1
  kill -USR2 $GADGET
  ctl lna off
  rc_is 1 && has "Error, Zelkor register NOT written." && holds lna=1 &&
  need "a success report after the refusal" grep -q '^~ 6e 01 ' $W/dev.log || return 1
  ctl status
  values_true all
}

# The USB stack refuses the write itself (usbhid sends it as a control
# request, which the gadget stalls) while unsolicited reports keep coming:
# the write must fail at once, and no report may stand in for its reply.
write_refused() {
  ctl status
  rc_is 0 && values_true all || return 1
  stop_gadget
  # Output reports by control request, for this receiver only.
  rmmod usbhid && insmod /lib/modules/usbhid.ko quirks=0x04d8:0xfb31:0x00040000 || return 1
  start_gadget --unsolicited-ms 30 || return 1
  keep_state
  ctl lna off
  rc_is 1 && has "Error, Zelkor register NOT written." &&
  need "nothing to reach the device" [ -z "$(grep '^> ' $W/dev.log)" ] &&
  unchanged &&
  need "the trace to show the failed write" grep -qi 'write failed' $W/trace || return 1
  stop_gadget
  rmmod usbhid && insmod /lib/modules/usbhid.ko || return 1
  start_gadget || return 1
  ctl lna off status
  rc_is 0 && holds lna=0 && values_true all
}

# Two processes on one receiver for a few seconds, each running zelkor-ctl
# over and over; the device's values do not change, and it answers at once,
# so every run must succeed and show them. A hang or crash shows as its
# exit status.
two_processes() {
  ctl tune 145000 if-filter 5 bias-t on lna off mixer-gain on if-gain 23
  rc_is 0 || return 1
  for p in a b; do
    (
      args=status
      [ $p = b ] && args="if-gain 23 status"
      end=$(( $(now_cs) + 400 ))
      n=0
      while [ "$(now_cs)" -lt "$end" ]; do
        n=$((n + 1))
        zelkor-stamp --limit 10 -- zelkor-ctl $args >$W/run.$p.$n 2>/dev/null
      done
    ) &
    eval pid_$p=$!
  done
  wait $pid_a $pid_b
  runs=0 wrong=0 failed=0
  for f in $W/run.?.*[0-9]; do
    runs=$((runs + 1))
    unstamp $f $W/out $W/rc
    fail_times $f
    [ "$(cat $W/rc)" = 0 ] || { failed=$((failed + 1)); echo "$(basename $f): exit status $(cat $W/rc)"; }
    values_true all >$W/check || { wrong=$((wrong + 1)); sed "s|^|$(basename $f): |" $W/check; }
  done
  runs_a=$(ls $W/run.a.* | wc -l) runs_b=$(ls $W/run.b.* | wc -l)
  rm -f $W/run.* $W/check
  echo "two processes: $runs runs of zelkor-ctl ($runs_a and $runs_b), $wrong not all true, $failed failed" >$W/figure
  need "at least 3 runs from each process" [ "$runs_a" -ge 3 ] && [ "$runs_b" -ge 3 ] &&
  need "every run to succeed (failed: $failed)" [ "$failed" = 0 ] &&
  need "every run to show the true values (not: $wrong)" [ "$wrong" = 0 ]
}

# --- the device link's promises on a receiver that misbehaves -------------

# A receiver that echoes the command code in byte 1 on reads only, and puts
# 0 there on writes: every reply is in time, so every tune must succeed.
echo_on_reads_only() {
  kinds="7000 7100 14200 21300 28400 50100 70200 144500 433920 1296000"
  args=
  for k in $kinds; do args="$args tune $k status"; done
  ctl $args
  tuned=$(grep -c '^Success, Zelkor frequency set\.$' $W/out)
  echo "echo on reads only: $tuned of 10 tunes reported as set" >$W/figure
  shown=$(sed -n 's/^Frequency:  \([0-9]*\) Hz.*/\1/p' $W/out | tr '\n' ' ')
  want=
  for k in $kinds; do want="$want$((k * 1000)) "; done
  need "all 10 tunes reported as set (were $tuned)" [ "$tuned" = 10 ] &&
  need "each status to show the frequency just tuned ($want; shown: $shown)" [ "$shown" = "$want" ] &&
  count_is "HIDReadCommand returns 1" 70 && rc_is 0 && holds frequency=1296000000 &&
  last_status_only && values_true all
}

# Two programs on a receiver that never answers, the second started 0.3 s
# after the first: each fails every transaction, each within 2.0 s of that
# transaction's own start, and neither hangs.
two_on_silent() {
  working && faults --silent || return 1
  zelkor-stamp --limit 60 -- zelkor-ctl status >$W/one 2>/dev/null &
  one=$!
  usleep 300000
  zelkor-stamp --limit 60 -- zelkor-ctl status >$W/two 2>/dev/null
  wait $one
  ok=0
  for r in one two; do
    unstamp $W/$r $W/out $W/rc $W/ms
    fail_times $W/$r
    echo "program $r: $(grep -c ' Error, ' $W/$r) failures in $(cat $W/ms) ms, exit status $(cat $W/rc)"
    rc_is 1 && values_true && starting_is "Error, " 7 || ok=1
  done
  worst=$(sort -n $W/fails | tail -n1 | cut -d' ' -f1)
  echo "two programs on a silent receiver: worst failure ${worst:-none} ms after its transaction began" >$W/figure
  [ $ok = 0 ] && failures_in_time
}

# The receiver stops reading its output reports for 8 s. f_hid still takes
# the first few reports on its own, so four plain reads fill those first;
# after them, the host's transfers get NAKs, and usbhid holds write() for up
# to 5 s. The caller's failure must come within 2.0 s, and the process end
# within that 5 s plus 1 s. A second program, started 0.5 s later, is timed
# in open() and in its own transaction.
stuck_write() {
  ctl lna on
  rc_is 0 && holds lna=1 || return 1
  node=/dev/$(receiver_node)
  faults --stall-ms 8000 || return 1
  t0=$(now_cs)
  { printf '\000\226'; head -c 63 /dev/zero; } >$W/filler  # read LNA; one write each
  for i in 1 2 3 4; do dd if=$W/filler of=$node bs=65 count=1 2>/dev/null; done
  fill=$(( $(now_cs) - t0 ))
  (
    usleep 500000
    zelkor-stamp --open $node >$W/open2
    zelkor-stamp --limit 30 -- zelkor-ctl --trace lna on >$W/second 2>$W/second.trace
  ) &
  second=$!
  zelkor-stamp --limit 30 -- zelkor-ctl --trace lna off >$W/stamped 2>$W/trace
  unstamp $W/stamped $W/out $W/rc $W/ms
  fail_times $W/stamped
  wait $second
  cp $W/out $W/first.out
  unstamp $W/second $W/out2 $W/rc2 $W/ms2
  fail_times $W/second "$name (second program)"
  first_fail=$(grep -m1 ' Error, ' $W/stamped | cut -d' ' -f1 | tr -d @)
  {
    echo "stuck write: 4 filler reports took $((fill * 10)) ms; the held write failed after ${first_fail:-never} ms, output closed after $(sed -n 's/^@\([0-9]*\) #eof$/\1/p' $W/stamped) ms, exit after $(cat $W/ms) ms (status $(cat $W/rc))"
    echo "stuck write: a second program 0.5 s in: open() took $(sed 's/^@\([0-9]*\) open \(.*\)/\1 ms (\2)/' $W/open2), its transaction: $(grep ' Error, \| Success, Zelkor write' $W/second | head -n1 | sed 's/^@\([0-9]*\) /after \1 ms: /'), exit after $(cat $W/ms2) ms (status $(cat $W/rc2))"
  } >$W/figure
  wait_for "grep -q '^# reading output reports again' $W/dev.log" 150
  echo "--- second program:"; cat $W/out2
  rc_is 1 && has "Error, Zelkor register NOT written." &&
  need "the held write never to reach the receiver" sh -c "! grep -q '^> 6e 00' $W/dev.log" &&
  holds lna=1 &&
  need "the process to end within the kernel's 5 s plus 1 s (took $(cat $W/ms) ms)" [ "$(cat $W/ms)" -le 6000 ] &&
  eof=$(sed -n 's/^@\([0-9]*\) #eof$/\1/p' $W/stamped) &&
  need "its output closed within 2.0 s of its transaction's start, so that \$(...) returns (after ${eof:-never} ms, $STARTUP_MS of them starting)" \
    [ -n "$eof" ] && [ $((eof - ${STARTUP_MS:-0})) -le 2000 ] &&
  need "the second program to end with status 0 or 1 (was $(cat $W/rc2))" grep -qx '[01]' $W/rc2 &&
  failures_in_time || return 1
  # Reading again: the receiver works as before.
  ctl status
  rc_is 0 && values_true all
}

# One long-lived process, the network port, on a receiver whose byte-1
# habit changes across its bootloader restart (the code on every reply
# before, 0 after): every F and f is answered in time, so every reply must
# be a success with the receiver's true frequency.
port_across_restart() {
  zelkor-ctl --trace serve --port 4532 >$W/serve.out 2>$W/serve.trace &
  serve=$!
  zelkor-stamp --port 4532 --limit 20 "F 145000000" "f" "F 433920000" "f" >$W/port1
  cat $W/port1
  : >$W/dev.log
  ctl bootloader
  rc_is 0 && received_exactly "ff" || { stop_ports $serve; return 1; }
  wait_for "grep -q '^# back from the bootloader, byte 1: none' $W/dev.log" 100 && wait_for receiver_node 50
  : >$W/dev.log
  zelkor-stamp --port 4532 --limit 20 "F 7100000" "f" "F 14200000" "f" >$W/port2
  cat $W/port2
  stop_ports $serve || return 1
  port_fail_times $W/port1 $W/port2
  bad=$(grep -c '=> RPRT -' $W/port2)
  echo "port across a bootloader restart: $bad of 2 F after the restart answered with an error" >$W/figure
  need "the replies before the restart: RPRT 0 145000000 RPRT 0 433920000 (were $(replies $W/port1))" \
    [ "$(replies $W/port1)" = "RPRT 0 145000000 RPRT 0 433920000 " ] &&
  need "the replies after it: RPRT 0 7100000 RPRT 0 14200000 (were $(replies $W/port2))" \
    [ "$(replies $W/port2)" = "RPRT 0 7100000 RPRT 0 14200000 " ] &&
  received_exactly "65 60 56 6c 00" "66" "65 c0 ac d8 00" "66" && holds frequency=14200000 &&
  port_replies_in_time $W/port1 $W/port2 && failures_in_time
}

# --- two receivers, each in a socket of its own ----------------------------
# Receiver a plays on the first dummy controller with the files of the one
# receiver before ($W/dev.log, $W/state), b on the second with its own
# ($W/b.log, $W/b.state); each has a serial number of its own. The checks
# above judge whichever on_a or on_b picked.

on_a() { STATE=$W/state DEVLOG=$W/dev.log; }
on_b() { STATE=$W/b.state DEVLOG=$W/b.log; }

# The node and USB location of the receiver with USB serial number $1, as
# sysfs shows them: "/dev/hidrawN LOCATION".
receiver_with_serial() {
  for n in /sys/class/hidraw/hidraw*; do
    usb=$(readlink -f $n/device/../..)
    [ "$(cat $usb/serial 2>/dev/null)" = "$1" ] && { echo "/dev/${n##*/} ${usb##*/}"; return 0; }
  done
  return 1
}

start_receiver() {  # a or b, then its fault options
  if [ "$1" = a ]; then
    shift
    : >$W/dev.log; : >$W/faults
    zelkor-gadget --name zelkor_a --udc dummy_udc.0 --serial ZKA0001 --log $W/dev.log --state $W/state \
      --faults $W/faults --lifetime 300 "$@" &
    GADGET=$!
    wait_for "receiver_with_serial ZKA0001" 100 || return 1
    set -- $(receiver_with_serial ZKA0001)
    NODE_A=$1 LOC_A=$2
    wait_for "[ -c $NODE_A ]" 50
  else
    shift
    : >$W/b.log; : >$W/b.faults
    zelkor-gadget --name zelkor_b --udc dummy_udc.1 --serial ZKB0002 --log $W/b.log --state $W/b.state \
      --faults $W/b.faults --lifetime 300 "$@" &
    GADGET_B=$!
    wait_for "receiver_with_serial ZKB0002" 100 || return 1
    set -- $(receiver_with_serial ZKB0002)
    NODE_B=$1 LOC_B=$2
    wait_for "[ -c $NODE_B ]" 50
  fi
}
stop_receiver() {  # a or b
  if [ "$1" = a ]; then
    [ -n "$GADGET" ] && { kill "$GADGET"; wait "$GADGET"; }
    GADGET=
    wait_for "! receiver_with_serial ZKA0001" 50
  else
    [ -n "$GADGET_B" ] && { kill "$GADGET_B"; wait "$GADGET_B"; }
    GADGET_B=
    wait_for "! receiver_with_serial ZKB0002" 50
  fi
}
faults_b() { faults_of "$GADGET_B" $W/b.faults $W/b.log "$@"; }
nothing_reached() {  # a or b
  log=$W/dev.log
  [ "$1" = b ] && log=$W/b.log
  need "nothing sent to receiver $1 (it got $(grep -c '^> ' $log) reports)" [ -z "$(grep '^> ' $log)" ]
}
# The longest of a stamped run's transactions: each ends with its last log
# line, and the next begins there.
longest_transaction() {  # stamped output
  awk -v start="${STARTUP_MS:-0}" '{ ms = substr($1, 2) + 0; text = substr($0, length($1) + 2) }
    text ~ /^Error, / || (text ~ /^Success, Zelkor / && text != "Success, Zelkor found.") {
      if (ms - start > most) most = ms - start; start = ms }
    END { print most + 0 }' "$1"
}

# Both listed, each with its node, its location and its serial number, as
# sysfs shows them; each receiver on the controller its gadget was bound to.
two_listed() {
  need "two sockets ($LOC_A, $LOC_B)" [ -n "$LOC_A" ] && [ -n "$LOC_B" ] && [ "$LOC_A" != "$LOC_B" ] &&
  need "receiver a under the first dummy controller" \
    sh -c "readlink -f /sys/class/hidraw/${NODE_A#/dev/}/device | grep -q /dummy_hcd.0/" &&
  need "receiver b under the second" sh -c "readlink -f /sys/class/hidraw/${NODE_B#/dev/}/device | grep -q /dummy_hcd.1/" ||
    return 1
  ctl list
  printf '%s\n' "$NODE_A $LOC_A ZKA0001" "$NODE_B $LOC_B ZKB0002" | sort >$W/want
  rc_is 0 && need "a line for each: $(cat $W/want | tr '\n' ';') (was $(cat $W/out | tr '\n' ';'))" \
    sh -c "sort $W/out | cmp -s - $W/want" &&
  need "no report sent" sh -c "! grep -q '^[<>] ' $W/trace" || return 1
  ctl --device ZKB0002 list
  rc_is 0 && need "b's line alone" [ "$(cat $W/out)" = "$NODE_B $LOC_B ZKB0002" ]
}

# Each command named by location, serial or node reaches its receiver only,
# judged by each receiver's own log and state; a correction goes out as its
# hertz; a name that matches neither reaches neither.
two_apart() {
  on_b; keep_state; on_a
  ctl --device $LOC_A tune 7100 if-gain 21 status
  rc_is 0 && received_exactly "65 60 56 6c 00" "75 15 00" $STATUS_READS && holds frequency=7100000 if_gain=21 &&
  values_true all && wire_matches && nothing_reached b && { on_b; unchanged; } || { on_a; return 1; }
  on_a; keep_state; on_b
  ctl --device ZKB0002 lna off mixer-gain off status
  rc_is 0 && received_exactly "6e 00" "72 00" $STATUS_READS && holds lna=0 mixer_gain=0 &&
  values_true all && wire_matches && nothing_reached a && { on_a; unchanged; } || { on_a; return 1; }
  on_b
  # 145000 kHz corrected by 10 ppm: 145,001,450 Hz (ea 8b a4 08) on the
  # wire, and the status shows what was asked for.
  ctl --device $NODE_B --correction 10 tune 145000 status
  rc_is 0 && received_exactly "65 ea 8b a4 08" $STATUS_READS && holds frequency=145001450 &&
  has "HIDSetFreq of 145001.450 returns 1" && has "Frequency:  145000000 Hz (145000.000 kHz)" &&
  wire_matches && nothing_reached a || { on_a; return 1; }
  on_a
  ctl --device 9-9 status
  rc_is 1 && count_is "Error, Zelkor not found: is Zelkor correctly installed?" 7 &&
  count_is "No receiver matches --device 9-9 (a node, USB location or serial number); found: $NODE_A $LOC_A ZKA0001; found: $NODE_B $LOC_B ZKB0002" 7 &&
  need "standard error to name what was looked for" grep -q '^zelkor-ctl: no receiver matches --device 9-9 ' $W/trace &&
  need "and what was found" grep -qxF "zelkor-ctl: found: $NODE_A $LOC_A ZKA0001" $W/trace &&
  grep -qxF "zelkor-ctl: found: $NODE_B $LOC_B ZKB0002" $W/trace &&
  nothing_reached a && nothing_reached b
}

# Two programs at once, one on each receiver; b answers each request only
# after 0.5 s (well inside the 1 s a reply may take, with the emulated
# machine's own delays on top: at 0.7 s a loaded machine took b's replies
# past 1 s). The program on a runs over and over meanwhile: none of its
# transactions may wait for b's, and neither may show or send the other's
# values. Laid on one time line, transactions on a end while one on b is
# under way (0.1 s or more from either of its ends); had a waited for b's
# turn, each would end only after b's. How long a's take is a figure only:
# under emulation on a loaded machine it says little.
two_at_once() {
  faults_b --delay-ms 500 || return 1
  on_b; ctl --device ZKB0002 if-gain 33; on_a
  rc_is 0 || return 1
  for l in $W/dev.log $W/b.log; do : >$l; done
  zelkor-stamp --limit 30 -- zelkor-ctl --device $LOC_B if-gain 34 status >$W/slow 2>/dev/null &
  slow=$!
  runs=0
  rm -f $W/fast.*
  while kill -0 $slow 2>/dev/null; do
    runs=$((runs + 1))
    zelkor-stamp --limit 10 -- zelkor-ctl --device ZKA0001 tune $((7000 + runs)) if-gain 12 status \
      >$W/fast.$runs 2>/dev/null
  done
  wait $slow
  faults_b
  ok=0 worst=0
  : >$W/spans_a
  for i in $(seq $runs); do
    unstamp $W/fast.$i $W/out $W/rc
    fail_times $W/fast.$i
    transaction_spans $W/fast.$i >>$W/spans_a
    took=$(longest_transaction $W/fast.$i)
    [ "$took" -gt "$worst" ] && worst=$took
    rc_is 0 && has "Frequency:  $(((7000 + i) * 1000)) Hz ($((7000 + i)).000 kHz)" && has "IF gain:    12" || ok=1
  done
  on_b
  unstamp $W/slow $W/out $W/rc
  fail_times $W/slow
  transaction_spans $W/slow >$W/spans_b
  slowest=$(longest_transaction $W/slow)
  inside=$(awk 'NR == FNR { s[n] = $1; e[n++] = $2; next }
    { for (i = 0; i < n; i++) if ($2 >= s[i] + 100 && $2 <= e[i] - 100) { k++; break } }
    END { print k + 0 }' $W/spans_b $W/spans_a)
  echo "two programs on two receivers: $runs runs on a (longest transaction $worst ms, $inside ended during one on b) while one on b ran (its longest $slowest ms)" >$W/figure
  rc_is 0 && values_true all && holds if_gain=34 && [ $ok = 0 ] &&
  need "b slow: each of its transactions 500 ms or more (shortest shown by its longest: $slowest ms)" [ "$slowest" -ge 500 ] &&
  need "at least 3 runs on a while b's ran (were $runs)" [ "$runs" -ge 3 ] &&
  need "transactions on a ending while b's were under way, not after them (were $inside)" [ "$inside" -ge 3 ] &&
  need "b never sent a set-frequency" sh -c "! grep -q '^> 65 ' $W/b.log" &&
  need "a never sent b's IF gain" sh -c "! grep -q '^> 75 22 ' $W/dev.log" &&
  on_a && holds if_gain=12 frequency=$(((7000 + runs) * 1000))
  status=$?
  on_a
  return $status
}

# A network port for each receiver: both serve; with a unplugged, b's port
# keeps serving and a's answers errors, never reaching b; a plugged into its
# socket again is served by its port again, without a restart.
two_ports() {
  zelkor-ctl --device $LOC_A serve --port 4541 >$W/serve_a.out 2>$W/serve_a.err &
  port_a=$!
  zelkor-ctl --device ZKB0002 serve --port 4542 >$W/serve_b.out 2>$W/serve_b.err &
  port_b=$!
  wait_for "grep -q 'serving on' $W/serve_a.err && grep -q 'serving on' $W/serve_b.err" 50 || return 1
  for l in $W/dev.log $W/b.log; do : >$l; done
  zelkor-stamp --port 4541 --limit 20 "F 7100000" "f" >$W/pa1
  zelkor-stamp --port 4542 --limit 20 "F 14200000" "f" >$W/pb1
  on_a; received_exactly "65 60 56 6c 00" "66" &&
  on_b && received_exactly "65 c0 ac d8 00" "66" || { on_a; stop_ports $port_a $port_b; return 1; }
  on_a
  stop_receiver a
  : >$W/b.log
  zelkor-stamp --port 4542 --limit 20 "F 21300000" "f" "F 28400000" "f" >$W/pb2
  zelkor-stamp --port 4541 --limit 20 "F 3500000" "f" >$W/pa2
  start_receiver a || { stop_ports $port_a $port_b; return 1; }
  zelkor-stamp --port 4541 --limit 20 "F 3600000" "f" >$W/pa3
  stop_ports $port_a $port_b || return 1
  port_fail_times $W/pa1 $W/pb1 $W/pb2 $W/pa2 $W/pa3
  need "both served: RPRT 0 7100000 and RPRT 0 14200000 (were $(replies $W/pa1)and $(replies $W/pb1))" \
    [ "$(replies $W/pa1)$(replies $W/pb1)" = "RPRT 0 7100000 RPRT 0 14200000 " ] &&
  need "b's port serving with a gone: RPRT 0 21300000 RPRT 0 28400000 (were $(replies $W/pb2))" \
    [ "$(replies $W/pb2)" = "RPRT 0 21300000 RPRT 0 28400000 " ] &&
  need "a's port answering errors with a gone (were $(replies $W/pa2))" [ "$(replies $W/pa2)" = "RPRT -6 RPRT -6 " ] &&
  on_b && received_exactly "65 20 03 45 01" "66" "65 80 59 b1 01" "66" && holds frequency=28400000 && on_a &&
  need "a back in its socket $LOC_A" [ "$(receiver_with_serial ZKA0001 | cut -d' ' -f2)" = "$LOC_A" ] &&
  need "a's port serving it again: RPRT 0 3600000 (were $(replies $W/pa3))" [ "$(replies $W/pa3)" = "RPRT 0 3600000 " ] &&
  received_exactly "65 80 ee 36 00" "66" && holds frequency=3600000 &&
  port_replies_in_time $W/pa1 $W/pb1 $W/pb2 $W/pa2 $W/pa3 &&
  need "a's port saying what it looked for while a was gone" grep -q "no receiver matches --device $LOC_A " $W/serve_a.err
  status=$?
  on_a
  return $status
}

# Over every failure of every scenario on this kernel.
worst_failure() {
  worst=$(sort -n $FAILS | tail -n1)
  ms=${worst%% *}
  ms=${ms:-0}
  printf 'worst failure: %d.%02d s after its transaction began (limit 2.0)\n' $((ms / 1000)) $((ms % 1000 / 10)) >$W/figure
  [ -z "$worst" ] || echo "worst failure in: ${worst#* }" >>$W/figure
  echo "$(wc -l <$FAILS) failures timed; the five latest:"; sort -n $FAILS | tail -n5
  need "worst failure within 2000 ms (was $ms ms)" [ "$ms" -le 2000 ]
}

# --- the unattended station: a soak of its own boot -------------------------
# The network port with --restore serves the receiver for $1 seconds while
# zelkor-soak's three clients use it and the receiver is unplugged, restarted,
# silenced and stalled; zelkor-soak judges every reply by the gadget's
# timeline. Its lines go to the console as they come.
soak() {
  seconds=$1
  : >$W/timeline
  start_gadget --timeline $W/timeline --lifetime $((seconds + 120)) || return 1
  printf '# the station\nif-filter = 3\nbias-t = on\nlna = off\nmixer-gain = off\nif-gain = 37\nfrequency = 145000\n' \
    >$W/station.conf
  zelkor-ctl serve --port 4532 --restore $W/station.conf >$W/serve.log 2>$W/serve.err &
  serve=$!
  wait_for "grep -q 'serving on' $W/serve.err" 100 || { cat $W/serve.err; return 1; }
  { zelkor-soak --seconds "$seconds" --service $serve --gadget $GADGET --faults $W/faults \
      --timeline $W/timeline --log $W/serve.log; echo $? >$W/soak.rc; } 2>&1 |
    while IFS= read -r line; do
      echo "$line" >>$W/soak.out
      printf '\nkernel-test: %s\n' "$line" >/dev/console
    done
  alive=0
  kill -0 $serve 2>/dev/null && alive=1
  kill -TERM $serve
  wait $serve
  serve_rc=$?
  echo "the service's log, its last lines:"; tail -n 15 $W/serve.log
  echo "its standard error:"; tail -n 5 $W/serve.err
  stop_gadget
  need "zelkor-soak to pass (exit status $(cat $W/soak.rc))" [ "$(cat $W/soak.rc)" = 0 ] &&
  need "one summary line" [ "$(grep -c '^soak: [0-9]* replies, ' $W/soak.out)" = 1 ] &&
  need "the service alive to the end, the same process" [ $alive = 1 ] &&
  need "the service to stop cleanly on SIGTERM (exit status $serve_rc)" [ $serve_rc = 0 ]
}

# --- the run ---------------------------------------------------------------

# The USB HID stack, two dummy controllers, loopback.
bring_up() {
  log "up after $(( $(now_cs) / 100 )) s"
  for m in configfs usb-common usbcore udc-core libcomposite usb_f_hid; do
    insmod /lib/modules/$m.ko || log "insmod $m failed"
  done
  insmod /lib/modules/dummy_hcd.ko num=2 || log "insmod dummy_hcd failed"
  for m in hid hid-generic usbhid; do insmod /lib/modules/$m.ko || log "insmod $m failed"; done
  mount -t configfs none /sys/kernel/config
  ip link set lo up || ifconfig lo 127.0.0.1 up || log "no loopback for the network port"
  mkdir -p $W
  : >$FAILS
}

run() {
  bring_up
  measure_startup

  scenario "receiver absent: seven not-found lines, exit 1; plugged in: found" absent

  scenario "found; status reads all seven settings, exactly these reports" found_status
  scenario "tune: the hertz bytes, the receiver tuned, status shows it" tune
  scenario "every switch, the IF gain and filter, defaults: each its own bytes and value" switches
  # The refresh figure, over repeated runs of the probe.
  : >$W/ratios
  for i in $(seq "${RTT_RUNS:-5}"); do
    timeout 30 zelkor-rtt >$W/rtt 2>&1
    [ "$i" = 1 ] && while read -r line; do log "$line"; done <$W/rtt
    sed -n 's/^ratio: .* = \([0-9.]*\) (best.*/\1/p' $W/rtt >>$W/ratios
  done
  log "$(sort -n $W/ratios | awk '{ r[NR] = $1 } END {
    m = r[int((NR + 1) / 2)]
    if (NR == 0) { printf "ratio: no figure (the probe failed)"; exit }
    printf "ratio: seven-read status / 70 ms floor over %d runs: %s to %s, median %s (target 1.25: %s)", NR, r[1], r[NR], m,
      m <= 1.25 ? "met" : "NOT met" }')"
  scenario "bootloader: the receiver leaves and comes back with its power-on values" bootloader
  stop_gadget

  start_gadget
  scenario "a late reply: that write fails, every other transaction shows true values" late_reply
  scenario "a refused write followed by a success report: failure, then true values" refused
  scenario "two processes at once for 4 s: every run succeeds with true values" two_processes
  scenario "silent receiver: status 0 after the timeout, no hang" silent
  scenario "fixed status 2 is reported as a failure, nothing changed" fixed_status
  scenario "a reply 1.5 s late, then another program at once: its own values" late_then_another_program
  scenario "Ctrl+C mid-transaction, then another program at once: its own values" interrupted_then_another_program
  faults --unsolicited-ms 5
  scenario "unsolicited reports every 5 ms: every status true, the first of each process too" \
    reports_besides_replies 2 433920 21 off
  faults --unsolicited-ms 5 --unsolicited-copies
  scenario "copies of the last reply every 5 ms: every status true, the first of each process too" \
    reports_besides_replies 2 145000 23 on
  faults --unsolicited-ms 50
  scenario "unsolicited reports every 50 ms: every status true, the first of each process too" \
    reports_besides_replies 2 433920 21 off
  faults --unsolicited-ms 50 --unsolicited-copies
  scenario "copies of the last reply every 50 ms: every status true, the first of each process too" \
    reports_besides_replies 2 145000 23 on
  faults --stale 1
  scenario "a stale copy before every reply: every status true, the first of each process too" \
    reports_besides_replies 7 7100 24 off
  faults --stale 3
  scenario "three stale reports before every reply: every status true, the first of each process too" \
    reports_besides_replies 20 145000 22 on
  faults --echo noise
  scenario "noise in the reply's byte 1: works, true values" echo_noise
  faults --echo reads
  scenario "byte 1 echoes reads only: ten tunes between status reads, none reported failed" echo_on_reads_only
  scenario "two programs on a silent receiver: each failure within 2.0 s of its own start" two_on_silent
  faults
  scenario "a receiver that stops reading for 8 s: failure within 2.0 s, exit within 5 + 1 s" stuck_write
  stop_gadget

  start_gadget --echo all --echo-after-restart none --restart-ms 1500
  scenario "network port across a bootloader restart that changes byte 1: every F and f true" port_across_restart
  stop_gadget

  start_gadget
  scenario "a write the USB stack refuses: fails at once, no report taken for its reply" write_refused
  stop_gadget
  lsmod | grep -q '^usbhid' || insmod /lib/modules/usbhid.ko || log "usbhid reload failed"

  : >$W/other.log
  zelkor-gadget --name other --udc dummy_udc.1 --vendor 1234 --product 5678 --silent \
    --log $W/other.log --lifetime 60 &
  OTHER=$!
  wait_for "hidraw_of 1234 >/dev/null" 100
  start_gadget --udc dummy_udc.0
  scenario "an unrelated HID device present at the same time is skipped" other_device
  stop_gadget
  kill $OTHER; wait $OTHER
  wait_for "! hidraw_of 1234 >/dev/null" 50

  start_receiver a && start_receiver b || log "two receivers did not start"
  scenario "two receivers: list shows both, each with its node, location and serial" two_listed
  scenario "two receivers: commands by location, serial or node reach that one only" two_apart
  scenario "two programs on two receivers at once: no waiting, no crossed values" two_at_once
  scenario "two ports, one a receiver: a unplugged, b's port keeps serving; a back, served again" two_ports
  stop_receiver a
  stop_receiver b

  start_gadget --unplug-after 2 --replug-after-ms 1500
  scenario "unplug mid-run: failed exchange, then not found" unplug
  scenario "replug: found again on hidraw1" replug
  stop_gadget

  start_gadget
  scenario "a non-root user: not found without access, works with it" non_root
  stop_gadget

  insmod /lib/modules/uhid.ko || log "insmod uhid failed"
  : >$W/dev.log
  zelkor-uhid --log $W/dev.log --state $W/state --lifetime 60 &
  GADGET=$!
  wait_for receiver_node 100
  scenario "uhid: no USB parent in sysfs" uhid_path
  stop_gadget

  scenario "every failure within 2.0 s of its transaction's start" worst_failure
}

[ "$0" = /init ] || return 0
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
exec </dev/console >/dev/console 2>&1
mkdir -p /tmp && mount -t tmpfs tmpfs /tmp
soak_seconds=$(sed -n 's/.*zelkor\.soak=\([0-9]*\).*/\1/p' /proc/cmdline)
if [ -n "$soak_seconds" ]; then
  # A boot of its own: the soak alone.
  bring_up
  scenario "soak: an unattended station for $soak_seconds s: every reply true or an error within 2.0 s, the profile back after every return, nothing grows" soak "$soak_seconds"
else
  run
fi
log "scenarios done after $(( $(now_cs) / 100 )) s"
printf '\nZELKOR-KERNEL-RESULT passed=%s failed=%s\n' $PASS $FAIL
sync
poweroff -f
