# The real panel, zelkor-panel.exe, in the Windows stage's guest: sourced by
# guest-check.sh while the receiver is plugged in, it runs the panel's
# scenarios and leaves the receiver plugged in. An X server of the guest's
# own (Xvfb, from the host's /usr) shows the panel; panel-look.exe reads its
# controls from outside, and each reading is judged against literal values
# the receiver model holds. Leaves /stage/panel-windows-usb.png, a picture
# of the panel showing the receiver's values.

PANEL=
# A reading of the panel's controls (key=value lines) once a refresh has
# ended, its log holding $1; the bound is against hangs only.
look() {  # log text, bound in ms
  wine $WIN/panel-look.exe values --log-has "$1" --within "$2" </dev/null >$W/look.raw 2>/dev/null
  rc=$?
  tr -d '\r' <$W/look.raw >$W/look
  return $rc
}
shows() {  # key=value...
  for kv; do
    grep -qxF "$kv" $W/look && continue
    echo "expected: the panel to show $kv; it shows:"
    sed 's/^/  /' $W/look
    return 1
  done
}
not_hung() { need "the panel to answer and its refresh to end ($(grep -v = $W/look | tr '\n' ' '))" [ "$1" = 0 ]; }
looked() { echo "$1: $(grep -E '^(waited_ms|slowest_answer_ms)=' $W/look | tr '\n' ' ')" >>$W/figure; }

# Distinctive values, set with zelkor-ctl.exe; the start's refresh reads
# exactly the seven settings and shows them, under the panel's own labels.
panel_start() {
  ctl tune 433920 if-filter 5 bias-t on lna off mixer-gain off if-gain 37
  rc_is 0 && holds frequency=433920000 rf_filter=9 if_filter=5 bias_t=1 lna=0 mixer_gain=0 if_gain=37 || return 1
  : >$DEVLOG
  since=$(now_ms)
  wine $WIN/zelkor-panel.exe </dev/null >$W/panel.out 2>&1 &
  PANEL=$!
  look "Success, Zelkor read command" 120000
  rc=$?
  looked "the start's refresh, $(( $(now_ms) - since )) ms after the panel was started"
  not_hung $rc &&
    shows frequency=433920000 rf_filter=430MHz-440MHz if_filter=6MHz bias_t=1 lna=0 mixer_gain=0 if_gain=37 &&
    received_exactly $STATUS_READS || return 1
  rect=$(sed -n 's/^rect=//p' $W/look)
  import -window root -crop "$rect" +repage $W/panel.png && convert $W/panel.png -strip /stage/panel-windows-usb.png
}

# The receiver leaves: the device-change notice refreshes the panel, which
# says so in its own words.
panel_unplugged() {
  [ -n "$PANEL" ] || return 1
  since=$(now_ms)
  stop_gadget
  look "Error, Zelkor not found" 60000
  rc=$?
  looked "the refresh on the receiver's leaving, $(( $(now_ms) - since )) ms after it left"
  not_hung $rc &&
    shows "log=HIDOpen of Vid_04d8&Pid_fb31 returns 0 | Error, Zelkor not found: is Zelkor correctly installed?" \
      frequency=0 bias_t=0 lna=0 mixer_gain=0 if_gain=0
}

# Plugged in again, with its power-on values: udevd announces it, winebus
# presents it, and the notice refreshes the panel with those values.
panel_replugged() {
  [ -n "$PANEL" ] || return 1
  since=$(now_ms)
  start_gadget --lifetime 1800 || return 1
  # Wine sends two notices as the receiver's interface arrives (the arrival,
  # then the device tree's change), so the panel refreshes twice; what it
  # shows once its refreshes have ended is judged.
  back="frequency=100000000 rf_filter=75MHz-125MHz if_filter=200kHz bias_t=0 lna=1 mixer_gain=1 if_gain=0"
  for i in 1 2 3; do
    look "Success, Zelkor read command" 60000
    rc=$?
    [ $rc = 0 ] || break
    # shellcheck disable=SC2086  # the pairs are words
    shows $back >/dev/null && break
    cp $W/look $W/look.$i
    sleep 3
  done
  looked "the refresh on the receiver's return, $(( $(now_ms) - since )) ms after it was plugged in"
  [ ! -f $W/look.1 ] || echo "a reading before the last refresh: $(grep -v '^log=' $W/look.1 | tr '\n' ' ')" >>$W/figure
  # shellcheck disable=SC2086
  not_hung $rc &&
    holds frequency=100000000 rf_filter=5 if_filter=0 bias_t=0 lna=1 mixer_gain=1 if_gain=0 &&
    shows $back
}

# WM_CLOSE: the window gone within 0.5 s, the program ended within 2.0 s
# with status 0 (timed inside Wine).
panel_closed() {
  [ -n "$PANEL" ] || return 1
  wine $WIN/panel-look.exe close </dev/null >$W/look.raw 2>/dev/null
  tr -d '\r' <$W/look.raw >$W/look
  wait $PANEL
  rc=$?
  PANEL=
  echo "closed: $(tr '\n' ' ' <$W/look)" >$W/figure
  gone=$(sed -n 's/^gone_ms=//p' $W/look) exit_ms=$(sed -n 's/^exit_ms=//p' $W/look)
  need "the window gone within 500 ms of WM_CLOSE (${gone:-never} ms)" [ "${gone:-99999}" -le 500 ] &&
    need "the program ended within 2000 ms of WM_CLOSE (${exit_ms:-never} ms)" [ "${exit_ms:-99999}" -le 2000 ] &&
    need "exit status 0 as Windows saw it" grep -qx 'exit_status=0' $W/look &&
    need "wine's exit status 0 (was $rc)" [ $rc = 0 ]
}

panel_began=$(now_ms)
mkdir -p /tmp/.X11-unix /var/lib/xkb
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >$W/xvfb.log 2>&1 &
XVFB=$!
export DISPLAY=:7
wait_for "[ -S /tmp/.X11-unix/X7 ]" 300 || { log "Xvfb did not start:"; cat $W/xvfb.log; }
log "Xvfb up: $(took $panel_began)"
scenario "the panel's start: its refresh shows the receiver's values" panel_start
scenario "the receiver unplugged: the device notice refreshes the panel, no hang" panel_unplugged
scenario "the receiver plugged in again: the device notice refreshes the panel with its values" panel_replugged
scenario "the panel closed by WM_CLOSE: gone in time, exit status 0" panel_closed
[ -z "$PANEL" ] || kill $PANEL
kill $XVFB
unset DISPLAY
log "the panel, Xvfb included: $(took $panel_began)"
