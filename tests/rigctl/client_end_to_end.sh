#!/usr/bin/env bash
# The rig-control library's own network client (model 2) tunes and reads
# the simulated receiver through `zelkor-ctl serve`.
#   client_end_to_end.sh ZELKOR_CTL
set -uo pipefail
ctl=$1
command -v rigctl >/dev/null || { echo "rigctl missing (libhamlib-utils; run scripts/install-deps)"; exit 1; }

work=$(mktemp -d)
server=
other=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    [ -n "$other" ] && kill "$other" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The port a server started with --port 0 named on standard error ($1, its
# PID $2): it takes a free port and names it, so no other test can grab it
# in between.
port_of() {
    local port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^zelkor-ctl: serving on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$1" 2>/dev/null)
        [ -n "$port" ] && break
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    echo "$port"
}

# One more server beside the first, one at a time: `serve_other NAME ARGS...`
# starts zelkor-ctl ARGS with its output in $work/NAME-out and NAME-err and
# sets $other_port; fails when no port was named. stop_other ends it.
serve_other() {
    local name=$1
    shift
    "$ctl" "$@" >"$work/$name-out" 2>"$work/$name-err" &
    other=$!
    other_port=$(port_of "$work/$name-err" "$other")
    [ -n "$other_port" ]
}
stop_other() {
    stop_server "$other" "$work/$1-err"
    other=
}

# SIGTERM, as a service manager stops it: gone within a second, with exit
# status 0 (a sanitizer's report makes it another), or a failure.
stop_server() {  # PID STDERR-FILE
    local pid=$1 start status
    start=$(date +%s%N)
    kill -TERM "$pid"
    while kill -0 "$pid" 2>/dev/null && [ $(($(date +%s%N) - start)) -lt 1000000000 ]; do sleep 0.02; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "a server still running 1.0 s after SIGTERM: $(tail -3 "$2")"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        return
    fi
    wait "$pid"
    status=$?
    [ $status -eq 0 ] || fail "a server exited $status after SIGTERM: $(tail -5 "$2")"
}

"$ctl" --simulate --trace serve --port 0 --log-transactions >"$work/out" 2>"$work/err" &
server=$!
port=$(port_of "$work/err" "$server")
[ -n "$port" ] || { echo "server did not start:"; cat "$work/err"; exit 1; }
echo "serving on port $port"

# The client waits 10 s for a missing answer; 30 s is a hang.
client_of() {  # PORT, then the client's words
    local at=$1
    shift
    timeout 30 rigctl -m 2 -r "127.0.0.1:$at" "$@"
}
client() { client_of "$port" "$@"; }

reply=$(client F 145000000 2>"$work/client-err"); status=$?
[ $status -eq 0 ] || fail "F 145000000 exited $status: $(cat "$work/client-err")"
[ -z "$reply" ] || fail "F 145000000 printed '$reply'"
grep -q '^> 00 65 40 86 a4 08 00' "$work/err" || fail "no set-frequency report of 145000 kHz in the trace"

reply=$(client f 2>"$work/client-err"); status=$?
[ $status -eq 0 ] || fail "f exited $status: $(cat "$work/client-err")"
[ "$reply" = 145000000 ] || fail "f printed '$reply', not 145000000"

reply=$(client m v l STRENGTH 2>"$work/client-err"); status=$?
[ $status -eq 0 ] || fail "m v l STRENGTH exited $status"
[ "$reply" = "$(printf 'FM\n15000\nVFOA\n-54')" ] || fail "m v l STRENGTH printed '$reply'"

# Out of range: refused by the server with nothing sent to the receiver.
sent_before=$(grep -c '^> 00 65 ' "$work/err")
client F 99000 >"$work/client-err" 2>&1
grep -q 'Invalid parameter' "$work/client-err" || fail "F 99000 was not refused as an invalid parameter"
[ "$(grep -c '^> 00 65 ' "$work/err")" -eq "$sent_before" ] || fail "F 99000 reached the receiver"

grep -q '^127\.0\.0\.1:[0-9]* HIDSetFreq of 145000 returns 1$' "$work/out" \
    || fail "--log-transactions: no log line behind the client's address: $(head -5 "$work/out")"

# A second server on the same port is an error, not a crash.
"$ctl" --simulate serve --port "$port" --quiet >/dev/null 2>"$work/busy-err"; status=$?
[ $status -eq 1 ] || fail "second server on a busy port exited $status"
grep -q "cannot listen on 127.0.0.1:$port" "$work/busy-err" || fail "busy port: $(cat "$work/busy-err")"

# By default the log holds the client's comings and goings, not its
# transactions.
if ! serve_other default --simulate serve --port 0; then
    fail "serve without options did not start: $(cat "$work/default-err")"
else
    client_of "$other_port" F 7100000 f >/dev/null 2>&1 ||
        fail "rigctl F 7100000 f through the default server failed"
    for _ in $(seq 50); do grep -q ' disconnected$' "$work/default-out" && break; sleep 0.1; done
    lines=$(sed 's/^127\.0\.0\.1:[0-9]* //' "$work/default-out" | tr '\n' '|')
    [ "$lines" = "connected|disconnected|" ] || fail "the default log holds '$lines', not one connection's two lines"
fi
stop_other default

# The options after `serve` reach the server: an idle client is closed after
# --idle-limit, and --quiet (given before `serve` here) leaves out the log
# lines.
if ! serve_other quiet --simulate --quiet serve --port 0 --idle-limit 1; then
    fail "serve --idle-limit 1 did not start: $(cat "$work/quiet-err")"
else
    exec 3<>"/dev/tcp/127.0.0.1/$other_port"
    printf 'f\n' >&3
    read -r -t 5 line <&3
    [ "$line" = 100000000 ] || fail "f through the quiet server read '$line'"
    # Its end of stream, well before the default 10 minutes.
    timeout 5 cat <&3 >/dev/null || fail "an idle client was not closed after --idle-limit 1"
    exec 3<&-
    [ ! -s "$work/quiet-out" ] || fail "--quiet still printed: $(head -3 "$work/quiet-out")"
fi
stop_other quiet

# A receiver named and corrected: the client tunes 433920000 Hz, the
# receiver is sent 433920000 x (1 - 12.5 / 10^6) = 433914576 Hz (d0 02 dd 19),
# and the client reads back what it tuned.
if ! serve_other corr --simulate --device SIM0001 --correction -12.5 --trace serve --port 0 --log-transactions; then
    fail "a corrected serve did not start: $(cat "$work/corr-err")"
else
    client_of "$other_port" F 433920000 || fail "F 433920000 with a correction exited $?"
    grep -q '^> 00 65 d0 02 dd 19 00' "$work/corr-err" || fail "not 433914576 Hz on the wire: $(grep '^> 00 65' "$work/corr-err")"
    reply=$(client_of "$other_port" f)
    [ "$reply" = 433920000 ] || fail "f with a correction read '$reply', not 433920000"
    grep -q '^127\.0\.0\.1:[0-9]* HIDSetFreq of 433914.576 returns 1$' "$work/corr-out" ||
        fail "the log line does not show what was sent: $(grep HIDSetFreq "$work/corr-out")"
fi
stop_other corr

# A receiver named that is not there: the client gets an error, and standard
# error says what was looked for and what was found.
if ! serve_other none --simulate --device 9-9 serve --port 0 --quiet; then
    fail "serve --device 9-9 did not start: $(cat "$work/none-err")"
else
    exec 3<>"/dev/tcp/127.0.0.1/$other_port"
    printf 'f\n' >&3
    read -r -t 10 line <&3
    exec 3<&-
    [ "$line" = "RPRT -6" ] || fail "f with no receiver named 9-9 read '$line', not RPRT -6 (input/output error)"
    grep -qx 'zelkor-ctl: no receiver matches --device 9-9 (a node, USB location or serial number)' \
        "$work/none-err" && grep -qx 'zelkor-ctl: found: sim:receiver sim-1 SIM0001' "$work/none-err" ||
        fail "standard error does not say what was looked for and found: $(cat "$work/none-err")"
fi
stop_other none

stop_server "$server" "$work/err"
server=

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
