#!/usr/bin/env python3
"""The Windows saver under Wine: the tool's render of the built-in scene against the Linux
tool's render of the same time, export writing a Windows saver that plays a document,
Saverloom.scr /p HWND drawing into a window of another process, /s drawing full screen and
ending on a key, and /c with OK writing the settings into the registry.

usage: test_windows_saver.py WINE_RUN SAVERLOOM_SCR TOOL_EXE LINUX_TOOL OUT_DIR PREVIEW_HOST_EXE

WINE_RUN is scripts/wine-run.sh (its prefix and display are used; DISPLAY is set from it).
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

WINE_RUN, SAVER, TOOL, LINUX_TOOL, OUT, PREVIEW_HOST = sys.argv[1:7]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from png_diff import read_png  # noqa: E402
FAILURES = []
# Renders differ where a decoder or the maths library rounds otherwise: at most this much in
# any channel.
TOLERANCE = 4
KEY = r"HKCU\Software\Pictavia\Saverloom\Screensaver"
# The show time the preview holds: the first slide with its glints, after its title (in DejaVu
# Serif, which Windows does not have) has gone.
PREVIEW_AT = 14


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def wine(*args, timeout=120, env=None):
    return subprocess.run([WINE_RUN, *args], capture_output=True, text=True, timeout=timeout, env=env)


def display():
    """The display wine-run.sh runs its programs on (it starts one when there is none)."""
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    wine("cmd", "/c", "exit")
    prefix = os.environ.get("SAVERLOOM_WINEPREFIX") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "saverloom-wine")
    with open(prefix + ".display") as f:
        return f.read().strip()


class Screen:
    """The X display's root window, read back through Xlib."""

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError("cannot open the display " + name)

    def samples(self, width=1280, height=800, step=40):
        """The colours of a grid of points over the screen."""
        image = self.x.XGetImage(self.display, self.x.XDefaultRootWindow(self.display), 0, 0, width, height,
                                 0xFFFFFFFF, 2)
        if not image:
            return []
        points = [self.x.XGetPixel(image, x, y) & 0xFFFFFF
                  for y in range(step // 2, height, step) for x in range(step // 2, width, step)]
        self.x.XDestroyImage(image)
        return points


def shows_picture(points):
    """Neither black nor one flat colour: the scene, not an empty window."""
    lit = [p for p in points if p]
    return len(lit) > len(points) // 2 and len(set(points)) > 20


def registry_dword(name):
    """The REG_DWORD value `name` under the settings key, or None."""
    result = wine("reg", "query", KEY, "/v", name)
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-2] == "REG_DWORD":
            return int(parts[-1], 16)
    return None


def render_matches_linux():
    """The tool's frame at 12 s and 37 s, Windows against Linux."""
    for at in ("12", "37"):
        common = ["render", "--size", "320x180", "--from", at, "--to", at, "--fps", "1", "--clock", "10:10:30"]
        linux = os.path.join(OUT, f"linux-{at}.png")
        windows = os.path.join(OUT, f"windows-{at}.png")
        subprocess.run([LINUX_TOOL, *common, "-o", linux], check=True, capture_output=True, timeout=120)
        wine(TOOL, *common, "-o", windows, timeout=300)
        linux, windows = linux.replace(".png", "-0000.png"), windows.replace(".png", "-0000.png")
        check(os.path.exists(windows), f"saverloom-tool.exe rendered the built-in scene at {at} s")
        if not os.path.exists(windows):
            continue
        diff = subprocess.run([sys.executable, os.path.join(HERE, "png_diff.py"), linux, windows,
                               "--tolerance", str(TOLERANCE)], capture_output=True, text=True)
        check(diff.returncode == 0, f"the render at {at} s is the Linux one within {TOLERANCE} ({diff.stdout.strip()})")


def export_writes_a_windows_saver():
    """export of a document: a copy of Saverloom.scr whose own scene it is, as inspect shows."""
    sample = os.path.join(OUT, "sample.sld")
    exported = os.path.join(OUT, "Sample.scr")
    wine(TOOL, "make-sample", "-o", sample)
    wine(TOOL, "export", sample, "-o", exported, "--saver", SAVER)
    check(os.path.exists(exported), "saverloom-tool.exe export wrote a saver")
    ours = wine(TOOL, "inspect", exported).stdout
    document = wine(TOOL, "inspect", sample).stdout
    check(bool(document) and ours == document, "the exported saver plays the document as its own scene")
    # Names outside every legacy code page, through the arguments and the file calls.
    named = os.path.join(OUT, "\u043e\u0431\u0440\u0430\u0437\u0435\u0446.sld")
    shutil.copyfile(sample, named)
    check(wine(TOOL, "inspect", named).stdout == document, "inspect reads a document whose name is Cyrillic")
    wine(TOOL, "render", "--scene", named, "--size", "64x36", "--time", "3", "-o", named + ".png")
    check(os.path.exists(named + ".png"), "render writes a picture whose name is Cyrillic")


def preview_draws_into_another_process_window():
    """/p HWND from another process's window: drawn into a child of it, ended with it. Under
    Wine that child's GL drawing is not on the screen, and the pane's process reads it as black
    or as the pane's own background, so the saver writes the frame it presented
    (SAVERLOOM_FRAME_FILE), held at PREVIEW_AT s, to be compared with the Linux render."""
    work = tempfile.mkdtemp(prefix="saverloom-win-preview-")
    ready, frame = os.path.join(work, "ready"), os.path.join(work, "frame.png")
    before = time.time()
    host = wine(PREVIEW_HOST, SAVER, ready, frame, "--at", str(PREVIEW_AT), timeout=300)
    after = time.time()
    for line in host.stdout.splitlines():
        if line.startswith(("ok", "FAIL")):
            check(line.startswith("ok"), "/p: " + line[4:].strip())
    check(host.returncode == 0, "/p: the preview host's checks passed")
    check(os.path.exists(frame), "/p: the preview wrote the frame it presented")
    if not os.path.exists(frame):
        return
    width, height = read_png(frame)[:2]
    check(width > 100 and height > 100, f"/p: the presented frame has the pane's size ({width} x {height})")
    best = None
    for t in range(int(before), int(after) + 1):
        clock = time.strftime("%H:%M:%S", time.localtime(t))
        render = os.path.join(OUT, f"preview-linux-{clock.replace(':', '')}.png")
        subprocess.run([LINUX_TOOL, "render", "--size", f"{width}x{height}", "--time", str(PREVIEW_AT),
                        "--clock", clock, "-o", render], check=True, capture_output=True, timeout=120)
        diff = subprocess.run([sys.executable, os.path.join(HERE, "png_diff.py"), frame, render,
                               "--tolerance", str(TOLERANCE)], capture_output=True, text=True)
        if best is None or diff.returncode == 0:
            best = diff
        if diff.returncode == 0:
            break
    shutil.copyfile(frame, os.path.join(OUT, "preview-windows.png"))
    check(best.returncode == 0,
          f"/p: the presented frame is the Linux render at {PREVIEW_AT} s within {TOLERANCE} ({best.stdout.strip()})")


def full_screen_ends_on_a_key(screen, env):
    """/s: a topmost window showing the scene, gone after a key press."""
    ready = os.path.join(tempfile.mkdtemp(prefix="saverloom-win-ready-"), "ready")
    run_env = dict(env, SAVERLOOM_READY_FILE=ready)
    saver = subprocess.Popen([WINE_RUN, SAVER, "/S"], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.time() + 180
    while time.time() < deadline and saver.poll() is None:
        if os.path.exists(ready) and "scene" in open(ready).read():
            break
        time.sleep(0.5)
    check(os.path.exists(ready), "/S presented the scene on every monitor")
    time.sleep(1)
    check(shows_picture(screen.samples()), "/S shows the scene full screen")
    subprocess.run(["xdotool", "key", "space"], env=env, timeout=30)
    try:
        saver.wait(timeout=60)
        ended = True
    except subprocess.TimeoutExpired:
        saver.kill()
        ended = False
    check(ended, "a key press ends /S")


def settings_ok_writes_the_registry(env):
    """/c: the settings dialog; OK writes the picture position, opening the screen settings."""
    wine("reg", "delete", KEY, "/f")
    dialog = subprocess.Popen([WINE_RUN, SAVER, "/c"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = None
    deadline = time.time() + 120
    while time.time() < deadline and not found:
        search = subprocess.run(["xdotool", "search", "--name", "^Saverloom$"], env=env, capture_output=True, text=True)
        found = search.stdout.split()[0] if search.stdout.split() else None
        time.sleep(0.5)
    check(found is not None, "/c opens the settings dialog")
    if found:
        time.sleep(1)
        # Through XTEST: a key sent to a window with XSendEvent stays pressed in Wine's
        # keyboard state and would close the next dialog too.
        subprocess.run(["xdotool", "windowfocus", "--sync", found], env=env, timeout=30)
        subprocess.run(["xdotool", "key", "Return"], env=env, timeout=30)
    try:
        dialog.wait(timeout=60)
        ended = True
    except subprocess.TimeoutExpired:
        dialog.kill()
        ended = False
    check(ended, "OK closes the settings dialog")
    check(registry_dword('"PicPos"') == 2, 'OK wrote "PicPos" = 2 (Fill) under ' + KEY)
    check(registry_dword("AllScreensSame") is not None, "opening the dialog wrote the screen settings")


def main():
    os.makedirs(OUT, exist_ok=True)
    name = display()
    env = dict(os.environ, DISPLAY=name)
    render_matches_linux()
    export_writes_a_windows_saver()
    preview_draws_into_another_process_window()
    full_screen_ends_on_a_key(Screen(name), env)
    settings_ok_writes_the_registry(env)
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
