#!/usr/bin/env python3
"""The saver's window shows what `saverloom-tool render` draws headless: the built-in scene and
every gallery scene, each at a few show times held with --at, drawn by the saver into the root
window of a small Xvfb screen and compared pixel for pixel with the render of the same time.

usage: test_window_matches_render.py SAVERLOOM SAVERLOOM_TOOL GALLERY_DIR [OUT_DIR]
"""
import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile
import time

SAVER, TOOL, GALLERY = sys.argv[1:4]
OUT = sys.argv[4] if len(sys.argv) > 4 else tempfile.mkdtemp(prefix="saverloom-window-")
os.makedirs(OUT, exist_ok=True)
WIDTH, HEIGHT = 320, 240
# Show times: the first slides' effects (the built-in scene's glints on the lake come from 3 s
# on), later slides and the fades between them.
TIMES = {"builtin": [4.0, 9.5, 23.0], "default": [2.0, 7.0, 13.5]}
READY_WITHIN = 60


class Xvfb:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as pipe:
            number = pipe.readline().decode().strip()
        self.env = dict(os.environ, DISPLAY=":" + number, SDL_AUDIODRIVER="dummy",
                        XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="saverloom-config-"))
        self.env.pop("XSCREENSAVER_WINDOW", None)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def clock_now():
    return time.strftime("%H:%M:%S", time.localtime())


def window_frame(x, scene_args, at, shot):
    """The saver held at `at` in the root window; the local times its clocks may have read."""
    ready = shot + ".ready"
    if os.path.exists(ready):
        os.remove(ready)  # a run before this one's
    before = time.time()
    saver = subprocess.Popen([SAVER, "-root", "--at", str(at)] + scene_args,
                             env=dict(x.env, SAVERLOOM_READY_FILE=ready), stdout=subprocess.DEVNULL)
    try:
        end = time.time() + READY_WITHIN
        while not os.path.exists(ready) and saver.poll() is None and time.time() < end:
            time.sleep(0.02)
        if not os.path.exists(ready):
            return None, []
        after = time.time()
        subprocess.run(["import", "-window", "root", shot], env=x.env, check=True)
    finally:
        saver.terminate()
        saver.wait()
    # The clocks read the local time once, on the held frame: a second between the start and now.
    clocks = sorted({time.strftime("%H:%M:%S", time.localtime(t)) for t in range(int(before), int(after) + 1)})
    return shot, clocks


def differences(a, b):
    """Pixels that differ at all, and the largest difference of a channel (0..255)."""
    def metric(name):
        r = subprocess.run(["compare", "-metric", name, a, b, "null:"], capture_output=True, text=True)
        return r.stderr.split()[0]
    pixels = int(float(metric("AE")))
    peak = float(metric("PAE")) / 65535 * 255
    return pixels, peak


def check_scene(name, scene_args, times):
    results = []
    x = Xvfb()
    try:
        for at in times:
            stem = os.path.join(OUT, "%s-%g" % (name, at))
            shot, clocks = window_frame(x, scene_args, at, stem + "-window.png")
            if not shot:
                results.append((False, "%s at %g s: the saver showed no scene" % (name, at)))
                continue
            best = None
            for clock in clocks:
                render = "%s-render-%s.png" % (stem, clock.replace(":", ""))
                subprocess.run([TOOL, "render"] + scene_args + ["--size", "%dx%d" % (WIDTH, HEIGHT), "--time", str(at),
                                "--clock", clock, "-o", render], check=True, stdout=subprocess.DEVNULL)
                # The render keeps an alpha channel; the screen has none.
                subprocess.run(["convert", render, "-alpha", "off", render], check=True)
                diff = differences(shot, render)
                if best is None or diff < best:
                    best = diff
                if diff[0] == 0:
                    break
            results.append((best[0] == 0, "%s at %g s: %d of %d pixels differ, largest difference %.0f"
                            % (name, at, best[0], WIDTH * HEIGHT, best[1])))
    finally:
        x.close()
    return results


def main():
    scenes = [("builtin", [])]
    for path in sorted(glob.glob(os.path.join(GALLERY, "*.sld"))):
        scenes.append((os.path.splitext(os.path.basename(path))[0], ["--scene", path]))
    if len(scenes) < 2:
        print("FAIL no gallery scenes in " + GALLERY)
        return 1
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        jobs = [pool.submit(check_scene, name, args, TIMES.get(name, TIMES["default"])) for name, args in scenes]
        for job in jobs:
            for good, what in job.result():
                print(("ok   " if good else "FAIL ") + what, flush=True)
                failures += not good
    print("frames in " + OUT)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
