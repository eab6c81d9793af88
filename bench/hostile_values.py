#!/usr/bin/env python3
"""Hostile values in well-formed scenes: what pack says, what one frame costs, how soon the saver ends.

Every case is one gallery slide of a class with one group of its fields set to a hostile value
(0, 1, 1e6, 2^31-1, -1, +-1e9, NaN, Infinity, a 1 MiB text). For each:
  pack      pack's answer: "ok" or its message;
  kept      the same scene packed with --keep-out-of-range (as another tool might write it), or
            "-" when it cannot be written at all (a negative count, a NaN count);
  frame     for a scene that packs either way: `saverloom-tool render` of one frame at
            1280 x 720 (load, the show stepped to 1 s, one frame) under /usr/bin/time -v: the
            process's user + system seconds, its wall seconds and its largest resident set;
  SIGTERM   the saver playing the scene full screen on a 1280 x 720 Xvfb, terminated once it
            shows the scene (or after 30 s): seconds from the signal to its exit.

usage: bench/hostile_values.py BUILD_DIR [OUT.md] [--only TAG]
"""
import copy
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from peer_bench import Xvfb, terminate

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GALLERY = os.path.join(ROOT, "resources", "gallery")
SIZE = (1280, 720)
READY_WITHIN = 30.0
HUGE = 2 ** 31 - 1
MIB_TEXT = ("hostile " * (1 << 17))[: 1 << 20]

COUNTS = [0, 1, 10 ** 6, HUGE, -1, 10 ** 9, -10 ** 9, "NaN", "Infinity"]
FLOATS = [0.0, 1.0, 1e6, float(HUGE), -1.0, 1e9, -1e9, "NaN", "Infinity"]
# (gallery, tag, what, the fields to set, the values), the rows of the table.
CASES = [("particles", tag, "particle count", ["particleCount"], COUNTS)
         for tag in ("DS_GodRayConstructor", "DS_LightingConstructor", "DS_FogConstructor", "DS_FlowerConstructor",
                     "DS_StatObjConstructor", "DS_GhostConstructor", "DS_GrassConstructor",
                     "DS_ExplosionConstructor", "DS_FishConstructor", "DS_FlowConstructor", "DS_RainConstructor",
                     "DS_SparkleConstructor")]
CASES += [
    ("particles", "DS_FishConstructor", "sprite size and scales", ["baseSize"], COUNTS),
    ("particles", "DS_FishConstructor", "float scales", ["minScale", "maxScale"], FLOATS),
    ("lights", "DS_MatrixCodeLight", "spinner count", ["spinnerCount"], COUNTS),
    ("lights", "DS_MatrixCodeLight", "cell size", ["cellSize"], COUNTS),
    ("objects3d", "DS_ClockConstructor", "object count", ["objectCount"], COUNTS),
    ("objects3d", "DS_ButterflyConstructor", "object count", ["objectCount"], COUNTS),
    ("objects3d", "DS_3D_in_2D_array_Constructor", "leaf count", ["leafCount"], COUNTS),
    ("particles", "DS_ScrollingTextConstructor", "font height", ["font.height"], COUNTS),
    ("particles", "DS_ScrollingTextConstructor", "text", ["text"], [MIB_TEXT]),
    ("particles", "DS_StaticTextConstructor", "text", ["text"], [MIB_TEXT]),
    ("particles", "DS_StaticTextConstructor", "box size", ["boxWidth", "boxHeight"], COUNTS),
    ("generators", "DS_FireworkSimple", "launch rate", ["launchRate"], COUNTS),
    ("generators", "DS_RadialRays", "ray count", ["rayCount"], COUNTS),
    ("generators", "DS_LightningGN", "generations and branches",
     ["generations", "firstBranchCount", "secondBranchCount", "thirdBranchCount"], COUNTS),
]
# Several effects on one slide, each at its own limit: they share the slide's budget.
CASES += [(gallery, tag, "%d effects, %s" % (copies, what), fields, [10 ** 6], copies)
          for gallery, tag, what, fields, copies in (
              ("particles", "DS_StatObjConstructor", "particle count", ["particleCount"], 8),
              ("particles", "DS_GhostConstructor", "particle count", ["particleCount"], 8),
              ("objects3d", "DS_ButterflyConstructor", "object count", ["objectCount"], 8),
              ("objects3d", "DS_ClockConstructor", "object count", ["objectCount"], 8))]
CASES = [case if len(case) == 6 else case + (1,) for case in CASES]


def shown(value):
    if isinstance(value, str):
        return "1 MiB text" if len(value) > 100 else value
    if isinstance(value, float) and value == int(value) and abs(value) < 1e15:
        value = int(value)
    if isinstance(value, int) and abs(value) >= 10 ** 6:
        return {HUGE: "2^31-1", 10 ** 6: "1e6", 10 ** 9: "1e9", -10 ** 9: "-1e9"}.get(value, str(value))
    return str(value)


def scene_for(gallery, tag, fields, value, copies=1):
    """The gallery scene cut to the slide of `tag` (its layer, or its first effect of the tag
    `copies` times)."""
    with open(os.path.join(GALLERY, gallery + ".json")) as f:
        scene = json.load(f)
    for slide in scene["show"]["slides"]:
        slide = copy.deepcopy(slide)
        if slide["layer"]["tag"] == tag:
            target = slide["layer"]
        else:
            slide["effects"] = [e for e in slide.get("effects", []) if e["tag"] == tag][:1]
            if not slide["effects"]:
                continue
            target = slide["effects"][0]
        for name in fields:
            node = target.setdefault("fields", {})
            *path, last = name.split(".")
            for key in path:
                node = node.setdefault(key, {})
            node[last] = value
        if copies > 1:
            slide["effects"] = [copy.deepcopy(target) for _ in range(copies)]
        scene["show"]["slides"] = [slide]
        return scene
    raise SystemExit("no slide of %s in %s" % (tag, gallery))


def pack(tool, assets, scene_file, out, keep):
    args = [tool, "pack", scene_file, "-o", out, "--assets", assets] + (["--keep-out-of-range"] if keep else [])
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode == 0:
        return "ok"
    return run.stderr.strip().split(": ", 2)[-1] if run.stderr else "exit %d" % run.returncode


def measure_frame(tool, document, png):
    args = ["/usr/bin/time", "-v", tool, "render", "--scene", document, "--size", "%dx%d" % SIZE,
            "--time", "1", "-o", png]
    try:
        run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return None, None, None, "no frame in 120 s"
    def field(name):
        m = re.search(name + r"[^:\n]*: ([0-9.:]+)", run.stderr)
        return m.group(1) if m else "0"
    cpu = float(field("User time")) + float(field("System time"))
    wall = 0.0
    for part in field(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\)").split(":"):
        wall = wall * 60 + float(part)
    rss = int(field("Maximum resident set size")) / 1024.0
    limited = sorted(set(re.findall(r"limited to [0-9.e+-]+", run.stderr)))
    note = "" if run.returncode == 0 else "render failed: " + run.stderr.strip().splitlines()[0]
    if limited and not note:
        note = "; ".join(limited)
    return cpu, wall, rss, note


def start_xvfb():
    """An Xvfb of the frame's size and the saver's environment on it."""
    xvfb = Xvfb(*SIZE)
    env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="dummy",
               XDG_CONFIG_HOME=tempfile.mkdtemp(prefix="saverloom-hostile-config-"))
    env.pop("XSCREENSAVER_WINDOW", None)
    return xvfb, env


def measure_sigterm(env, saver, document, work):
    ready = os.path.join(work, "ready")
    if os.path.exists(ready):
        os.unlink(ready)
    proc = subprocess.Popen([saver, "--scene", document, "/s"], env=dict(env, SAVERLOOM_READY_FILE=ready),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + READY_WITHIN
    while time.monotonic() < end and proc.poll() is None and not os.path.exists(ready):
        time.sleep(0.02)
    shown_scene = os.path.exists(ready)
    if proc.poll() is not None:
        return None, "ended by itself (%d)" % proc.returncode
    time.sleep(0.5)  # playing
    start = time.monotonic()
    if not terminate(proc, 30):
        return None, "still running 30 s after SIGTERM"
    return time.monotonic() - start, "" if shown_scene else "not showing the scene within %d s" % READY_WITHIN


def main():
    args = sys.argv[1:]
    only = None
    if "--only" in args:
        i = args.index("--only")
        only = args[i + 1]
        del args[i:i + 2]
    if not args:
        raise SystemExit(__doc__)
    build = os.path.abspath(args[0])
    out_file = args[1] if len(args) > 1 else None
    tool = os.path.join(build, "saverloom-tool")
    saver = os.path.join(build, "saverloom")
    assets = os.path.join(build, "resources", "generated")
    work = tempfile.mkdtemp(prefix="saverloom-hostile-")
    xvfb, env = start_xvfb()
    lines = ["| class | fields | value | pack | kept | CPU s | wall s | max RSS MiB | SIGTERM to exit s | note |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    worst = {"cpu": 0.0, "rss": 0.0, "term": 0.0}
    failures = []
    try:
        for gallery, tag, what, fields, values, copies in CASES:
            if only and tag != only:
                continue
            for value in values:
                scene_file = os.path.join(work, "scene.json")
                with open(scene_file, "w") as f:
                    json.dump(scene_for(gallery, tag, fields, value, copies), f)
                document = os.path.join(work, "scene.sld")
                said = pack(tool, assets, scene_file, document, keep=False)
                kept = "ok" if said == "ok" else pack(tool, assets, scene_file, document, keep=True)
                row = [tag, what, shown(value), said if said == "ok" else "refused: " + said,
                       "-" if kept != "ok" else ("ok" if said != "ok" else "")]
                if kept == "ok":
                    cpu, wall, rss, note = measure_frame(tool, document, os.path.join(work, "frame.png"))
                    term, term_note = measure_sigterm(env, saver, document, work)
                    note = "; ".join(n for n in (note, term_note) if n)
                    row += ["%.2f" % cpu if cpu is not None else "-", "%.2f" % wall if wall is not None else "-",
                            "%.0f" % rss if rss is not None else "-", "%.3f" % term if term is not None else "-", note]
                    if cpu is None or cpu >= 1.0 or rss >= 1024 or term is None or term >= 0.5:
                        failures.append("%s %s %s" % (tag, what, shown(value)))
                    worst["cpu"] = max(worst["cpu"], cpu or 0.0)
                    worst["rss"] = max(worst["rss"], rss or 0.0)
                    worst["term"] = max(worst["term"], term or 0.0)
                else:
                    row += ["-", "-", "-", "-", ""]
                line = "| " + " | ".join(row) + " |"
                lines.append(line)
                print(line, flush=True)
    finally:
        xvfb.close()
    summary = ("\nlargest: %.2f s CPU for a frame, %.0f MiB, %.3f s from SIGTERM to exit; over 1 s, 1 GiB "
               "or 0.5 s: %s" % (worst["cpu"], worst["rss"], worst["term"], ", ".join(failures) or "none"))
    print(summary)
    if out_file:
        with open(out_file, "w") as f:
            f.write("\n".join(lines) + "\n" + summary + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
