#!/usr/bin/env python3
"""What each effect class costs the user: the real saver, full screen under Xvfb, whole-process
processor time per frame, each gallery slide alone against the same slide without its effects.

Every slide of the gallery scenes (resources/gallery/*.json) becomes two one-slide documents:
the slide as it is, and the slide with no effects and no sounds (a 2D light's slide: with the
plain picture layer in place of the light). Both get a long show time and a
moving camera (a still slide is drawn once). The two run side by side, each on its own Xvfb
screen, with llvmpipe on one thread (LP_NUM_THREADS=1) so that several pairs can run at once
without sharing cores; frames are buffer swaps counted by libswap_counter.so. A row gives the
processor time per frame of both and their ratio, against the target of its family: 2.2 for
brushes and lights, 1.3 for every other class. Last, the load average over the run.

usage: effect_cost.py [--build DIR] [--only REGEX] [--seconds S] [--warmup S] [--jobs N]
                      [--size WxH] [--threads N] [--json FILE]
"""
import argparse
import copy
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_bench import Xvfb, measure  # noqa: E402

TARGETS = {"brushes": 2.2, "lights": 2.2}
OTHER_TARGET = 1.3
PLAIN_LAYER = "DS_2D_Light"


def slide_documents(gallery, work):
    """(family, slide name, class tag, [with effects, without]) JSON scenes for every slide."""
    family = os.path.splitext(os.path.basename(gallery))[0]
    with open(gallery) as f:
        scene = json.load(f)
    rows = []
    for index, slide in enumerate(scene["show"]["slides"]):
        tags = [e["tag"] for e in slide.get("effects", [])]
        # A 2D light with no effects is measured against the plain layer with its picture.
        light = not tags and slide["layer"]["tag"] != PLAIN_LAYER
        if light:
            tags = [slide["layer"]["tag"]]
        if not tags:
            continue
        pair = []
        for bare in (False, True):
            one = copy.deepcopy(scene)
            s = copy.deepcopy(slide)
            s["fields"]["show"] = 3600
            s["fields"]["fadeIn"] = 1
            if bare:
                s["effects"], s["sounds"] = [], []
            if bare and light:
                fields = s["layer"]["fields"]
                s["layer"] = {"tag": PLAIN_LAYER, "fields": {k: fields[k] for k in ("picture", "camera") if k in fields}}
            camera = s["layer"]["fields"].setdefault("camera", {})
            camera.update(panEnabled=1, zoom=max(int(camera.get("zoom", 0) or 0), 115), speed=40)
            one["show"]["slides"] = [s]
            path = os.path.join(work, "%s-%02d-%s.json" % (family, index, "bare" if bare else "effect"))
            with open(path, "w") as f:
                json.dump(one, f)
            pair.append(path)
        rows.append({"family": family, "slide": slide["fields"].get("name", "slide %d" % index),
                     "tag": "+".join(tags), "scenes": pair})
    return rows


def pack(tool, assets, scene):
    document = scene[:-5] + ".sld"
    subprocess.run([tool, "pack", scene, "--assets", assets, "-o", document], check=True,
                   stdout=subprocess.DEVNULL)
    return document


def load_average():
    with open("/proc/loadavg") as f:
        return [float(v) for v in f.read().split()[:3]]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--galleries", default=os.path.join(root, "resources", "gallery", "*.json"))
    parser.add_argument("--only", default="", help="a regular expression on the class tag or slide name")
    parser.add_argument("--seconds", type=float, default=8.0)
    parser.add_argument("--warmup", type=float, default=4.0)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 4),
                        help="pairs measured at once (each pair takes two processes)")
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--threads", default="1", help="LP_NUM_THREADS for llvmpipe ('' for its default)")
    parser.add_argument("--json", default="", help="also write the rows to this file")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    saver, tool = os.path.join(build, "saverloom"), os.path.join(build, "saverloom-tool")
    counter = os.path.join(build, "bench", "libswap_counter.so")
    assets = os.path.join(build, "resources", "generated")
    missing = [p for p, ok in [("Xvfb", shutil.which("Xvfb")), (saver, os.access(saver, os.X_OK)),
                               (tool, os.access(tool, os.X_OK)), (counter, os.path.exists(counter)),
                               (assets, os.path.isdir(assets))] if not ok]
    if missing:
        print("effect cost benchmark skipped; missing: " + ", ".join(missing))
        return 0
    width, height = (int(v) for v in args.size.split("x"))
    pattern = re.compile(args.only) if args.only else None

    work = tempfile.mkdtemp(prefix="saverloom-cost-")
    try:
        rows = []
        for gallery in sorted(glob.glob(args.galleries)):
            rows += slide_documents(gallery, work)
        if pattern:
            rows = [r for r in rows if pattern.search(r["tag"]) or pattern.search(r["slide"])]
        for r in rows:
            r["documents"] = [pack(tool, assets, s) for s in r["scenes"]]
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config"))
        base = {k: v for k, v in os.environ.items() if k not in ("XSCREENSAVER_WINDOW", "LD_PRELOAD")}
        base.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), SDL_AUDIODRIVER="dummy",
                    SDL_OPENGL_LIBRARY=counter)
        if args.threads:
            base["LP_NUM_THREADS"] = args.threads

        loads = [load_average()]
        todo = list(enumerate(rows))
        lock = threading.Lock()

        def run_one(slot, document):
            xvfb = Xvfb(width, height)
            try:
                swaps = os.path.join(work, "swaps-%s" % slot)
                env = dict(base, DISPLAY=xvfb.display, SWAP_COUNT_FILE=swaps)
                return measure([saver, "-root", "--scene", document, "--mute"], env, args.warmup, args.seconds, swaps)
            finally:
                xvfb.close()

        def worker():
            while True:
                with lock:
                    if not todo:
                        return
                    index, row = todo.pop(0)
                results = [None, None]

                def side(k):
                    try:
                        results[k] = run_one("%d-%d" % (index, k), row["documents"][k])
                    except Exception as error:  # a row that fails is reported, not fatal
                        results[k] = {"error": str(error)}
                pair = [threading.Thread(target=side, args=(k,)) for k in (0, 1)]
                for t in pair:
                    t.start()
                for t in pair:
                    t.join()
                row["effect"], row["bare"] = results
                with lock:
                    loads.append(load_average())

        workers = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
        for t in workers:
            t.start()
        for t in workers:
            t.join()

        print("Processor time per frame, %s under Xvfb, LP_NUM_THREADS=%s, %d pairs at once, %.0f s after %.0f s"
              % (args.size, args.threads or "default", args.jobs, args.seconds, args.warmup))
        print("%-10s %-28s %9s %9s %7s %6s  %s" % ("family", "class", "effect ms", "bare ms", "ratio", "target", "slide"))
        over = 0
        for r in rows:
            target = TARGETS.get(r["family"], OTHER_TARGET)
            e, b = r.get("effect") or {}, r.get("bare") or {}
            if "error" in e or "error" in b:
                print("%-10s %-28s failed: %s" % (r["family"], r["tag"], (e.get("error") or b.get("error"))[-200:]))
                over += 1
                continue
            ratio = e["cpu_ms_per_frame"] / b["cpu_ms_per_frame"] if b["cpu_ms_per_frame"] else float("inf")
            r["ratio"], r["target"] = ratio, target
            over += ratio > target
            print("%-10s %-28s %9.1f %9.1f %6.2fx %5.1fx%s  %s" % (
                r["family"], r["tag"][:28], e["cpu_ms_per_frame"], b["cpu_ms_per_frame"], ratio, target,
                "" if ratio <= target else " over", r["slide"][:60]))
        peak = max(l[0] for l in loads)
        print("%d of %d slides over their target; load average (1 min) %.1f at the start, at most %.1f"
              % (over, len(rows), loads[0][0], peak))
        if args.json:
            with open(args.json, "w") as f:
                json.dump([{k: v for k, v in r.items() if k not in ("scenes", "documents")} for r in rows], f, indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
