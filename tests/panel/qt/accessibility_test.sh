#!/usr/bin/env bash
# Runs accessibility_test.py on a virtual X display and a D-Bus session bus
# of its own; the bus starts the accessibility bus and its registry on
# demand.
#   accessibility_test.sh ZELKOR_PANEL_DEMO
set -uo pipefail
here=$(dirname "$0")
for tool in dbus-run-session xvfb-run xdotool /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool missing (run scripts/install-deps qt)"; exit 1; }
done
# Debian's own Python: pyatspi is a Debian package, which another python3
# earlier on PATH does not see.
python=/usr/bin/python3
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi missing (run scripts/install-deps qt)"; exit 1; }
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$python" "$here/accessibility_test.py" "$@"
