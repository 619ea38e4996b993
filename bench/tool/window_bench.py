#!/usr/bin/python3
"""Times the desktop tool the way a user sees it: a separate process on an X
display (Xvfb with openbox), a click on "Run", the notice's window appearing.

  window_bench.py --binary APP [--binary APP2 ...] [--runs N] FOLDER

FOLDER holds the files (the tool lists "*.TXT", any case). Per binary and
run: the time from the click to the notice's window, the process's peak
memory (VmHWM) and the worst stall of its user-interface thread, measured
as the longest answer to the window manager's ping (_NET_WM_PING, sent
every 5 ms while the job runs). After the last run the result pane is saved
through the window (Save, a typed name, Enter) and compared with the
references' output. Beside it, `rg -o -j1` and `LC_ALL=C grep -aoE` over
the same files, whole processes, their outputs checked equal. Best of N.

Needs Xvfb, openbox, rg and /usr/bin/time; talks to the X server through
ctypes (libX11, libXtst).
"""

import argparse
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import benchtime  # noqa: E402

PATTERN = r"[_a-zA-Z0-9.-]+(\+[_a-zA-Z0-9.-]+)*@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9-]+)+"
DISPLAY = ":57"

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# Windows come and go while they are looked at: X errors are ignored.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY = 1 << 17
SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class X:
    def __init__(self):
        self.dpy = x11.XOpenDisplay(DISPLAY.encode())
        if not self.dpy:
            sys.exit("cannot open display " + DISPLAY)
        self.root = x11.XDefaultRootWindow(self.dpy)
        self.atom = lambda name: x11.XInternAtom(self.dpy, name.encode(), 0)
        x11.XSelectInput(self.dpy, self.root, STRUCTURE_NOTIFY | SUBSTRUCTURE_NOTIFY)
        self.pings = {}

    def prop(self, window, name, kind):
        actual, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if x11.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 1 << 16, 0, kind,
                                  ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(n),
                                  ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 32:
                return list((ctypes.c_ulong * n.value).from_address(data.value))
            return ctypes.string_at(data.value, n.value)
        finally:
            x11.XFree(data)

    def windows(self):
        return self.prop(self.root, "_NET_CLIENT_LIST", 33) or []  # XA_WINDOW

    def find(self, title):
        for w in self.windows():
            name = self.prop(w, "_NET_WM_NAME", self.atom("UTF8_STRING"))
            if name is not None and name.decode("utf-8", "replace") == title:
                return w
        return None

    def click(self, window, x, y):
        rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(self.dpy, window, self.root, x, y, ctypes.byref(rx), ctypes.byref(ry),
                                  ctypes.byref(child))
        xtst.XTestFakeMotionEvent(self.dpy, -1, rx.value, ry.value, 0)
        x11.XSync(self.dpy, 0)
        xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        x11.XSync(self.dpy, 0)

    def keys(self, text):
        names = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", "\n": "Return"}
        for c in text:
            code = x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(names.get(c, c).encode()))
            shift = c == "_"
            if shift:
                xtst.XTestFakeKeyEvent(self.dpy, x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(b"Shift_L")), 1, 0)
            xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
            xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
            if shift:
                xtst.XTestFakeKeyEvent(self.dpy, x11.XKeysymToKeycode(self.dpy, x11.XStringToKeysym(b"Shift_L")), 0, 0)
            x11.XSync(self.dpy, 0)
            time.sleep(0.01)

    def ping(self, window, serial):
        ev = Event()
        ev.client.type = CLIENT_MESSAGE
        ev.client.window = window
        ev.client.message_type = self.atom("WM_PROTOCOLS")
        ev.client.format = 32
        ev.client.l[0] = self.atom("_NET_WM_PING")
        ev.client.l[1] = serial
        ev.client.l[2] = window
        self.pings[serial] = time.monotonic()
        x11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(self.dpy)

    def answers(self):
        """Latencies of the pings answered since the last call."""
        out = []
        ev = Event()
        while x11.XPending(self.dpy):
            x11.XNextEvent(self.dpy, ctypes.byref(ev))
            if ev.type == CLIENT_MESSAGE and ev.client.l[0] == self.atom("_NET_WM_PING"):
                sent = self.pings.pop(ev.client.l[1], None)
                if sent is not None:
                    out.append(time.monotonic() - sent)
        return out


def wait_for(predicate, timeout, step=0.001):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_window(x, binary, folder, save_to=None):
    env = dict(os.environ, DISPLAY=DISPLAY, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    proc = subprocess.Popen([binary], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        main = wait_for(lambda: x.find("Email抽取工具"), 30, 0.01)
        if main is None:
            sys.exit("the window did not appear")
        time.sleep(1.0)  # the file list filled, the window drawn
        x.answers()
        start = time.monotonic()
        x.click(main, 8 + 37, 470 + 12)
        worst, serial, notice = 0.0, 1, None
        while notice is None:
            if not x.pings:
                x.ping(main, serial)
                serial += 1
            for latency in x.answers():
                worst = max(worst, latency)
            notice = x.find("Email抽取")
            if time.monotonic() - start > 600:
                sys.exit("no notice")
            time.sleep(0.002)
        elapsed = notice and time.monotonic() - start
        # A ping still unanswered counts as a stall up to now.
        for sent in x.pings.values():
            worst = max(worst, time.monotonic() - sent - 0.0)
        x.pings.clear()
        peak = peak_kb(proc.pid)
        if save_to:
            time.sleep(0.3)
            x.keys("\n")  # dismisses the notice
            wait_for(lambda: x.find("Email抽取") is None, 10)
            x.click(main, 159 + 37, 470 + 12)  # "Save"
            time.sleep(1.5)
            x.keys(save_to + "\n")
            wait_for(lambda: os.path.exists(save_to) and os.path.getsize(save_to) > 0, 20, 0.05)
            time.sleep(0.5)
        return elapsed, peak / 1024, worst * 1000
    finally:
        proc.kill()
        proc.wait()


def run_reference(args, files, out):
    with open(out, "wb") as f:
        elapsed, peak, _, _ = benchtime.run_measured(args + files, {"LC_ALL": "C", "PATH": "/usr/bin:/bin"},
                                                     stdout=f)
    return elapsed, peak / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", action="append", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("folder")
    a = ap.parse_args()
    folder = os.path.abspath(a.folder)
    files = sorted((n for n in os.listdir(folder) if n.lower().endswith(".txt")), key=str.lower)
    tmp = tempfile.mkdtemp(prefix="window-bench-")
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    if xvfb.poll() is not None:
        sys.exit(f"Xvfb could not start on {DISPLAY} (in use?)")
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=DISPLAY),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    try:
        x = X()
        total = sum(os.path.getsize(os.path.join(folder, n)) for n in files)
        for n in files:  # in the page cache for every program
            with open(os.path.join(folder, n), "rb") as f:
                f.read()
        print(f"{len(files)} files, {total / 1e6:.0f} MB")
        rows = []
        refs = {}
        cwd = os.getcwd()
        os.chdir(folder)
        for name, args in (("rg -o -j1", ["rg", "-o", "-j1", "--no-filename", "--no-line-number", PATTERN]),
                           ("grep -aoE", ["grep", "-aohE", PATTERN])):
            times = [run_reference(args, files, os.path.join(tmp, "ref.out")) for _ in range(a.runs)]
            with open(os.path.join(tmp, "ref.out"), "rb") as f:
                refs[name] = f.read()
            rows.append((name, min(t for t, _ in times), max(p for _, p in times), "-"))
        os.chdir(cwd)
        same_refs = refs["rg -o -j1"] == refs["grep -aoE"]
        for binary in (os.path.abspath(b) for b in a.binary):
            runs = []
            for r in range(a.runs):
                save = os.path.join(tmp, f"saved{len(rows)}.txt") if r == a.runs - 1 else None
                runs.append(run_window(x, binary, folder, save))
            same = None
            if save and os.path.exists(save):
                with open(save, "rb") as f:
                    same = f.read().replace(b"\r\n", b"\n") == refs["rg -o -j1"]
            rows.append((binary, min(t for t, _, _ in runs), max(p for _, p, _ in runs),
                         f"{max(s for _, _, s in runs):.0f} ms (runs: "
                         + ", ".join(f"{t:.2f} s/{s:.0f} ms" for t, _, s in runs)
                         + f"), output {'equal' if same else 'DIFFERS' if same is False else 'not saved'}"))
        fastest = min(t for n, t, _, _ in rows[:2])
        lines = refs["rg -o -j1"].count(b"\n")
        print(f"references' outputs equal: {same_refs} ({lines} lines)")
        print("| program | best of %d | x fastest reference | peak memory | worst UI stall |" % a.runs)
        print("|---|---|---|---|---|")
        for name, t, p, s in rows:
            print(f"| {name} | {t:.3f} s | {t / fastest:.2f}x | {p:.0f} MB | {s} |")
    finally:
        wm.kill()
        xvfb.kill()
        subprocess.run(["rm", "-rf", tmp])


if __name__ == "__main__":
    main()
