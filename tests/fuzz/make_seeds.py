#!/usr/bin/env python3
"""Writes the fuzzing seeds with saverloom-tool: scene documents for corpus/ and JSON
scenes for json_corpus/. Every layer class, every effect family and the sounds are
present, with the lists (time-line segments, dabs, particles, image lists, resource
records, frame durations, brush pictures, audio files) filled, so that the fuzzers start
from inside every class visit rather than having to guess its tag.

usage: make_seeds.py SAVERLOOM_TOOL OUT_DIR [MISTVALE.sld]
  writes OUT_DIR/corpus and OUT_DIR/json_corpus; with the build's mistvale.sld, also
  corpus/mistvale_small.sld, the same scene with every embedded file cut to a few bytes.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

LAYERS = ["DS_2D_Light", "DS_FlameLight", "DS_GlassBallLight", "DS_MatrixCodeLight",
          "FakeUndervater", "FakeLake2D", "DS_WaterRingLight"]
EFFECTS = """DS_GodRayConstructor DS_SparkleConstructor DS_FlowConstructor DS_FishConstructor
DS_GhostConstructor DS_FogConstructor DS_LightingConstructor DS_GrassConstructor DS_RainConstructor
DS_StatObjConstructor DS_FlowerConstructor DS_BirdConstructor DS_DischargeConstructor
DS_DischargeFXConstructor DS_ButterflyConstructor DS_ClockConstructor DS_Bling DS_CustomAirBrush
DS_TwinklingStars DS_BackgroundCopy DS_WavesFX DS_LightFX DS_PatternBrush DS_PatternBrushC DS_WaterFX
DS_MoveFX DS_FireFX DS_ExpandFX DS_RadialWaveFX DS_RotationFX DS_WaterfallFX DS_BendFX DS_LightFX_II
DS_CloudFX DS_ExplosionConstructor DS_FireworkSimple DS_LightningGN DS_Plant DS_RadialRays DS_Smoke
DS_StaticAnimation DS_StaticTextConstructor DS_ScrollingTextConstructor
DS_3D_in_2D_array_Constructor""".split()
SOUNDS = ["DS_MP3_Constructor", "DS_WAV_Constructor"]

SEGMENTS = [{"start": 0.5, "end": 2.0, "fadeInEnd": 1.0, "fadeOutStart": 1.5},
            {"start": 3.0, "end": 4.0, "fadeInEnd": 3.2, "fadeOutStart": 3.8}]


def tiny_wav():
    samples = bytes([0, 0, 0x40, 0x10, 0xC0, 0xEF, 0, 0]) * 4
    fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def scene(effects, layers, sounds, resources, audio_files):
    slides = [{"tag": "DS_SlideContainer", "fields": {"name": layer, "show": 2}, "layer": {"tag": layer},
               "effects": [], "sounds": []} for layer in layers]
    slides[0]["effects"] = effects
    slides[0]["sounds"] = sounds
    return {"header": "KRL v 4.0.0", "show": {"slides": slides, "audioFiles": audio_files},
            "resources": resources}


def effect(tag, i):
    e = {"tag": tag, "name": tag}
    if i % 3 == 0:  # every third effect plays on segments
        e["timeLine"] = {"mode": 2, "segments": SEGMENTS}
    if tag in ("DS_CustomAirBrush", "DS_TwinklingStars", "DS_Bling"):
        e["fields"] = {"dabs": [{"x": 1.0, "y": 2.0, "z": 0.0}, {"x": -1.0, "y": 0.5, "z": 0.0}],
                       "images": [{"path": "a.png", "key": 1}, {"path": "", "key": 2016}],
                       "particles": [{"x": 0.25, "y": 0.75, "z": 0.0}]}
    return e


def main():
    tool, out = sys.argv[1], sys.argv[2]
    corpus = os.path.join(out, "corpus")
    json_corpus = os.path.join(out, "json_corpus")
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(json_corpus, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        def write(name, data):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)

        write("chime.wav", tiny_wav())
        write("frame0.png", b"\x89PNG\r\n\x1a\n0")
        write("frame1.png", b"\x89PNG\r\n\x1a\n1")
        write("brush.dds", b"DDS |")
        write("theme.ogg", b"OggS")
        resources = {
            "images": [{"path": "anim.gif", "key": 3, "files": ["frame0.png", "frame1.png"]},
                       {"path": "", "key": 2016, "files": [{"number": 2016, "module": "common_res.dll",
                                                             "path": "", "file": "frame0.png"}]}],
            "frameDurations": [{"path": "anim.gif", "key": 3, "durations": [0.1, 0.25]}],
            "otherFiles": [{"path": "chime.wav", "key": 7, "files": ["chime.wav"]}],
            "brushPictures": [{"guid": "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}", "name": "dab", "flag": True,
                               "path": "brush.dds", "file": "brush.dds"}]}
        audio = [{"name": "theme", "path": "theme.ogg", "file": "theme.ogg"}]
        sounds = [{"tag": "DS_MP3_Constructor"},
                  {"tag": "DS_WAV_Constructor", "fields": {"wavFile": {"path": "chime.wav", "key": 7}}}]
        effects = [effect(tag, i) for i, tag in enumerate(EFFECTS)]
        layers_scene = scene([], LAYERS, [], {}, [])
        full = scene(effects, LAYERS, sounds, resources, audio)
        seeds = {"every_tag": full,
                 "layers": layers_scene,
                 "effects_1": scene(effects[:15], ["DS_2D_Light"], [], {}, []),
                 "effects_2": scene(effects[15:30], ["DS_FlameLight"], [], {}, []),
                 "effects_3": scene(effects[30:], ["DS_WaterRingLight"], sounds, {}, [])}
        for name, doc in seeds.items():
            write(name + ".json", json.dumps(doc).encode())
            sld = os.path.join(corpus, name + ".sld")
            run(tool, "pack", os.path.join(work, name + ".json"), "-o", sld)
            if name == "every_tag":
                continue  # its files are named; the JSON seeds carry no asset files
            # The JSON seed is what inspect prints (every field, mapped values beside them).
            view = json.loads(run(tool, "inspect", sld))
            with open(os.path.join(json_corpus, name + ".json"), "w") as f:
                json.dump(view, f, separators=(",", ":"))
        # A hand-written scene in the short form pack accepts (tags only, defaults elsewhere).
        with open(os.path.join(json_corpus, "short_form.json"), "w") as f:
            json.dump(scene([{"tag": t} for t in EFFECTS[::5]], LAYERS[:3], [{"tag": SOUNDS[1]}], {}, []), f)

        if len(sys.argv) > 3:
            extracted = os.path.join(work, "mistvale")
            view = run(tool, "inspect", sys.argv[3], "--extract", extracted)
            for folder, _, names in os.walk(extracted):
                for name in names:
                    path = os.path.join(folder, name)
                    data = tiny_wav() if name.endswith(".wav") else open(path, "rb").read(16)
                    with open(path, "wb") as f:
                        f.write(data)
            with open(os.path.join(extracted, "scene.json"), "wb") as f:
                f.write(view)
            run(tool, "pack", os.path.join(extracted, "scene.json"), "-o", os.path.join(corpus, "mistvale_small.sld"))


if __name__ == "__main__":
    main()
