#!/usr/bin/env python3
"""Saverloom against XScreenSaver's GLSlideshow on the same pictures, side by side.

Both programs play four generated 1920 x 1080 JPEG pictures, panning, full screen on an Xvfb
screen (1280 x 720 and 1920 x 1080), in alternating runs (Saverloom, GLSlideshow, Saverloom,
...). For each run, after a warm-up: process CPU (every thread, and the children it starts)
per second and per frame, frames per second (buffer swaps, counted by libswap_counter.so
loaded into the program), and peak memory (VmHWM). Then, in process and headless, the
document's load against a bare libjpeg-turbo decode of its pictures, for 4 and 8 pictures,
and the memory the loaded document holds per decoded byte; last, headless, the peak memory of an
empty document against that of the four pictures after 4 and after 100 slides. Figures are medians over the pairs;
ratios are Saverloom / GLSlideshow.

Installs nothing: needs Xvfb, xscreensaver-gl's glslideshow and a build of this project (with
bench/peer_helper and bench/libswap_counter.so). Without them it says what is missing and
exits 0.

With --builtin S, also the built-in scene over its first S seconds (all its slides in 82 s)
against GLSlideshow over the same time.

usage: peer_bench.py [--build DIR] [--pairs N] [--seconds S] [--warmup S] [--sizes WxH,...|none]
                     [--builtin S]
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
GLSLIDESHOW = ["/usr/libexec/xscreensaver/glslideshow", "/usr/lib/xscreensaver/glslideshow"]


def find_glslideshow():
    for path in GLSLIDESHOW:
        if os.access(path, os.X_OK):
            return path
    return shutil.which("glslideshow")


def proc_stat(pid):
    """(utime + stime, cutime + cstime, parent) in ticks, or None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14]), int(fields[1])


def tree_cpu_seconds(root):
    """CPU of a process, of its live descendants and of the children it has reaped."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = proc_stat(int(name))
            if stat:
                parents[int(name)] = stat
    total = 0
    for pid, (own, reaped, _) in parents.items():
        p, depth = pid, 0
        while p in parents and p != root and depth < 64:
            p, depth = parents[p][2], depth + 1
        if p == root:
            total += own + reaped
    return total / TICK


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def read_swaps(path):
    try:
        with open(path, "rb") as f:
            data = f.read(8)
        return int.from_bytes(data, "little") if len(data) == 8 else 0
    except OSError:
        return 0


def terminate(proc, within):
    """SIGTERM, then SIGKILL if the process has not ended `within` seconds later; True if it
    ended on SIGTERM."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=within)
        return True
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return False


class Xvfb:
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

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def measure(command, env, warmup, seconds, swap_file):
    """Runs a program for warmup + seconds; its figures over the last `seconds`."""
    with open(swap_file, "wb") as f:
        f.write(bytes(8))
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        time.sleep(warmup)
        if proc.poll() is not None:
            raise RuntimeError("%s ended early: %s" % (command[0], proc.stderr.read().decode(errors="replace")[-400:]))
        swaps0, cpu0, t0 = read_swaps(swap_file), tree_cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        swaps1, cpu1, t1 = read_swaps(swap_file), tree_cpu_seconds(proc.pid), time.monotonic()
        peak = peak_kib(proc.pid)
    finally:
        terminate(proc, 10)
    frames = swaps1 - swaps0
    elapsed = t1 - t0
    cpu = cpu1 - cpu0
    return {"cpu_per_s": cpu / elapsed, "fps": frames / elapsed,
            "cpu_ms_per_frame": 1000.0 * cpu / frames if frames else float("inf"), "peak_mib": peak / 1024.0}


def helper_load(helper, document, pictures):
    out = subprocess.run([helper, "load", document] + pictures, capture_output=True, text=True, check=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def helper_memory(helper, document, slides):
    out = subprocess.run([helper, "memory", document, str(slides)], capture_output=True, text=True, check=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines())}


def make_scene(tool, helper, folder, count, still=False):
    os.makedirs(folder, exist_ok=True)
    subprocess.run([helper, "pictures", folder, str(count), "1920", "1080"], check=True)
    scene = os.path.join(folder, "scene.json")
    if still:
        with open(scene) as f:
            data = json.load(f)
        data["show"]["slides"] = data["show"]["slides"][:1]
        data["show"]["slides"][0]["layer"]["fields"]["camera"]["panEnabled"] = 0
        data["resources"]["images"] = data["resources"]["images"][:1]
        with open(scene, "w") as f:
            json.dump(data, f)
    document = os.path.join(folder, "scene.dds")
    subprocess.run([tool, "pack", scene, "-o", document], check=True, stdout=subprocess.DEVNULL)
    return document, sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".jpg"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=12.0)
    parser.add_argument("--warmup", type=float, default=4.0)
    parser.add_argument("--sizes", default="1280x720,1920x1080", help="screen sizes, or 'none'")
    parser.add_argument("--builtin", type=float, default=0.0,
                        help="also the built-in scene over this many seconds (82 covers all its slides) at 1920 x 1080")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    saver = os.path.join(build, "saverloom")
    tool = os.path.join(build, "saverloom-tool")
    helper = os.path.join(build, "bench", "peer_helper")
    counter = os.path.join(build, "bench", "libswap_counter.so")
    glslideshow = find_glslideshow()
    missing = [name for name, ok in [("Xvfb", shutil.which("Xvfb")), ("glslideshow (xscreensaver-gl)", glslideshow),
                                     (saver, os.access(saver, os.X_OK)), (tool, os.access(tool, os.X_OK)),
                                     (helper, os.access(helper, os.X_OK)), (counter, os.path.exists(counter))] if not ok]
    if missing:
        print("peer benchmark skipped; missing: " + ", ".join(missing))
        return 0

    work = tempfile.mkdtemp(prefix="saverloom-peer-")
    try:
        document, pictures = make_scene(tool, helper, os.path.join(work, "four"), 4)
        still_document, _ = make_scene(tool, helper, os.path.join(work, "still"), 1, still=True)
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config"))
        # GLSlideshow takes its pictures from the folder the XScreenSaver preferences name.
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write("imageDirectory: %s\ngrabDesktopImages: False\nchooseRandomImages: True\n" % os.path.dirname(pictures[0]))
        swap_file = os.path.join(work, "swaps")
        base = {k: v for k, v in os.environ.items() if k not in ("XSCREENSAVER_WINDOW", "LD_PRELOAD")}
        base.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), SDL_AUDIODRIVER="dummy",
                    SWAP_COUNT_FILE=swap_file)
        # One slide lasts 2 + 12 + 2 s in Saverloom's scene; GLSlideshow is set alike.
        peer_command = [glslideshow, "-root", "-duration", "16", "-fade", "2", "-pan", "8"]
        saver_command = [saver, "-root", "--scene", document, "--mute"]

        print("Saverloom / GLSlideshow, medians of %d pairs, %.0f s each after %.0f s warm-up"
              % (args.pairs, args.seconds, args.warmup))
        keys = [("cpu_ms_per_frame", "process CPU per frame (ms)"), ("cpu_per_s", "process CPU per second (s/s)"),
                ("fps", "frames per second"), ("peak_mib", "peak memory (MiB)")]
        for size in ([] if args.sizes == "none" else args.sizes.split(",")):
            width, height = (int(v) for v in size.split("x"))
            xvfb = Xvfb(width, height)
            try:
                env = dict(base, DISPLAY=xvfb.display)
                runs = {"saverloom": [], "glslideshow": [], "still": []}
                for _ in range(args.pairs):
                    runs["saverloom"].append(measure(saver_command, dict(env, SDL_OPENGL_LIBRARY=counter),
                                                     args.warmup, args.seconds, swap_file))
                    runs["glslideshow"].append(measure(peer_command, dict(env, LD_PRELOAD=counter), args.warmup,
                                                       args.seconds, swap_file))
                runs["still"].append(measure([saver, "-root", "--scene", still_document, "--mute"],
                                             dict(env, SDL_OPENGL_LIBRARY=counter), args.warmup, args.seconds,
                                             swap_file))
            finally:
                xvfb.close()
            print("\n%s:" % size)
            print("  %-32s %12s %12s %8s" % ("", "Saverloom", "GLSlideshow", "ratio"))
            for key, label in keys:
                ours = statistics.median(r[key] for r in runs["saverloom"])
                theirs = statistics.median(r[key] for r in runs["glslideshow"])
                ratio = ours / theirs if theirs else float("inf")
                print("  %-32s %12.2f %12.2f %7.2fx" % (label, ours, theirs, ratio))
            still = runs["still"][0]
            print("  %-32s %12.3f s/s, %.1f frames/s" % ("a still slide: CPU per second", still["cpu_per_s"],
                                                          still["fps"]))

        if args.builtin > 0:
            xvfb = Xvfb(1920, 1080)
            try:
                env = dict(base, DISPLAY=xvfb.display)
                ours, theirs = [], []
                for _ in range(args.pairs):
                    ours.append(measure([saver, "-root", "--mute"], dict(env, SDL_OPENGL_LIBRARY=counter), 1.0,
                                        args.builtin, swap_file))
                    theirs.append(measure(peer_command, dict(env, LD_PRELOAD=counter), 1.0, args.builtin, swap_file))
            finally:
                xvfb.close()
            print("\nThe built-in scene, %.0f s from its start, against GLSlideshow on the four pictures, 1920x1080:"
                  % args.builtin)
            print("  %-32s %12s %12s %8s" % ("", "Saverloom", "GLSlideshow", "ratio"))
            for key, label in keys:
                a, b = statistics.median(r[key] for r in ours), statistics.median(r[key] for r in theirs)
                print("  %-32s %12.2f %12.2f %7.2fx" % (label, a, b, a / b if b else float("inf")))

        eight_document, eight_pictures = make_scene(tool, helper, os.path.join(work, "eight"), 8)
        four = helper_load(helper, document, pictures)
        eight = helper_load(helper, eight_document, eight_pictures)
        extra = (eight["load_ms"] - four["load_ms"]) / max(eight["bare_decode_ms"] - four["bare_decode_ms"], 1e-9)
        print("\nDocument load, headless at 1920 x 1080, against a bare libjpeg-turbo decode of its pictures:")
        print("  4 pictures: %.1f ms against %.1f ms: %.2fx" % (four["load_ms"], four["bare_decode_ms"],
                                                               four["load_vs_decode"]))
        print("  8 pictures: %.1f ms against %.1f ms: %.2fx; per extra picture %.2fx"
              % (eight["load_ms"], eight["bare_decode_ms"], eight["load_vs_decode"], extra))
        print("  memory the loaded document holds: %.0f MiB for %.0f MiB of decoded pictures: %.2fx"
              % (four["held_kib"] / 1024.0, four["decoded_bytes"] / 2.0 ** 20, four["held_vs_decoded"]))

        empty_document, _ = make_scene(tool, helper, os.path.join(work, "empty"), 0)
        baseline = helper_memory(helper, empty_document, 4)
        after_four = helper_memory(helper, document, 4)
        after_hundred = helper_memory(helper, document, 100)
        decoded_mib = four["decoded_bytes"] / 2.0 ** 20
        above = (after_four["peak_kib"] - baseline["peak_kib"]) / 1024.0
        print("\nPeak memory, headless at 1920 x 1080, two frames a second of show time:")
        print("  empty document (baseline): %.0f MiB" % (baseline["peak_kib"] / 1024.0))
        print("  4 pictures, after 4 slides: %.0f MiB, %.0f MiB above the baseline, against %.0f MiB "
              "(1.5 x %.0f MiB decoded + 40 MiB)" % (after_four["peak_kib"] / 1024.0, above, 1.5 * decoded_mib + 40,
                                                     decoded_mib))
        print("  the same after 100 slides: %.0f MiB (%+.1f MiB); device objects %d textures, %d render targets, "
              "%d buffers after 4 and %d, %d, %d after 100"
              % (after_hundred["peak_kib"] / 1024.0, (after_hundred["peak_kib"] - after_four["peak_kib"]) / 1024.0,
                 after_four["textures"], after_four["render_targets"], after_four["buffers"],
                 after_hundred["textures"], after_hundred["render_targets"], after_hundred["buffers"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
