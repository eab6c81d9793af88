#!/usr/bin/env python3
"""Renders the pictures of docs/GALLERY.md and the README: for every gallery scene a sheet with one
row per slide (the class named, three moments of its slide), and the README's small shots.

usage: scripts/gallery-pictures.py [--build DIR] [--out DIR]
Needs a build (saverloom-tool and the packed gallery scenes) and ImageMagick's montage/convert.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

FRAME = "320x180"
# The README's shots: (file, scene or None for the built-in one, show time, caption).
README_SHOTS = [
    ("readme-dawn.jpg", None, 9.0, "The built-in scene: dawn over the lake, its water glinting"),
    ("readme-night.jpg", None, 50.0, "The built-in scene at night: the aurora and the lake's mirror"),
    ("readme-waterfall.jpg", None, 72.0, "The built-in scene's waterfall glen with butterflies"),
]


def slide_times(scene):
    """(name, start, fade in, show) of every slide of a JSON scene, in show time."""
    t, out = 0.0, []
    for s in scene["show"]["slides"]:
        f = s["fields"]
        out.append((f.get("name", ""), t, float(f.get("fadeIn", 0)), float(f.get("show", 0))))
        t += float(f.get("fadeIn", 0)) + float(f.get("show", 0)) + float(f.get("fadeOut", 0))
    return out


def render(tool, document, time, out, size=FRAME):
    args = [tool, "render"] + (["--scene", document] if document else []) + [
        "--size", size, "--clock", "10:10:30", "--from", str(time), "--to", str(time), "--fps", "1", "-o", out]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    produced = sorted(glob.glob(out[:-4] + "*.png"))
    if produced and produced[0] != out:
        os.replace(produced[0], out)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--out", default=os.path.join(root, "docs", "images"))
    args = parser.parse_args()
    tool = os.path.join(os.path.abspath(args.build), "saverloom-tool")
    for need in ("montage", "convert"):
        if not shutil.which(need):
            print("needs ImageMagick's %s (apt-get install imagemagick)" % need)
            return 1
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="saverloom-gallery-")
    try:
        for gallery in sorted(glob.glob(os.path.join(root, "resources", "gallery", "*.json"))):
            family = os.path.splitext(os.path.basename(gallery))[0]
            document = os.path.join(os.path.abspath(args.build), "gallery", family + ".sld")
            with open(gallery) as f:
                scene = json.load(f)
            rows = []
            for index, (name, start, fade_in, show) in enumerate(slide_times(scene)):
                frames = []
                for k, part in enumerate((0.2, 0.5, 0.8)):
                    frame = os.path.join(work, "%s-%02d-%d.png" % (family, index, k))
                    render(tool, document, round(start + fade_in + part * show, 2), frame)
                    frames.append(frame)
                row = os.path.join(work, "%s-%02d.png" % (family, index))
                caption = name.replace(": ", ":\n", 1)
                subprocess.run(["montage"] + frames + ["-tile", "3x1", "-geometry", "+2+2", "-background", "#202020", row],
                               check=True)
                subprocess.run(["convert", row, "-background", "#202020", "-gravity", "north", "-splice", "0x44",
                                "-font", "DejaVu-Sans", "-pointsize", "16", "-fill", "#e0e0e0", "-annotate", "+0+3",
                                caption, row], check=True)
                rows.append(row)
            sheet = os.path.join(args.out, "gallery-%s.jpg" % family)
            subprocess.run(["montage"] + rows + ["-tile", "1x", "-geometry", "+0+6", "-background", "#202020",
                                                "-quality", "82", sheet], check=True)
            print(sheet)
        for name, scene, time, _ in README_SHOTS:
            frame = os.path.join(work, name[:-4] + ".png")
            render(tool, scene, time, frame, "480x270")
            out = os.path.join(args.out, name)
            subprocess.run(["convert", frame, "-quality", "85", out], check=True)
            print(out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
