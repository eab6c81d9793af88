"""Helpers of the install tests: installing the build into a temporary prefix, a private
Xvfb server, screenshots and what they show, and the processes a test started."""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import Dict, Iterator, List, Optional, Sequence

SANITIZER_RE = re.compile(r"ERROR: \w*Sanitizer|runtime error:|SUMMARY: \w*Sanitizer")

# What a screenshot of the playing scene must show (the loading picture is white on black,
# so it has no colour; a black or blank screen has no spread).
SCENE_MIN_MEAN = 30.0        # mean brightness, 0-255
SCENE_MIN_SPREAD = 10.0      # standard deviation of the brightness
SCENE_MIN_COLOURFUL = 0.25   # share of pixels whose channels differ by more than COLOUR_STEP
COLOUR_STEP = 20
FRAME_CHANGE_STEP = 6        # a pixel changed between two frames when a channel moved this much
FRAME_MIN_CHANGED = 0.002    # share of changed pixels that shows the scene is moving


class Failure(Exception):
    pass


def check(condition: bool, message: str) -> None:
    if not condition:
        raise Failure(message)


def run(cmd: Sequence[str], *, env: Optional[Dict[str, str]] = None, timeout: float = 120,
        check_status: bool = True, cwd: Optional[str] = None) -> subprocess.CompletedProcess:
    result = subprocess.run(list(cmd), env=env, cwd=cwd, timeout=timeout, capture_output=True, text=True)
    if check_status and result.returncode != 0:
        raise Failure("%s exited with %d\nstdout:\n%s\nstderr:\n%s" %
                      (" ".join(cmd), result.returncode, result.stdout, result.stderr))
    return result


@contextlib.contextmanager
def temporary_folder(readable_by_all: bool = False) -> Iterator[str]:
    folder = tempfile.mkdtemp(prefix="saverloom-install-")
    try:
        if readable_by_all:
            os.chmod(folder, 0o755)
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def install(cmake: str, build: str, prefix: str, destdir: Optional[str] = None,
            xscreensaver_config: str = "") -> str:
    """xscreensaver_config: where the install puts its copy of the settings description for
    XScreenSaver (its own folder, /usr/share/xscreensaver/config, in a real install); none
    when empty, so that a test never writes outside its folders."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = destdir
    env["SAVERLOOM_XSCREENSAVER_SYSTEM_CONFIGDIR"] = xscreensaver_config
    return run([cmake, "--install", build, "--prefix", prefix], env=env).stdout


def display_environment(display: str, home: Optional[str] = None) -> Dict[str, str]:
    env = {k: v for k, v in os.environ.items()
           if k not in ("XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY", "XAUTHORITY", "DESTDIR")}
    env["DISPLAY"] = display
    if home is not None:
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env["XDG_CACHE_HOME"] = os.path.join(home, ".cache")
    return env


@dataclass
class Server:
    display: str
    process: subprocess.Popen


@contextlib.contextmanager
def xvfb(width: int = 1024, height: int = 768) -> Iterator[Server]:
    """A private Xvfb; -displayfd picks a free display number, so parallel tests never race.
    No -auth: local clients of any user may connect, which the hack started as another user
    needs."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
         "-nolisten", "tcp", "+extension", "GLX"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 60
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        check(number.strip().isdigit(), "Xvfb did not start: %s" % (process.stderr.read().decode(errors="replace")
                                                                     if process.poll() is not None else "no display number"))
        yield Server(":" + number.decode().strip(), process)
    finally:
        os.close(read_end)
        stop(process)


def stop(process: subprocess.Popen, wait: float = 10) -> Optional[int]:
    """Ends a process this test started: SIGTERM, then SIGKILL. Returns its exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


@dataclass
class Picture:
    width: int
    height: int
    rgb: bytes

    def pixel_count(self) -> int:
        return self.width * self.height


def screenshot(display: str, path: str, crop: Optional[tuple] = None) -> Picture:
    """The whole screen (import -window root), saved as path, optionally cut to (x, y, w, h)."""
    env = display_environment(display)
    run(["import", "-window", "root", path], env=env, timeout=60)
    args = ["convert", path]
    if crop:
        x, y, w, h = crop
        args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
    size = run(args + ["-format", "%w %h", "info:"], timeout=60).stdout.split()
    raw = subprocess.run(args + ["-depth", "8", "rgb:-"], capture_output=True, timeout=60, check=True).stdout
    width, height = int(size[0]), int(size[1])
    check(len(raw) == width * height * 3, "screenshot %s: %d bytes for %dx%d" % (path, len(raw), width, height))
    return Picture(width, height, raw)


@dataclass
class Looks:
    mean: float
    spread: float
    colourful: float

    def __str__(self) -> str:
        return "mean brightness %.1f, spread %.1f, colourful share %.3f" % (self.mean, self.spread, self.colourful)


def looks(picture: Picture) -> Looks:
    data = picture.rgb
    n = picture.pixel_count()
    total = total_sq = 0.0
    colourful = 0
    for i in range(0, len(data), 3):
        r, g, b = data[i], data[i + 1], data[i + 2]
        y = 0.299 * r + 0.587 * g + 0.114 * b
        total += y
        total_sq += y * y
        if max(r, g, b) - min(r, g, b) > COLOUR_STEP:
            colourful += 1
    mean = total / n
    spread = max(total_sq / n - mean * mean, 0.0) ** 0.5
    return Looks(mean, spread, colourful / n)


def shows_scene(picture: Picture) -> bool:
    seen = looks(picture)
    return seen.mean >= SCENE_MIN_MEAN and seen.spread >= SCENE_MIN_SPREAD and seen.colourful >= SCENE_MIN_COLOURFUL


def changed_share(a: Picture, b: Picture) -> float:
    check((a.width, a.height) == (b.width, b.height), "frames of different sizes")
    changed = 0
    for i in range(0, len(a.rgb), 3):
        if (abs(a.rgb[i] - b.rgb[i]) > FRAME_CHANGE_STEP or abs(a.rgb[i + 1] - b.rgb[i + 1]) > FRAME_CHANGE_STEP or
                abs(a.rgb[i + 2] - b.rgb[i + 2]) > FRAME_CHANGE_STEP):
            changed += 1
    return changed / a.pixel_count()


WHOLE_SCREEN = ()


def wait_for_scene(display: str, folder: str, area_of, alive, timeout: float = 90):
    """Screenshots until one shows the scene; returns it and the area it was cut to.
    area_of() gives (x, y, w, h), WHOLE_SCREEN, or None while there is nothing to look at yet;
    alive() says whether the saver still runs."""
    deadline = time.monotonic() + timeout
    attempt = 0
    last = "none was taken"
    while time.monotonic() < deadline:
        check(alive(), "the saver ended before its scene was seen")
        area = area_of()
        if area is not None:
            attempt += 1
            path = os.path.join(folder, "scene-%02d.png" % attempt)
            picture = screenshot(display, path, area or None)
            if shows_scene(picture):
                print("scene seen in %s (%s)" % (path, looks(picture)))
                return picture, area or None
            last = "%s had %s" % (path, looks(picture))
        time.sleep(1)
    raise Failure("no screenshot showed the scene within %.0f s; the last, %s" % (timeout, last))


def expect_moving(display: str, folder: str, first: Picture, crop, seconds: float = 2.0, timeout: float = 60) -> None:
    """Screenshots every `seconds` until one shows the scene and differs enough from `first`, for
    at most `timeout` seconds: a slow machine draws few frames, and one may fall in a fade
    between slides."""
    deadline = time.monotonic() + timeout
    path = os.path.join(folder, "scene-later.png")
    while True:
        time.sleep(seconds)
        later = screenshot(display, path, crop)
        scene = shows_scene(later)
        share = changed_share(first, later)
        if (scene and share >= FRAME_MIN_CHANGED) or time.monotonic() > deadline:
            break
    print("%.3f of the pixels changed" % share)
    check(scene, "%s no longer shows the scene (%s)" % (path, looks(later)))
    check(share >= FRAME_MIN_CHANGED, "the scene did not move: only %.4f of the pixels changed within %.0f s (%s)" %
          (share, timeout, path))


def window_geometry(display: str, name: str) -> Optional[tuple]:
    """(x, y, width, height) of the top-level window called name, or None."""
    result = run(["xwininfo", "-name", name], env=display_environment(display), check_status=False, timeout=30)
    if result.returncode != 0:
        return None
    fields = {}
    for line in result.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    try:
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))
    except (KeyError, ValueError):
        return None


def top_level_windows(display: str) -> List[str]:
    """The names of the root window's children."""
    out = run(["xwininfo", "-root", "-children"], env=display_environment(display), timeout=30).stdout
    return re.findall(r'^\s+0x[0-9a-f]+ "([^"]*)"', out, re.MULTILINE)


def processes_running(executable: str) -> List[int]:
    """Processes whose program is executable (links resolved)."""
    wanted = os.path.realpath(executable)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(os.readlink("/proc/%s/exe" % entry)) == wanted:
                found.append(int(entry))
        except OSError:
            continue
    return found


def command_line_of(pid: int) -> List[str]:
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def no_sanitizer_report(text: str, what: str) -> None:
    match = SANITIZER_RE.search(text)
    check(match is None, "%s reported a sanitizer error:\n%s" % (what, text[max(0, match.start() - 200):][:4000]
                                                                 if match else ""))


def main_of(test, argv: List[str]) -> int:
    try:
        test(argv)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed")
    return 0
