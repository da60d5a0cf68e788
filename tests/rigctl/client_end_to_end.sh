#!/usr/bin/env bash
# The rig-control library's own network client (model 2) tunes and reads
# the simulated receiver through `zelkor-ctl serve`.
#   client_end_to_end.sh ZELKOR_CTL
set -uo pipefail
ctl=$1
command -v rigctl >/dev/null || { echo "rigctl missing (libhamlib-utils; run scripts/install-deps)"; exit 1; }

work=$(mktemp -d)
server=
quiet=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    [ -n "$quiet" ] && kill "$quiet" 2>/dev/null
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
        port=$(sed -n 's/^zelkor-ctl: serving on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$1")
        [ -n "$port" ] && break
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    echo "$port"
}

"$ctl" --simulate --trace serve --port 0 --log-transactions >"$work/out" 2>"$work/err" &
server=$!
port=$(port_of "$work/err" "$server")
[ -n "$port" ] || { echo "server did not start:"; cat "$work/err"; exit 1; }
echo "serving on port $port"

# The client waits 10 s for a missing answer; 30 s is a hang.
client() { timeout 30 rigctl -m 2 -r "127.0.0.1:$port" "$@"; }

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
"$ctl" --simulate serve --port 0 >"$work/default-out" 2>"$work/default-err" &
quiet=$!
default_port=$(port_of "$work/default-err" "$quiet")
if [ -z "$default_port" ]; then
    fail "serve without options did not start: $(cat "$work/default-err")"
else
    timeout 30 rigctl -m 2 -r "127.0.0.1:$default_port" F 7100000 f >/dev/null 2>&1 ||
        fail "rigctl F 7100000 f through the default server failed"
    for _ in $(seq 50); do grep -q ' disconnected$' "$work/default-out" && break; sleep 0.1; done
    lines=$(sed 's/^127\.0\.0\.1:[0-9]* //' "$work/default-out" | tr '\n' '|')
    [ "$lines" = "connected|disconnected|" ] || fail "the default log holds '$lines', not one connection's two lines"
fi
kill -TERM "$quiet"
wait "$quiet"
quiet=

# The options after `serve` reach the server: an idle client is closed after
# --idle-limit, and --quiet (given before `serve` here) leaves out the log
# lines.
"$ctl" --simulate --quiet serve --port 0 --idle-limit 1 >"$work/quiet-out" 2>"$work/quiet-err" &
quiet=$!
quiet_port=$(port_of "$work/quiet-err" "$quiet")
if [ -z "$quiet_port" ]; then
    fail "serve --idle-limit 1 did not start: $(cat "$work/quiet-err")"
else
    exec 3<>"/dev/tcp/127.0.0.1/$quiet_port"
    printf 'f\n' >&3
    read -r -t 5 line <&3
    [ "$line" = 100000000 ] || fail "f through the quiet server read '$line'"
    # Its end of stream, well before the default 10 minutes.
    timeout 5 cat <&3 >/dev/null || fail "an idle client was not closed after --idle-limit 1"
    exec 3<&-
    [ ! -s "$work/quiet-out" ] || fail "--quiet still printed: $(head -3 "$work/quiet-out")"
fi
kill -TERM "$quiet"
wait "$quiet"
quiet=

kill -TERM "$server"
for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server" 2>/dev/null; then
    fail "server still running 5 s after SIGTERM"
else
    wait "$server"; status=$?
    [ $status -eq 0 ] || fail "server exited $status after SIGTERM"
fi
server=

[ $failures -eq 0 ] && echo "all checks passed"
exit $((failures > 0))
