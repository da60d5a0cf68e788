#!/bin/bash
# Runs in the Windows stage's guest (scripts/test-windows-kernel), in a root
# of the host's /usr and /etc: the receiver model plays the receiver as a USB
# gadget on dummy_hcd, usbhid and hidraw carry its reports, Wine's HID bus
# (winebus) presents the hidraw node to Windows programs, and zelkor-ctl.exe
# goes through the setup API, CreateFile and overlapped reads and writes.
# Judged as the kernel test judges the Linux tool, by the model's own record,
# with the kernel test's checks (harness/kernel/guest-init.sh, sourced).
# Prints a line per scenario and the sentinel line with the counts.
. /stage/kernel-checks.sh

export PATH=/stage/bin:/usr/bin:/usr/sbin:/bin
export WINEPREFIX=/stage/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" HOME=/root
WIN=/tmp/win

log() { printf '\nwine-kernel: %s\n' "$*"; }
usleep() { sleep "$(($1 / 1000000)).$(printf '%06d' $(($1 % 1000000)))"; }
now_ms() { read -r up _ </proc/uptime; echo $((${up%.*} * 1000 + 10#${up#*.} * 10)); }

# zelkor-ctl.exe under zelkor-stamp. Every run starts with `list`, whose
# line marks when the program's own work began: Wine's start before it is
# no transaction's time. The stamp's bound is against hangs only.
ctl_once() {
  for l in $W/dev.log $W/b.log; do [ -f $l ] && : >$l; done
  zelkor-stamp --limit 60 -- wine $WIN/zelkor-ctl.exe --trace --keep-going list "$@" >$W/stamped 2>$W/trace </dev/null
  unstamp $W/stamped $W/out $W/rc $W/ms
  echo $(( $(cat $W/ms) / 10 )) >$W/cs
  fail_times $W/stamped
}

# Under emulation on a busy machine, Wine's processes can take longer than
# a transaction's 1.5 s to open the receiver and have its turn, or than its
# 1 s to bring a reply: the program then fails that transaction, as it
# must. Such a run is made again (at most twice; each counted in the
# figures) when it failed only so and showed no wrong value; every run's
# failures are timed. SLOW_REPLIES_EXPECTED: the scenario's own receiver
# is late or silent, so a timeout is no reason.
RUNS_AGAIN=0
ctl() {
  for try in 1 2 3; do
    ctl_once "$@"
    [ "$(cat $W/rc)" != 0 ] && [ $try -lt 3 ] || return 0
    grep -q '^Error, Zelkor not found' $W/out && return 0
    ! grep -q '^Frequency:' $W/out || values_true >/dev/null || return 0
    slow=$(grep -c '^Error, Zelkor busy' $W/out)
    [ -n "${SLOW_REPLIES_EXPECTED:-}" ] || slow=$((slow + $(grep -c '^< no reply: timeout' $W/trace)))
    [ "$slow" -gt 0 ] && [ "$slow" -ge "$(grep -c '^Error, ' $W/out)" ] || return 0
    RUNS_AGAIN=$((RUNS_AGAIN + 1))
    echo "$name: run again after $slow slow transactions: zelkor-ctl.exe $*" >>$W/again
  done
}

# As the kernel test's, but the first transaction begins at the program's
# first line (list's), not at the start of Wine.
fail_times() {  # stamped output, tag
  awk -v tag="${2:-$name}" '
    { ms = substr($1, 2) + 0; text = substr($0, length($1) + 2) }
    text ~ /^#/ { next }
    !begun { begun = 1; start = ms; if (text !~ /^(HIDOpen|Error|Success)/) next }
    text ~ /^Error, / { printf "%d %s\n", ms - start, tag; start = ms; next }
    text ~ /^Success, Zelkor / && text != "Success, Zelkor found." { start = ms }
  ' "$1" | tee -a $W/fails >>$FAILS
}

# Under emulation Wine takes seconds to start a program: the bound is
# against hangs; failures are timed by fail_times.
took_under() { need "done within 60 s, no hang (took $(cat $W/cs) cs)" [ "$(cat $W/cs)" -lt 6000 ]; }

# The receiver's line of `list`: its interface path.
listed_path() { grep -i '^\\\\?\\hid#vid_04d8&pid_fb31' $W/out; }

# --- the scenarios -----------------------------------------------------------

# winebus presents the hidraw node with the receiver's USB IDs in its
# hardware IDs, which Wine keeps in the registry as Windows does.
listed() {
  ctl
  rc_is 0 && need "the receiver listed once (list printed: $(cat $W/out))" [ "$(listed_path | wc -l)" = 1 ] &&
  need "no report sent" [ -z "$(grep '^> ' $DEVLOG)" ] || return 1
  wine reg query 'HKLM\System\CurrentControlSet\Enum\HID' /s 2>/dev/null </dev/null | tr -d '\r' >$W/reg
  ids=$(grep -i 'HardwareID' $W/reg | grep -i 'VID_04D8&PID_FB31' | sed 's/.*REG_MULTI_SZ *//; s/\\0/ ; /g')
  { echo "list: $(listed_path)"; echo "hardware IDs: $ids"; } >$W/figure
  echo "$ids" >$W/ids
  need "a HID device whose first hardware ID has VID_04D8&PID_FB31 (the registry has: $(grep -i HardwareID $W/reg))" \
    grep -qi '^HID.VID_04D8&PID_FB31' $W/ids
}

# The same commands give the Linux tool's lines, byte for byte.
same_as_linux() {
  ctl lna off mixer-gain off tune 7100 if-gain 44 status
  rc_is 0 && received_exactly "6e 00" "72 00" "65 60 56 6c 00" "75 2c 00" $STATUS_READS &&
  holds lna=0 mixer_gain=0 frequency=7100000 if_gain=44 && values_true all && wire_matches || return 1
  grep -v '^\\\\' $W/out >$W/win.out
  : >$DEVLOG
  zelkor-ctl lna off mixer-gain off tune 7100 if-gain 44 status >$W/linux.out 2>/dev/null
  need "the Linux tool's lines: $(diff $W/linux.out $W/win.out | head -4 | tr '\n' ';')" cmp -s $W/linux.out $W/win.out &&
  received_exactly "6e 00" "72 00" "65 60 56 6c 00" "75 2c 00" $STATUS_READS
}

# Two programs at once, while the receiver holds each reply 0.3 s: input
# reports go to every open handle, so without the device's turn a program
# would take the other's reply. Each shows only true values.
two_programs() {
  working && ctl tune 145000 if-gain 3 && rc_is 0 && faults --delay-ms 300 || return 1
  keep_state
  : >$DEVLOG
  zelkor-stamp --limit 60 -- wine $WIN/zelkor-ctl.exe --trace --keep-going list tune 7100 status >$W/run.a 2>$W/run.a.trace </dev/null &
  a=$!
  zelkor-stamp --limit 60 -- wine $WIN/zelkor-ctl.exe --trace --keep-going list if-gain 37 status >$W/run.b 2>$W/run.b.trace </dev/null &
  b=$!
  wait $a $b
  faults || return 1
  ok=0 failed=0
  for p in a b; do
    unstamp $W/run.$p $W/out $W/rc
    fail_times $W/run.$p
    failed=$((failed + $(grep -c '^Error, ' $W/out)))
    # A slow transaction may fail; none may show another's value. Each
    # value read is the receiver's before the other program's write or
    # after it.
    values_true >$W/check.after
    STATE=$STATE.before values_true >$W/check.before
    wrong=$(comm -12 <(grep -o '^wrong [a-z_]*' $W/check.before | sort -u) <(grep -o '^wrong [a-z_]*' $W/check.after | sort -u))
    [ -z "$wrong" ] || { ok=1; grep -h '^wrong' $W/check.before $W/check.after | sed "s/^/$p: /"; }
  done
  a_end=$(grep -v '#' $W/run.a | tail -n1 | cut -d' ' -f1) b_first=$(grep -m1 ' HIDOpen' $W/run.b | cut -d' ' -f1)
  echo "two programs at once: $failed of their 16 transactions failed (slow)" >$W/figure
  [ $ok = 0 ] || for p in a b; do echo "$p's trace:"; grep -v '^[<>] 00' $W/run.$p.trace; done
  need "neither to show a value the receiver did not hold before or after the other's write" [ $ok = 0 ] &&
  need "their runs to overlap (a ended at ${a_end#@} ms, b began its first transaction at ${b_first#@} ms)" \
    [ "${b_first#@}" -lt "${a_end#@}" ]
}

# A reply 1.2 s late, past the 1 s the program waits: that write fails,
# although the receiver carried it out, and its reply is never taken for
# the next request's, in the same program or the next one.
late() {
  working || return 1
  kill -USR1 $GADGET
  ctl if-gain 7 status
  rc_is 1 && has "HIDWriteCommand returns 0" && has "Error, Zelkor register NOT written." &&
  need "the late reply sent" grep -q '^# reply held back' $DEVLOG &&
  holds if_gain=7 && values_true known || return 1
  kill -USR1 $GADGET
  ctl if-gain 9
  rc_is 1 && has "Error, Zelkor register NOT written." && holds if_gain=9 || return 1
  SLOW_REPLIES_EXPECTED= ctl status
  rc_is 0 && values_true all
}

# Wine presents a receiver some moments after udevd announces it: list
# until it does (each run a fresh program).
presented() {
  for i in 1 2 3 4 5; do
    ctl
    listed_path >/dev/null && return 0
    sleep 1
  done
  need "Wine to present the receiver within 5 runs (list printed: $(cat $W/out))" false
}

# The receiver is unplugged during an exchange: no transaction after that
# succeeds, no value shown is one it did not hold, every failure comes in
# time and nothing hangs; once Wine has seen it go, it is "not found". The
# model leaves the bus on the second report it takes. Run once: a run made
# again would find it gone already.
gone() {
  stop_gadget
  start_gadget --lifetime 1800 --unplug-after 2 && presented || return 1
  ctl_once status
  sequence=$(grep -E '^(HIDReadCommand|Error, )' $W/out | tr '\n' ';')
  echo "unplugged during an exchange: $sequence" >$W/figure
  rc_is 1 && need "the receiver gone" grep -q '^# unplugged after 2 reports' $DEVLOG &&
  need "no read after the first failure to succeed ($sequence)" \
    [ -z "$(sed -n '/^HIDReadCommand returns 0\|^Error, /,$p' $W/out | grep '^HIDReadCommand returns 1')" ] &&
  values_true && failures_in_time && took_under || return 1
  ctl_once status
  rc_is 1 && count_is "Error, Zelkor not found: is Zelkor correctly installed?" 7 &&
  need "nothing sent" [ -z "$(grep '^> ' $DEVLOG)" ] && values_true && failures_in_time
}

# Another receiver arrives after the first left: found and read.
replaced() {
  stop_gadget
  start_gadget --lifetime 1800 && presented || return 1
  ctl status
  rc_is 0 && count_is "HIDReadCommand returns 1" 7 && values_true all
}

# The network port on the receiver, with the rig-control library's client.
served() {
  wine $WIN/zelkor-ctl.exe serve --port 4532 >$W/serve.out 2>$W/serve.err </dev/null &
  server=$!
  wait_for "grep -q 'serving on' $W/serve.err" 600 || { kill $server; return 1; }
  : >$DEVLOG
  rigctl -m 2 -r 127.0.0.1:4532 F 145000000 >$W/r1 2>&1
  r1=$?
  rigctl -m 2 -r 127.0.0.1:4532 f >$W/r2 2>&1
  rigctl -m 2 -r 127.0.0.1:4532 F 2600000000 >$W/r3 2>&1
  kill -INT $server
  wait $server
  need "F 145000000 to succeed (exit $r1: $(cat $W/r1))" [ $r1 = 0 ] &&
  need "f to read 145000000 (was: $(cat $W/r2))" [ "$(tr -d '\r' <$W/r2)" = 145000000 ] &&
  grep '^> ' $DEVLOG | grep -v '^> 66 ' >$W/writes
  need "F 2600000000 refused as out of range ($(tail -n 2 $W/r3 | tr '\n' ' '))" grep -q 'Invalid parameter' $W/r3 &&
  # The client reads the frequency on its own too: any number of reads,
  # one write.
  need "one write, the set-frequency of 145000 kHz (written: $(cut -c1-20 $W/writes | tr '\n' ';'))" \
    [ "$(cut -c1-16 $W/writes)" = "> 65 40 86 a4 08" ] && holds frequency=145000000
}

# --- the run -------------------------------------------------------------------

begun=$(now_ms)
took() { echo "$(( ($(now_ms) - $1) / 1000 )) s"; }
mkdir -p $W $WIN
: >$FAILS
: >$W/again
cp /stage/win/*.exe $WIN/  # Wine maps programs from a file system with whole-file caching
log "up; Wine $(wine --version 2>/dev/null)"
# udevd announces the receiver's arrivals and departures, which winebus
# follows as on a desktop; without it, winebus watches /dev itself and
# drops a receiver plugged in after it started (docs/testing.md).
mkdir -p /run/udev
/stage/udev/systemd-udevd --daemon --resolve-names=never || log "udevd did not start"
# The model's own bound on its life, past the whole run.
start_gadget --lifetime 1800 || log "the receiver did not come up"
part=$(now_ms)
wineserver -p
# The first program starts Wine's services and its device manager; winebus
# then finds the hidraw node.
i=0
until wine $WIN/zelkor-ctl.exe list >$W/first 2>&1 </dev/null && grep -qi 'vid_04d8&pid_fb31' $W/first; do
  i=$((i + 1))
  [ $i -lt 20 ] || break
done
log "Wine's start, until it lists the receiver: $(took $part)"
part=$(now_ms)
scenario "winebus lists the receiver: VID_04D8&PID_FB31 in its hardware IDs" listed
scenario "status reads all seven settings, exactly these reports" found_status
scenario "tune: the hertz bytes, the receiver tuned, status shows it" tune
scenario "every switch, the IF gain and filter, defaults: each its own bytes and value" switches
scenario "the same commands print the Linux tool's lines" same_as_linux
log "commands: $(took $part)"
part=$(now_ms)
SLOW_REPLIES_EXPECTED=1
scenario "a reply 1.2 s late: that write fails, never taken by the next request" late
scenario "a receiver that never answers: failure within 2.0 s, nothing changed" silent
faults
scenario "two programs at once on a slow receiver: never crossed" two_programs
SLOW_REPLIES_EXPECTED=
scenario "zelkor-ctl.exe serve with rigctl -m 2: F, f and the range error" served
log "failures and the port: $(took $part)"
. /stage/guest-panel.sh
part=$(now_ms)
scenario "the receiver unplugged during an exchange: that one fails, then not found, no hang" gone
scenario "another receiver after the first left: found and read" replaced
stop_gadget
log "unplugged and plugged in again: $(took $part)"
log "runs made again after slow transactions only: $RUNS_AGAIN"
[ ! -s $W/again ] || while read -r line; do log "  $line"; done <$W/again
scenario "every failure within 2.0 s of its transaction's start" worst_failure
wineserver -k
log "scenarios done after $(took $begun)"
printf '\nZELKOR-WINE-RESULT passed=%s failed=%s\n' $PASS $FAIL
echo "passed=$PASS failed=$FAIL" >/stage/result
