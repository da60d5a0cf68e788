"""The Qt panel as a screen reader and a keyboard user meet it.

usage: accessibility_test.py ZELKOR_PANEL_DEMO

Reads the panel's accessibility tree over AT-SPI and checks each control's
role, name and label; then works the panel with keys alone (xdotool on the
X display) and checks, through the demo's --trace, the bytes every key
sends. Needs an X display and a D-Bus session bus of its own:
accessibility_test.sh provides both.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

APP_START_SECONDS = 60  # Qt, the bus launcher and the registry on a loaded machine
STEP_SECONDS = 15

# The dialog's children in template order, as a screen reader gets them.
EXPECTED_CHILDREN = [
    ("text", "Frequency in kilohertz"),
    ("push button", "Set frequency"),
    ("push button", "Exit"),
    ("text", "Status log"),
    ("label", "kHz"),
    ("image", "Signal chain"),
    ("push button", "Set defaults"),
    ("check box", "Bias T"),
    ("combo box", "RF Filter"),
    ("label", "RF Filter"),
    ("check box", "LNA Enable"),
    ("check box", "Mixer Gain"),
    ("combo box", "IF filter"),
    ("label", "IF filter"),
    ("label", "IF gain"),
    ("text", "IF gain"),
    ("scroll bar", "IF gain"),
    ("label", "LNA Enable"),
    ("label", "Mixer Gain"),
    ("text", "Current frequency"),
    ("label", "Current frequency"),
    ("push button", "Switch to bootloader"),
]

# Controls whose caption is a separate label: a screen reader finds it as
# their label too.
LABELLED = {
    ("combo box", "RF Filter"),
    ("check box", "LNA Enable"),
    ("check box", "Mixer Gain"),
    ("combo box", "IF filter"),
    ("scroll bar", "IF gain"),
    ("text", "Current frequency"),
}

TAB_ORDER = [
    "Frequency in kilohertz",
    "Set frequency",
    "Exit",
    "Status log",
    "Set defaults",
    "Bias T",
    "LNA Enable",
    "Mixer Gain",
    "IF gain",
    "Switch to bootloader",
]

INTERACTIVE_ROLES = {
    "push button", "check box", "combo box", "text", "scroll bar", "list", "list item",
    "spin button", "slider", "menu item", "page tab", "radio button",
}


class Failure(Exception):
    pass


def wait_for(what, seconds, probe):
    """Polls probe() until it returns something true; fails after `seconds`."""
    deadline = time.monotonic() + seconds
    last = None
    while True:
        try:
            last = probe()
        except Failure:
            raise
        except Exception as error:  # the tree changes under the reader
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {seconds} s (last seen: {last!r})")
        time.sleep(0.05)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def descendants(node):
    for child in children(node):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def report(*data):
    """A trace line of an output report: report ID 0, the bytes, zeros to 65."""
    values = [0, *data] + [0] * (64 - len(data))
    return "> " + " ".join(f"{v:02x}" for v in values)


class Trace:
    """The demo's --trace output, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def sent(self):
        with open(self.path, encoding="ascii", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.startswith("> ")]

    def since_mark(self):
        return self.sent()[self.mark:]

    def set_mark(self):
        self.mark = len(self.sent())

    def wait_sent(self, count, what):
        try:
            wait_for(what, STEP_SECONDS, lambda: len(self.since_mark()) >= count)
        except Failure as failure:
            raise Failure(f"{failure}; sent: {self.since_mark()!r}") from None
        lines = self.since_mark()
        self.set_mark()
        return lines


class Panel:
    def __init__(self, program, trace_path):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        if "ASAN_OPTIONS" in env:
            # libxkbcommon-x11 hands strndup atom names that end at their
            # length, not at a zero: strict string checks stop Qt's start.
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.trace_file = open(trace_path, "w")
        self.process = subprocess.Popen([program, "--trace"], stderr=self.trace_file, env=env)
        self.app = wait_for("the panel on the accessibility bus", APP_START_SECONDS, self.find_app)
        self.dialog = wait_for("the panel's window", STEP_SECONDS, self.find_dialog)
        self.window = wait_for("the panel's X window", STEP_SECONDS, self.find_window)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=True, timeout=STEP_SECONDS)

    def find_app(self):
        if self.process.poll() is not None:
            with open(self.trace_file.name, errors="replace") as f:
                tail = f.read()[-2000:]
            raise Failure(f"the panel ended with exit status {self.process.returncode}:\n{tail}")
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def find_dialog(self):
        for child in children(self.app):
            if child.getRoleName() == "dialog" and "showing" in states(child):
                return child
        return None

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zelkor Control V2.0$"],
                               capture_output=True, text=True, timeout=STEP_SECONDS)
        return found.stdout.split()[0] if found.stdout.split() else None

    def control(self, role, name):
        for child in children(self.dialog):
            if child.getRoleName() == role and child.name == name:
                return child
        raise Failure(f"no {role} named {name!r}")

    def focused(self):
        for child in children(self.dialog):
            if "focused" in states(child):
                return child
        return None

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--window", self.window, *keys], check=True, timeout=STEP_SECONDS)

    def wait_focus(self, name, what):
        def probe():
            focused = self.focused()
            return focused if focused is not None and focused.name == name else None
        try:
            return wait_for(what, STEP_SECONDS, probe)
        except Failure as failure:
            focused = self.focused()
            where = f"{focused.getRoleName()} {focused.name!r}" if focused is not None else "nothing"
            raise Failure(f"{failure}; focus on {where}") from None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.trace_file.close()


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, condition, what, detail=""):
        print(("ok   " if condition else "FAIL ") + what + (f": {detail}" if detail and not condition else ""))
        if not condition:
            self.failures += 1


def check_tree(panel, checks):
    seen = [(child.getRoleName(), child.name) for child in children(panel.dialog)]
    checks.check(seen == EXPECTED_CHILDREN, "every control's role and name, in template order",
                 "\n  " + "\n  ".join(f"{role}: {name!r}" for role, name in seen))

    unnamed = [f"{node.getRoleName()} under {node.parent.getRoleName()} {node.parent.name!r}"
               for node in descendants(panel.dialog)
               if (node.getRoleName() in INTERACTIVE_ROLES or "focusable" in states(node)) and not node.name]
    checks.check(not unnamed, "no interactive control without a name, the parts Qt adds included",
                 ", ".join(unnamed))

    for role, name in sorted(LABELLED):
        try:
            control = panel.control(role, name)
        except Failure as failure:
            checks.check(False, str(failure))
            continue
        labels = [relation.getTarget(i).name for relation in control.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for i in range(relation.getNTargets())]
        checks.check(labels == [name], f"the {role} {name!r} is labelled by its caption", repr(labels))

    diagram = panel.control("image", "Signal chain")
    checks.check("mixer" in diagram.description, "the signal chain has a description", repr(diagram.description))
    for name, shown in (("RF Filter", "75MHz-125MHz"), ("IF filter", "200kHz")):
        selector = panel.control("combo box", name)
        checks.check(selector.description == shown, f"the {name} selector still tells its current band",
                     repr(selector.description))


def check_keyboard(panel, trace, checks):
    # Tab from the frequency entry round the panel, then one step back.
    panel.wait_focus(TAB_ORDER[0], "the frequency entry focused at the start")
    order = [TAB_ORDER[0]]
    for expected in TAB_ORDER[1:] + TAB_ORDER[:1]:
        panel.key("Tab")
        try:
            panel.wait_focus(expected, f"Tab to {expected!r}")
        except Failure as failure:
            order.append(f"<{failure}>")
            break
        order.append(expected)
    checks.check(order == TAB_ORDER + TAB_ORDER[:1], "Tab walks the template's order", repr(order))
    panel.key("shift+Tab")
    panel.wait_focus("Switch to bootloader", "Shift+Tab back to the bootloader button")
    panel.key("shift+Tab")
    spinner = panel.wait_focus("IF gain", "Shift+Tab back to the IF gain spinner")
    checks.check(spinner.getRoleName() == "scroll bar", "the IF gain spinner takes focus")

    # Each key writes the new IF gain, then again as it comes up, as a click does.
    gain = panel.control("text", "IF gain")
    trace.set_mark()
    for key, value in (("Up", 1), ("Prior", 2), ("Down", 1), ("Next", 0), ("End", 59), ("Home", 0)):
        panel.key(key)
        sent = trace.wait_sent(2, f"the IF gain written after {key}")
        checks.check(sent == [report(0x75, value, 0)] * 2, f"{key} writes IF gain {value} twice, every byte",
                     repr(sent))
        checks.check(spinner.queryValue().currentValue == value and text_of(gain) == str(value),
                     f"{key}: the spinner and the display show {value}",
                     f"{spinner.queryValue().currentValue}, {text_of(gain)!r}")

    # Type a frequency and tune with the mnemonic, then the other three.
    panel.key("Tab")
    panel.key("Tab")
    entry = panel.wait_focus("Frequency in kilohertz", "Tab on to the frequency entry")
    subprocess.run(["xdotool", "type", "--window", panel.window, "--delay", "20", "145000"], check=True,
                   timeout=STEP_SECONDS)
    wait_for("the typed frequency in the entry", STEP_SECONDS, lambda: text_of(entry) == "145000")
    refresh = [report(code) for code in (0x99, 0xA2, 0xA6, 0x96, 0x9A, 0x9D, 0x66)]
    trace.set_mark()
    panel.key("alt+f")
    sent = trace.wait_sent(8, "the tuning after Alt+F")
    checks.check(sent == [report(0x65, 0x40, 0x86, 0xA4, 0x08)] + refresh, "Alt+F tunes to 145000 kHz", repr(sent))
    current = panel.control("text", "Current frequency")
    wait_for("the current frequency shown", STEP_SECONDS, lambda: text_of(current) == "145000000")
    rf = panel.control("combo box", "RF Filter")
    checks.check(rf.description == "144MHz-146MHz", "the RF Filter selector tells its new band", repr(rf.description))

    panel.key("alt+d")
    sent = trace.wait_sent(17, "the defaults after Alt+D")
    applied = [report(0x7A, 0), report(0x7E, 0), report(0x6E, 1), report(0x72, 1), report(0x75, 0, 0)]
    checks.check(sent == applied * 2 + refresh, "Alt+D sets the defaults", repr(sent))

    panel.key("alt+b")
    sent = trace.wait_sent(1, "the bootloader command after Alt+B")
    checks.check(sent[:1] == [report(0xFF)], "Alt+B restarts into the bootloader", repr(sent[:1]))

    panel.key("alt+x")
    status = wait_for("the panel closed after Alt+X", STEP_SECONDS,
                      lambda: panel.process.poll() is not None and (panel.process.returncode,))
    checks.check(status == (0,), "Alt+X closes the panel", repr(status))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="zelkor-a11y-") as work:
        trace_path = os.path.join(work, "trace")
        panel = None
        try:
            panel = Panel(sys.argv[1], trace_path)
            for part in (check_tree, lambda panel, checks: check_keyboard(panel, Trace(trace_path), checks)):
                try:
                    part(panel, checks)
                except (Failure, subprocess.SubprocessError) as failure:
                    checks.check(False, str(failure))
        except (Failure, subprocess.SubprocessError) as failure:
            checks.check(False, str(failure))
        finally:
            if panel:
                panel.stop()
    print(f"{checks.failures} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
