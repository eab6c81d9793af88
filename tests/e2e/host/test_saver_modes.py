#!/usr/bin/env python3
"""The saver's modes under Xvfb: the 600 x 400 window, full screen with what ends it, drawing
into a window someone else made, a window id that is not a window, stop / continue /
terminate, and two monitors each showing the scene. Screenshots are checked for being neither
black nor one flat colour.

usage: test_saver_modes.py SAVERLOOM [SCREENSHOT_DIR]
"""
import ctypes
import ctypes.util
import itertools
import os
import signal
import subprocess
import sys
import tempfile
import time

SAVER = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="saverloom-e2e-")
READY_DIR = tempfile.mkdtemp(prefix="saverloom-ready-")
SAVER_NUMBERS = itertools.count(1)
FAILURES = []
# The saver runs at the lowest priority: on a loaded machine (a sanitizer build beside other
# builds) it may take a while to notice what ends it, or to load. The test waits for states
# (the saver's ready file, a screenshot), never for a fixed time, except to see that something
# does not happen.
ENDS_WITHIN = 60
# The first start on a fresh machine also fills the GL driver's shader cache.
READY_WITHIN = 180


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


class Xvfb:
    """An Xvfb server on a free display, optionally split into RandR monitors."""

    def __init__(self, width, height):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy",
                        XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="saverloom-config-"))
        self.env.pop("XSCREENSAVER_WINDOW", None)
        self.xlib = X11(self.display)

    def close(self):
        self.xlib.close()
        self.proc.terminate()
        self.proc.wait()

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=kw.get("timeout", 60))

    def start_saver(self, *args, env=None):
        """The saver, told to write "scene" into a file of its own once every monitor shows the scene."""
        ready = os.path.join(READY_DIR, "saver-%d" % next(SAVER_NUMBERS))
        proc = subprocess.Popen([SAVER] + list(args), env=dict(env or self.env, SAVERLOOM_READY_FILE=ready),
                                stdout=subprocess.DEVNULL)  # its standard error goes to the test's log
        proc.ready_file = ready
        return proc

    def wait_ready(self, proc, timeout=READY_WITHIN):
        """True once the saver says every monitor has presented its scene; False if it ends first."""
        end = time.time() + timeout
        while time.time() < end and proc.poll() is None:
            if os.path.exists(proc.ready_file):
                with open(proc.ready_file) as f:
                    if "scene" in f.read():
                        return True
            time.sleep(0.05)
        return False

    def wait_until(self, condition, timeout=READY_WITHIN, every=0.5):
        """Polls condition() until it gives a true value or the time is up; its last value."""
        end = time.time() + timeout
        while True:
            value = condition()
            if value or time.time() > end:
                return value
            time.sleep(every)

    def screenshot(self, name):
        path = os.path.join(SHOTS, name + ".png")
        self.run("import", "-window", "root", path)
        return path

    def region_stats(self, path, x, y, w, h):
        """Mean and standard deviation (0..1) of a region of a screenshot."""
        out = self.run("convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-colorspace", "gray",
                       "-format", "%[fx:mean] %[fx:standard_deviation]", "info:").stdout.split()
        return float(out[0]), float(out[1])

    def shows_picture(self, path, x, y, w, h):
        mean, deviation = self.region_stats(path, x, y, w, h)
        return mean > 0.03 and deviation > 0.02, "mean %.3f, deviation %.3f" % (mean, deviation)

    def wait_for_picture(self, name, regions, timeout=READY_WITHIN):
        """Screenshots until every region shows a picture (a slow build loads slowly)."""
        end = time.time() + timeout
        while True:
            shot = self.screenshot(name)
            results = [self.shows_picture(shot, *region) for region in regions]
            if all(good for good, _ in results) or time.time() > end:
                return results
            time.sleep(0.5)

    def find_window(self, name, timeout=READY_WITHIN):
        end = time.time() + timeout
        while time.time() < end:
            r = self.run("xdotool", "search", "--onlyvisible", "--name", name)
            ids = r.stdout.split()
            if ids:
                return [int(i) for i in ids]
            time.sleep(0.2)
        return []


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    """Just enough Xlib through ctypes to make, destroy and split things."""

    class MonitorInfo(ctypes.Structure):
        _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                    ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                    ("outputs", ctypes.POINTER(ctypes.c_ulong))]

    class ScreenResources(ctypes.Structure):
        _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                    ("crtcs", ctypes.c_void_p), ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.rr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for f in ("XMapWindow", "XDestroyWindow"):
            getattr(x, f).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEvent)]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.rr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(X11.MonitorInfo)]
        self.rr.XRRGetScreenResources.restype = ctypes.POINTER(X11.ScreenResources)
        self.rr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.dpy = None
        for _ in range(50):
            self.dpy = x.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        self.root = x.XDefaultRootWindow(self.dpy)

    def create_window(self, x, y, w, h):
        win = self.x.XCreateSimpleWindow(self.dpy, self.root, x, y, w, h, 0, 0, 0x202020)
        self.x.XMapWindow(self.dpy, win)
        self.x.XSync(self.dpy, 0)
        return win

    def destroy_window(self, win):
        self.x.XDestroyWindow(self.dpy, win)
        self.x.XSync(self.dpy, 0)

    def split_monitors(self, rects):
        """Replaces the screen's monitor by one RandR monitor per rectangle (xrandr --setmonitor)."""
        res = self.rr.XRRGetScreenResources(self.dpy, self.root)
        output = (ctypes.c_ulong * 1)(res.contents.outputs[0])
        for i, (x, y, w, h) in enumerate(rects):
            info = X11.MonitorInfo(self.x.XInternAtom(self.dpy, b"SAVERLOOM-%d" % i, 0), 1 if i == 0 else 0, 0,
                                   1 if i == 0 else 0, x, y, w, h, w // 4, h // 4,
                                   output if i == 0 else None)
            self.rr.XRRSetMonitor(self.dpy, self.root, ctypes.byref(info))
        self.x.XSync(self.dpy, 0)

    def request_close(self, win):
        """What a window manager sends for the close button: WM_PROTOCOLS with WM_DELETE_WINDOW."""
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = win
        event.xclient.message_type = self.x.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.x.XSendEvent(self.dpy, win, 0, 0, ctypes.byref(event))
        self.x.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None


def audio_rms(path):
    """Root mean square (0..1) of what SDL's disk audio driver wrote (16-bit samples)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return 0.0
    samples = memoryview(data[:len(data) // 2 * 2]).cast("h")
    if not samples:
        return 0.0
    return (sum(v * v for v in samples) / len(samples)) ** 0.5 / 32768.0


def disk_audio(env, path):
    return dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=path)


def ended(proc, timeout):
    try:
        proc.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def full_screen_case(x, name, action):
    saver = x.start_saver("/s")
    ids = x.find_window("Saverloom")
    check(bool(ids), name + ": the full-screen window appears")
    check(x.wait_ready(saver), name + ": the scene is shown")
    result = action(saver)
    stop(saver)
    return result


def main():
    x = Xvfb(1024, 768)
    try:
        # /t: a 600 x 400 window that shows the scene.
        saver = x.start_saver("/t")
        ids = x.find_window("Saverloom")
        check(bool(ids), "/t opens a window")
        if ids:
            geometry = x.run("xdotool", "getwindowgeometry", str(ids[0])).stdout
            check("600x400" in geometry, "/t window is 600 x 400 (%s)" % " ".join(geometry.split()))
            x.wait_ready(saver)
            [(good, stats)] = x.wait_for_picture("windowed", [(50, 50, 600, 400)])
            check(good, "/t shows the scene (%s)" % stats)
            x.run("xdotool", "key", "--window", str(ids[0]), "a")
            x.run("xdotool", "mousemove", "--window", str(ids[0]), "10", "10", "click", "1")
            time.sleep(1)
            check(saver.poll() is None, "/t ignores keys and clicks")
        saver.send_signal(signal.SIGTERM)
        check(ended(saver, ENDS_WITHIN) and saver.returncode == 0, "/t ends cleanly on SIGTERM")
        stop(saver)

        # SIGINT and SIGHUP end it as SIGTERM does, and write no settings. How soon is a figure of
        # a quiet machine (a fraction of a second), not a check: a loaded one may take longer.
        def config_files():
            return sorted((os.path.join(d, f), os.path.getmtime(os.path.join(d, f)))
                          for d, _, files in os.walk(x.env["XDG_CONFIG_HOME"]) for f in files)
        for sig in (signal.SIGINT, signal.SIGHUP):
            saver = x.start_saver("/t")
            check(x.wait_ready(saver), "/t shows the scene before %s" % sig.name)
            before = config_files()
            saver.send_signal(sig)
            check(ended(saver, ENDS_WITHIN) and saver.returncode == 0,
                  "/t ends cleanly on %s (status %s)" % (sig.name, saver.returncode))
            check(config_files() == before, "/t writes no settings on %s" % sig.name)
            stop(saver)

        # /t: the window's close button ends it cleanly, the devices released before the window.
        saver = x.start_saver("/t")
        ids = x.find_window("Saverloom")
        check(x.wait_ready(saver), "/t shows the scene before its window is closed")
        if ids:
            x.xlib.request_close(ids[0])
        check(ended(saver, ENDS_WITHIN) and saver.returncode == 0,
              "/t ends cleanly when its window is closed (status %s)" % saver.returncode)
        stop(saver)

        # /c: Ctrl+C and SIGTERM end the settings dialog and its sub-dialogs as Cancel does.
        settings_file = os.path.join(x.env["XDG_CONFIG_HOME"], "saverloom", "settings.ini")
        for sig, sub_dialog in ((signal.SIGINT, False), (signal.SIGTERM, True)):
            saver = x.start_saver("/c")
            ids = x.find_window("Saverloom")
            if ids and sub_dialog:
                x.run("xdotool", "windowfocus", "--sync", str(ids[0]), "key", "alt+d")
                check(bool(x.find_window("Display Settings")), "/c: Alt+D opens Display Settings")
            # The dialogs take the signals before any of their windows shows.
            saver.send_signal(sig)
            what = "/c ends on %s%s" % (signal.Signals(sig).name, " with Display Settings open" if sub_dialog else "")
            check(bool(ids) and ended(saver, ENDS_WITHIN) and saver.returncode == 0, "%s (status %s)" % (what, saver.returncode))
            stop(saver)
            saved = open(settings_file).read() if os.path.exists(settings_file) else ""
            check('"PicPos"' not in saved, what + ": nothing saved")

        # A failure to start in settings mode is shown in a message box, closed with its OK.
        env = dict(x.env, MESA_GL_VERSION_OVERRIDE="3.0")  # no OpenGL 3.3
        saver = subprocess.Popen([SAVER, "/c"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ids = x.find_window("Saverloom")
        check(bool(ids) and saver.poll() is None, "/c without OpenGL 3.3 shows an error box")
        if ids:
            x.screenshot("settings-error-box")
            x.run("xdotool", "windowfocus", "--sync", str(ids[-1]), "key", "Return")
        check(ended(saver, ENDS_WITHIN) and saver.returncode == 0, "the error box closes with OK and the program ends")
        stop(saver)

        # /s: covers the screen; a key, a click, the sixth mouse move end it, the fifth does not.
        def shows(saver):
            [(good, stats)] = x.wait_for_picture("fullscreen", [(0, 0, 1024, 768)])
            check(good, "/s covers the screen with the scene (%s)" % stats)
            x.run("xdotool", "key", "space")
            return ended(saver, ENDS_WITHIN)
        check(full_screen_case(x, "/s key", shows), "/s ends on a key")

        def click(saver):
            x.run("xdotool", "click", "1")
            return ended(saver, ENDS_WITHIN)
        check(full_screen_case(x, "/s click", click), "/s ends on a click")

        def moves(saver):
            for i in range(5):
                x.run("xdotool", "mousemove", str(100 + 13 * i), str(200 + 7 * i))
                time.sleep(0.15)
            time.sleep(1)
            alive_after_five = saver.poll() is None
            check(alive_after_five, "/s keeps running after five mouse moves")
            x.run("xdotool", "mousemove", "600", "500")
            return alive_after_five and ended(saver, ENDS_WITHIN)
        check(full_screen_case(x, "/s moves", moves), "/s ends on the sixth mouse move")

        def close_request(saver):
            for win in x.find_window("Saverloom"):
                x.xlib.request_close(win)
            time.sleep(1.5)
            alive = saver.poll() is None
            x.run("xdotool", "key", "space")
            return alive and ended(saver, ENDS_WITHIN)
        check(full_screen_case(x, "/s close", close_request), "/s ignores a close request and still ends on a key")

        # A document that cannot be read: the error box, drifting.
        bad = os.path.join(tempfile.mkdtemp(prefix="saverloom-bad-"), "bad.sld")
        with open(bad, "w") as f:
            f.write("not a scene")
        saver = x.start_saver("--scene", bad, "/s")
        x.find_window("Saverloom")
        # The message names the file and the reason, which takes the larger box: 480 x 200 white
        # on black is 12.2 % of the screen.
        def box_shown():
            shot = x.screenshot("error-box-1")
            mean, _ = x.region_stats(shot, 0, 0, 1024, 768)
            return (shot, mean) if 0.10 < mean < 0.14 else None
        shown = x.wait_until(box_shown)
        mean = shown[1] if shown else x.region_stats(os.path.join(SHOTS, "error-box-1.png"), 0, 0, 1024, 768)[0]
        check(bool(shown), "an unreadable scene shows the error box (mean %.3f)" % mean)
        def box_moved():
            second = x.screenshot("error-box-2")
            differ = x.run("compare", "-metric", "AE", os.path.join(SHOTS, "error-box-1.png"), second,
                           "null:").stderr.split()
            return differ[0] if differ and float(differ[0]) > 1000 else None
        moved = x.wait_until(box_moved) if shown else None
        check(bool(moved), "the error box moves (%s pixels differ)" % (moved or "too few"))
        x.run("xdotool", "key", "x")
        check(ended(saver, ENDS_WITHIN), "a key ends the error mode")
        stop(saver)

        # /p ID: draws into a window the test made, and ends when it is destroyed.
        pane = x.xlib.create_window(700, 500, 240, 180)
        saver = x.start_saver("/p", str(pane))
        [(good, stats)] = x.wait_for_picture("preview", [(700, 500, 240, 180)])
        shot = os.path.join(SHOTS, "preview.png")
        check(good and saver.poll() is None, "/p draws into the given window (%s)" % stats)
        outside, _ = x.region_stats(shot, 0, 0, 600, 400)
        check(outside < 0.01, "/p draws nowhere else")
        x.xlib.destroy_window(pane)
        check(ended(saver, ENDS_WITHIN), "/p ends when its window is destroyed (status %s)" % saver.returncode)
        stop(saver)

        # A window id that is not a window.
        r = x.run(SAVER, "/p", "12345", timeout=15)
        check(r.returncode == 1 and "No preview available" in r.stderr,
              "/p with a bad id says 'No preview available' (status %d)" % r.returncode)
        r = x.run(SAVER, "-window-id", "0x7fffff0", timeout=15)
        check(r.returncode == 1 and "No preview available" in r.stderr, "-window-id with a bad id says so too")

        # -window-id into a window made here is a preview: no music.
        sound_dir = tempfile.mkdtemp(prefix="saverloom-sound-")
        pane = x.xlib.create_window(700, 500, 240, 180)
        preview_audio = os.path.join(sound_dir, "window-id.raw")
        saver = x.start_saver("-window-id", "0x%x" % pane, env=disk_audio(x.env, preview_audio))
        check(x.wait_ready(saver), "-window-id shows the scene")
        time.sleep(1)  # music would have started with the scene
        saver.send_signal(signal.SIGTERM)
        check(ended(saver, ENDS_WITHIN), "-window-id ends on SIGTERM")
        stop(saver)
        level = audio_rms(preview_audio)
        check(level == 0.0, "-window-id plays no music (rms %.4f)" % level)
        x.xlib.destroy_window(pane)

        # XScreenSaver's way: the window in the environment, with music; stop, continue, terminate.
        target = x.xlib.create_window(0, 0, 320, 240)
        root_audio = os.path.join(sound_dir, "root.raw")
        env = dict(disk_audio(x.env, root_audio), XSCREENSAVER_WINDOW="0x%x" % target)
        saver = x.start_saver("-root", env=env)
        check(x.wait_ready(saver), "-root shows the scene")
        x.wait_until(lambda: audio_rms(root_audio) > 0.001)  # the music has started
        saver.send_signal(signal.SIGSTOP)
        time.sleep(2)
        saver.send_signal(signal.SIGCONT)
        [(good, stats)] = x.wait_for_picture("xscreensaver-window", [(0, 0, 320, 240)])
        check(good and saver.poll() is None, "-root draws into XSCREENSAVER_WINDOW and survives stop / continue (%s)" % stats)
        saver.send_signal(signal.SIGTERM)
        check(ended(saver, ENDS_WITHIN) and saver.returncode == 0, "-root ends cleanly on SIGTERM")
        stop(saver)
        level = audio_rms(root_audio)
        check(level > 0.001, "-root plays the scene's music (rms %.4f)" % level)

        # XScreenSaver with two monitors: one -root saver per monitor on the same display; only
        # one opens the audio, and the other takes over when it ends.
        runtime = tempfile.mkdtemp(prefix="saverloom-runtime-")
        savers = []
        for i in range(2):
            window = x.xlib.create_window(330 * i, 0, 320, 240)
            audio = os.path.join(sound_dir, "monitor-%d.raw" % i)
            env = dict(disk_audio(x.env, audio), XSCREENSAVER_WINDOW="0x%x" % window, XDG_RUNTIME_DIR=runtime)
            saver = x.start_saver("-root", env=env)
            saver.audio = audio
            savers.append(saver)
        check(all(x.wait_ready(saver) for saver in savers), "two -root savers show the scene")
        playing = lambda: [saver for saver in savers if os.path.exists(saver.ready_file)
                           and "sound" in open(saver.ready_file).read().split()]
        x.wait_until(playing)
        time.sleep(3)  # the other has asked again meanwhile
        owners = playing()
        check(len(owners) == 1, "two savers on one display: one plays the sound (%d)" % len(owners))
        if len(owners) == 1:
            owner = owners[0]
            other = savers[1 - savers.index(owner)]
            x.wait_until(lambda: audio_rms(owner.audio) > 0.001)
            check(audio_rms(owner.audio) > 0.001 and not os.path.exists(other.audio),
                  "only its music is heard (rms %.4f; the other opened no audio)" % audio_rms(owner.audio))
            owner.send_signal(signal.SIGTERM)
            check(ended(owner, ENDS_WITHIN), "the saver playing the music ends on SIGTERM")
            took = x.wait_until(lambda: other in playing() and audio_rms(other.audio) > 0.001)
            check(bool(took), "the other saver takes the music over (rms %.4f)" % audio_rms(other.audio))
        for saver in savers:
            stop(saver)
    finally:
        x.close()

    # Two monitors side by side, each with its own copy of the scene.
    x = Xvfb(1280, 480)
    try:
        x.xlib.split_monitors([(0, 0, 640, 480), (640, 0, 640, 480)])
        saver = x.start_saver("/s")
        check(x.wait_ready(saver), "two monitors: the scene is shown")
        ids = x.find_window("Saverloom")
        check(len(ids) == 2, "/s opens one window per monitor (%d)" % len(ids))
        results = x.wait_for_picture("two-monitors", [(640 * i, 0, 640, 480) for i in range(2)])
        for i, (good, stats) in enumerate(results):
            check(good, "monitor %d shows the scene (%s)" % (i + 1, stats))
        x.run("xdotool", "key", "Escape")
        check(ended(saver, ENDS_WITHIN), "two monitors: a key ends the saver")
        stop(saver)
    finally:
        x.close()

    print("screenshots in", SHOTS)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
