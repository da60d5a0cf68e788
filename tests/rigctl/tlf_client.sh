#!/usr/bin/env bash
# A real client: the contest logger tlf, in a terminal of its own (tmux),
# on the rig-control library's network model against `zelkor-ctl serve` on
# the simulated receiver. Its frequency display follows a tune made
# elsewhere, and a frequency typed into it reaches the receiver.
#   tlf_client.sh ZELKOR_CTL
set -uo pipefail
ctl=$1
for tool in tlf tmux rigctl; do
  command -v "$tool" >/dev/null || { echo "$tool missing (run scripts/install-deps net)"; exit 1; }
done

work=$(mktemp -d)
server=
terminal=(tmux -S "$work/tmux")
cleanup() {
  "${terminal[@]}" kill-server 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- tlf's screen:"; "${terminal[@]}" capture-pane -p 2>/dev/null | grep -v '^ *$'
  echo "--- the port's log:"; tail -n 20 "$work/out"
  exit 1
}

"$ctl" --simulate --trace serve --port 0 --log-transactions >"$work/out" 2>"$work/err" &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^zelkor-ctl: serving on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/err" 2>/dev/null)
  [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/err"; echo "FAIL: the port did not start"; exit 1; }

# As a user sets it up: the network model, the port, rig control on.
mkdir "$work/tlf"
cat >"$work/tlf/logcfg.dat" <<CFG
CALL=N0CALL
CONTEST=qso
RADIO_CONTROL
RIGMODEL=2
RIGPORT=127.0.0.1:$port
CFG

# screen_shows REGEX: waits up to 20 s for tlf's screen to match.
screen_shows() {
  for _ in $(seq 100); do
    "${terminal[@]}" capture-pane -p | grep -qE "$1" && return 0
    sleep 0.2
  done
  return 1
}
"${terminal[@]}" new-session -d -x 100 -y 30 -c "$work/tlf" "tlf -n" || fail "tmux did not start"
# A first start asks for a key after creating its log; a key then would
# land in the call field, so it is pressed only when asked for.
screen_shows "Press any key|TRX:" || fail "tlf did not start"
if "${terminal[@]}" capture-pane -p | grep -q "Press any key"; then
  "${terminal[@]}" send-keys Space
fi
# The simulated receiver starts on 100 MHz.
screen_shows "TRX: *100000\.0" || fail "tlf does not show the receiver's 100000 kHz"

timeout 30 rigctl -m 2 -r "127.0.0.1:$port" F 7100000 || fail "rigctl could not tune"
screen_shows "TRX: *7100\.0" || fail "tlf does not follow a tune to 7100 kHz made elsewhere"

# A frequency in kHz typed into the call field and Enter tunes the rig.
"${terminal[@]}" send-keys 14025 Enter
screen_shows "TRX: *14025\.0" || fail "tlf does not show the 14025 kHz typed into it"
# 14,025,000 Hz, little-endian.
grep -q '^> 00 65 28 01 d6 00' "$work/err" || fail "no set-frequency report of 14025 kHz went to the receiver"
reply=$(timeout 30 rigctl -m 2 -r "127.0.0.1:$port" f)
[ "$reply" = 14025000 ] || fail "the receiver reads '$reply', not 14025000"
echo "tlf followed 7100 kHz and tuned the receiver to 14025 kHz"
