#!/usr/bin/env python3
"""Every slide leaves the device as the next slide can use it.

Usage: python3 test_slides_leave_no_state.py SAVERLOOM_TOOL SOURCE_DIR BUILD_DIR

Each gallery scene, and the built-in scene, is played through with one more slide at its end: a
still lake (a layer that mirrors part of its picture and leans on the device's whole-target
state). Its frame, reached after every other slide has drawn, must be the frame it draws when it
plays alone. A state one class leaves behind (a scissor rectangle, a blend, a bound target) that
another class relies on shows here as a difference.
"""

import copy
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

FPS = 0.5
SIZE = "320x180"


def slide_length(slide):
    f = slide["fields"]
    return float(f.get("fadeIn", 0)) + float(f.get("show", 0)) + float(f.get("fadeOut", 0))


def pack(tool, scene, folder, name, assets):
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as out:
        json.dump(scene, out)
    document = os.path.join(folder, name + ".sld")
    args = [tool, "pack", path, "-o", document]
    for a in assets:
        args += ["--assets", a]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return document


def render(tool, document, start, end, folder, name):
    """The frames from start to end at FPS; returns the last one's digest."""
    out = os.path.join(folder, name + ".png")
    subprocess.run([tool, "render", "--scene", document, "--size", SIZE, "--clock", "10:10:30",
                    "--from", str(start), "--to", str(end), "--fps", str(FPS), "-o", out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    last = sorted(glob.glob(os.path.join(folder, name + "-*.png")))[-1]
    with open(last, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def without_sound(scene):
    scene = copy.deepcopy(scene)
    scene["show"].pop("audioFiles", None)
    for s in scene["show"]["slides"]:
        s["sounds"] = []
        s.pop("sound", None)
    return scene


def check(tool, scene, probe, folder, name, assets):
    """Plays scene's slides then probe; compares probe's frame with probe alone."""
    probe = copy.deepcopy(probe)
    probe["effects"] = []
    probe["sounds"] = []
    probe.pop("sound", None)
    # Still: ripples and a panning camera move by the frames drawn, not by the show time alone.
    fields = probe["layer"]["fields"]
    fields["waveSpeed"] = 0
    if "camera" in fields:
        fields["camera"]["panEnabled"] = 0
    # The probe's frame half way through its showing, in whole frames of FPS from the start.
    local = float(probe["fields"].get("fadeIn", 0)) + float(probe["fields"].get("show", 0)) / 2
    alone = copy.deepcopy(scene)
    alone["show"]["slides"] = [probe]
    after = copy.deepcopy(scene)
    after["show"]["slides"].append(probe)
    start = sum(slide_length(s) for s in scene["show"]["slides"])
    # Frames every 1/FPS seconds, the last one on the probe's frame.
    a = render(tool, pack(tool, alone, folder, name + "-alone", assets), local % (1 / FPS), local, folder, name + "-alone")
    b = render(tool, pack(tool, after, folder, name + "-after", assets), (start + local) % (1 / FPS), start + local,
               folder, name + "-after")
    if a != b:
        return "%s: the lake drawn after the scene's slides differs from the lake alone (frames in %s)" % (name, folder)
    return None


def main():
    tool, source, build = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="saverloom-state-")
    failures = []
    with open(os.path.join(source, "resources", "gallery", "lights.json")) as f:
        lights = json.load(f)
    lake = next(s for s in lights["show"]["slides"] if s["layer"]["tag"] == "FakeLake2D")
    lake_mask = next(p for p in lights["resources"]["brushPictures"] if p["guid"] == lake["layer"]["fields"]["maskId"])
    gallery_assets = [os.path.join(build, "resources", "generated")]
    for path in sorted(glob.glob(os.path.join(source, "resources", "gallery", "*.json"))):
        with open(path) as f:
            scene = without_sound(json.load(f))
        pictures = scene.setdefault("resources", {}).setdefault("brushPictures", [])
        if all(p["guid"] != lake_mask["guid"] for p in pictures):
            pictures.append(lake_mask)
        failure = check(tool, scene, lake, folder, os.path.splitext(os.path.basename(path))[0], gallery_assets)
        if failure:
            failures.append(failure)
    with open(os.path.join(source, "resources", "mistvale", "scene.json")) as f:
        builtin = without_sound(json.load(f))
    night = next(s for s in builtin["show"]["slides"] if s["layer"]["tag"] == "FakeLake2D")
    failure = check(tool, builtin, night, folder, "builtin",
                    [os.path.join(build, "resources", "mistvale"), os.path.join(build, "resources", "generated", "mistvale")])
    if failure:
        failures.append(failure)
    for f in failures:
        print("FAIL", f)
    if not failures:
        print("every scene's slides leave the lake as it draws alone")
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
