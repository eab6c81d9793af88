#!/usr/bin/env python3
"""End-to-end check of `saverloom-tool inspect` against an independent writer.

Usage: python3 test_inspect_documents.py /path/to/saverloom-tool

Documents are written by independent_writer.py (slides of every layout
version, image layers and cameras of every version, audio files, resource
tables of every version, strings of every length form) into a temporary
folder; the tool's JSON is compared with the values written.  Then documents
cut short at many places, and documents with unknown or misplaced class tags,
must each be refused with exit status 1, the fixed message, a second line
that says what was wrong and at which byte offset, and no signal or sanitizer
report.  Exit status 0 when every check passes.
"""

from __future__ import annotations

import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import traceback
from dataclasses import dataclass
from typing import List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import independent_writer as iw  # noqa: E402

MESSAGE = "Could not load required media."
SANITIZER_RE = re.compile(r"ERROR: \w*Sanitizer|runtime error:|SUMMARY: \w*Sanitizer|AddressSanitizer|LeakSanitizer")
OFFSET_RE = re.compile(r"byte offset (\d+)")

TOOL = ""
WORKDIR = ""


# ---------------------------------------------------------------------------
# Running the tool


@dataclass
class Run:
    returncode: int
    stdout: str
    stderr: str


_counter = 0


def run_inspect(data: bytes, name: str) -> Run:
    global _counter
    _counter += 1
    safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:60]
    path = os.path.join(WORKDIR, "%05d_%s.dds" % (_counter, safe))
    with open(path, "wb") as f:
        f.write(data)
    proc = subprocess.run([TOOL, "inspect", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    os.unlink(path)
    return Run(proc.returncode,
               proc.stdout.decode("utf-8", "replace"),
               proc.stderr.decode("utf-8", "replace"))


def run_many(items: List[Tuple[str, bytes]]) -> List[Run]:
    """Run inspect on many documents in parallel (results in input order)."""
    workers = max(2, min(16, (os.cpu_count() or 2)))
    # Distinct file names are fixed up front so that threads never share one.
    paths = []
    for i, (name, data) in enumerate(items):
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:60]
        p = os.path.join(WORKDIR, "bulk_%06d_%s.dds" % (i, safe))
        with open(p, "wb") as f:
            f.write(data)
        paths.append(p)

    def one(p: str) -> Run:
        proc = subprocess.run([TOOL, "inspect", p], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        os.unlink(p)
        return Run(proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace"))

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(one, paths))


# ---------------------------------------------------------------------------
# Reporting


class Failures:
    def __init__(self) -> None:
        self.items: List[str] = []
        self.checks = 0

    def check(self, ok: bool, where: str, what: str) -> bool:
        self.checks += 1
        if not ok:
            self.items.append("%s: %s" % (where, what))
        return ok

    def equal(self, actual, expected, where: str, what: str) -> bool:
        return self.check(actual == expected, where,
                          "%s: expected %s, got %s" % (what, short(expected), short(actual)))


FAIL = Failures()


# Checks that fail against the current reader for reasons reported to the lead.
# They stay strict (they still fail the run); the note only says why.
KNOWN_READER_BUGS = [
    (re.compile(r"(picture|borderImage)\.path: expected '', got 'common_res.dll'"),
     "KNOWN READER BUG: a link whose stored path is empty keeps the default path instead of reading as empty"),
    (re.compile(r"(slide|layer) version: expected 0, got [1-9]"),
     "KNOWN INSPECT BUG: an object read with version 0 is shown with the writer's version"),
]


def annotate(item: str) -> str:
    for pattern, note in KNOWN_READER_BUGS:
        if pattern.search(item):
            return "[%s] %s" % (note, item)
    return item


def whole_text(text) -> str:
    """A stored string with nothing cut, as the view shows a name's stored text."""
    units = iw.utf16_units(text)
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "replace")


def short(value, limit: int = 160) -> str:
    text = repr(value)
    if len(text) > limit:
        text = text[: limit - 40] + " ... (%d chars) ... " % len(text) + text[-20:]
    return text


def sanitizer_report(text: str) -> Optional[str]:
    m = SANITIZER_RE.search(text)
    if not m:
        return None
    start = max(0, m.start() - 100)
    return text[start: m.end() + 200]


# ---------------------------------------------------------------------------
# Comparing the JSON with the model


def f32(v: float) -> bytes:
    return struct.pack("<f", v)


def link_json(link: iw.Link) -> dict:
    return {"path": iw.as_read(link.path), "key": link.key}


def check_link(actual, link: iw.Link, where: str, what: str) -> None:
    if not FAIL.check(isinstance(actual, dict), where, "%s is not an object: %s" % (what, short(actual))):
        return
    FAIL.equal(actual.get("path"), iw.as_read(link.path), where, what + ".path")
    FAIL.equal(actual.get("key"), link.key, where, what + ".key")


def check_slide(actual: dict, slide: iw.Slide, where: str, wav_checks: bool) -> None:
    FAIL.equal(actual.get("tag"), iw.as_read(slide.tag), where, "slide tag")
    FAIL.equal(actual.get("version"), slide.version, where, "slide version")
    fields = actual.get("fields", {})
    FAIL.equal(fields.get("fadeIn"), slide.fade_in, where, "fadeIn")
    FAIL.equal(fields.get("fadeOut"), slide.fade_out, where, "fadeOut")
    FAIL.equal(fields.get("show"), slide.show, where, "show")
    FAIL.equal(fields.get("name"), iw.as_read(slide.name), where, "name")
    FAIL.equal(fields.get("duration"), iw.expected_slide_duration(slide), where, "duration (hundredths)")
    if "further" in fields:
        FAIL.equal(fields.get("further"), slide.further, where, "further integer")

    layer = actual.get("layer")
    if not FAIL.check(isinstance(layer, dict), where, "layer missing: %s" % short(layer)):
        return
    model = slide.layer
    assert isinstance(model, iw.Layer)
    FAIL.equal(layer.get("tag"), iw.as_read(model.tag), where, "layer tag")
    FAIL.equal(layer.get("version"), model.version, where, "layer version")
    lf = layer.get("fields", {})
    picture, (pan, zoom, speed, border) = iw.expected_layer(model)
    check_link(lf.get("picture"), picture, where, "layer picture")
    cam = lf.get("camera")
    if FAIL.check(isinstance(cam, dict), where, "layer camera missing: %s" % short(cam)):
        FAIL.equal(cam.get("panEnabled"), pan, where, "camera panEnabled")
        FAIL.equal(cam.get("zoom"), zoom, where, "camera zoom")
        FAIL.equal(cam.get("speed"), speed, where, "camera speed")
        check_link(cam.get("borderImage"), border, where, "camera borderImage")

    effects = actual.get("effects")
    FAIL.equal(len(effects) if isinstance(effects, list) else effects, len(slide.effects), where, "effect count")
    sounds = actual.get("sounds")
    expected_sounds = slide.sounds if slide.version > 1 else []
    if FAIL.equal(len(sounds) if isinstance(sounds, list) else sounds, len(expected_sounds), where, "sound count"):
        for i, (a, m) in enumerate(zip(sounds, expected_sounds)):
            if isinstance(m, iw.WavSound):
                check_wav(a, m, "%s sound[%d]" % (where, i))


def check_wav(actual: dict, snd: iw.WavSound, where: str) -> None:
    FAIL.equal(actual.get("tag"), snd.tag, where, "sound tag")
    FAIL.equal(actual.get("version"), snd.version, where, "sound version")
    FAIL.equal(actual.get("name"), iw.as_read(snd.name), where, "sound name")
    fields = actual.get("fields", {})
    check_link(fields.get("wavFile"), snd.wav, where, "wavFile")
    FAIL.equal(fields.get("volume"), snd.volume, where, "volume")
    FAIL.equal(fields.get("pan"), snd.pan, where, "pan")
    tl = actual.get("timeLine")
    if not FAIL.check(isinstance(tl, dict), where, "timeLine missing: %s" % short(tl)):
        return
    tf = tl.get("fields", tl)
    if snd.base_version > 1:
        m = snd.time_line
        expected = {"mode": m.mode, "fadeStyle": m.fade_style, "invisibleMin": m.invisible_min,
                    "invisibleMax": m.invisible_max, "visibleMin": m.visible_min, "visibleMax": m.visible_max,
                    "fadeIn": m.fade_in, "fadeOut": m.fade_out}
        segments = m.segments
    else:
        expected = {"mode": 0, "fadeStyle": 0, "invisibleMin": 100, "invisibleMax": 100,
                    "visibleMin": 100, "visibleMax": 100, "fadeIn": 50, "fadeOut": 50}
        segments = []
    if snd.ctrl_version < 3:
        # The older sound layout stores the mode and the pause range in whole seconds;
        # the base part read after it may replace them again.
        if snd.base_version <= 1:
            expected["mode"] = snd.old_mode
            expected["invisibleMin"] = snd.old_a * 100
            expected["invisibleMax"] = snd.old_b * 100
    for k, v in expected.items():
        FAIL.equal(tf.get(k), v, where, "timeLine " + k)
    segs = tf.get("segments")
    if FAIL.equal(len(segs) if isinstance(segs, list) else segs, len(segments), where, "timeLine segment count"):
        for a, s in zip(segs, segments):
            got = [a.get("start"), a.get("end"), a.get("fadeInEnd"), a.get("fadeOutStart")]
            FAIL.check(all(isinstance(g, (int, float)) for g in got) and [f32(g) for g in got] == [f32(x) for x in s],
                       where, "segment: expected %s, got %s" % (list(s), got))


def key_of(entry: dict) -> Tuple[str, int]:
    return (entry.get("path"), entry.get("key"))


def index_entries(entries, where: str, what: str) -> dict:
    out = {}
    if not FAIL.check(isinstance(entries, list), where, "%s is not a list: %s" % (what, short(entries))):
        return out
    for e in entries:
        k = key_of(e)
        FAIL.check(k not in out, where, "%s lists %s twice" % (what, short(k)))
        out[k] = e
    return out


def check_file_table(actual, model, where: str, what: str) -> None:
    got = index_entries(actual, where, what)
    expected = {(iw.as_read(link.path), link.key): records for link, records in model}
    FAIL.equal(sorted(got), sorted(expected), where, what + " links")
    for k, records in expected.items():
        e = got.get(k)
        if e is None:
            continue
        sizes = [len(r.data) for r in records]
        FAIL.equal(e.get("sizes"), sizes, where, "%s %s sizes" % (what, short(k)))
        if what == "images":
            FAIL.equal(e.get("frames"), len(records), where, "%s %s frames" % (what, short(k)))


def normal_guid(text) -> str:
    return str(text).strip().strip("{}").upper()


def check_resources(actual, res: iw.Resources, where: str) -> None:
    if not FAIL.check(isinstance(actual, dict), where, "resources missing"):
        return
    FAIL.equal(actual.get("version"), res.version, where, "resources version")
    check_file_table(actual.get("images"), res.images, where, "images")

    got = index_entries(actual.get("frameDurations"), where, "frameDurations")
    expected = {(iw.as_read(l.path), l.key): d for l, d in res.frame_durations}
    FAIL.equal(sorted(got), sorted(expected), where, "frameDurations links")
    for k, durations in expected.items():
        e = got.get(k)
        if e is None:
            continue
        ds = e.get("durations")
        ok = isinstance(ds, list) and len(ds) == len(durations) and \
            all(isinstance(a, (int, float)) and f32(a) == f32(b) for a, b in zip(ds, durations))
        FAIL.check(ok, where, "frameDurations %s: expected %s, got %s" % (short(k), durations, short(ds)))

    other = res.other_files if res.version != 1 else []
    check_file_table(actual.get("otherFiles"), other, where, "otherFiles")

    brushes = res.brush_pictures if res.version not in (1, 2) else []
    got_b = actual.get("brushPictures")
    if FAIL.check(isinstance(got_b, list), where, "brushPictures is not a list"):
        by_guid = {normal_guid(b.get("guid")): b for b in got_b}
        FAIL.equal(len(got_b), len(brushes), where, "brushPictures count")
        for bp in brushes:
            g = normal_guid(iw.as_read(bp.guid))
            b = by_guid.get(g)
            if not FAIL.check(b is not None, where, "brush picture %s missing (have %s)" % (g, sorted(by_guid))):
                continue
            FAIL.check(str(b.get("guid")).startswith("{") and str(b.get("guid")).endswith("}"), where,
                       "brush guid %r is not in registry form" % b.get("guid"))
            FAIL.equal(b.get("name"), iw.as_read(bp.name), where, "brush %s name" % g)
            FAIL.equal(b.get("size"), len(bp.file.data), where, "brush %s size" % g)


def check_document(name: str, doc: iw.Document, run: Run) -> None:
    where = "document %r" % name
    if not FAIL.check(run.returncode == 0, where,
                      "inspect failed with status %d: %s" % (run.returncode, short(run.stderr, 400))):
        return
    rep = sanitizer_report(run.stderr)
    FAIL.check(rep is None, where, "sanitizer report: %s" % rep)
    try:
        out = json.loads(run.stdout)
    except ValueError as e:
        FAIL.check(False, where, "output is not JSON (%s): %s" % (e, short(run.stdout, 300)))
        return
    cut = 0 in iw.utf16_units(doc.header)  # the stored text goes on after a U+0000
    keys = ["header", "headerStored", "resources", "show"] if cut else ["header", "resources", "show"]
    FAIL.equal(sorted(out), keys, where, "top-level keys")
    FAIL.equal(out.get("header"), iw.as_read(doc.header), where, "header")
    if cut:
        FAIL.equal(out.get("headerStored"), whole_text(doc.header), where, "header as stored")
    show = out.get("show", {})
    slides = show.get("slides")
    if FAIL.equal(len(slides) if isinstance(slides, list) else slides, len(doc.slides), where, "slide count"):
        for i, (a, m) in enumerate(zip(slides, doc.slides)):
            check_slide(a, m, "%s slide[%d]" % (where, i), True)
    afs = show.get("audioFiles")
    if FAIL.equal(len(afs) if isinstance(afs, list) else afs, len(doc.audio_files), where, "audio file count"):
        for i, (a, m) in enumerate(zip(afs, doc.audio_files)):
            w = "%s audioFile[%d]" % (where, i)
            FAIL.equal(a.get("name"), iw.as_read(m.name), w, "name")
            FAIL.equal(a.get("path"), iw.as_read(m.file.path), w, "path")
            FAIL.equal(a.get("size"), len(m.file.data), w, "size")
    check_resources(out.get("resources"), doc.resources, where)


# ---------------------------------------------------------------------------
# Document builders

SURROGATE = "\U0001F600"   # one code point, two UTF-16 units


def text_of(units: int, seed: str) -> str:
    """A string of exactly ``units`` UTF-16 units with non-ASCII content."""
    base = seed + "Über·" + SURROGATE + "ß"
    out = []
    n = 0
    i = 0
    while n < units:
        ch = base[i % len(base)]
        w = 2 if ord(ch) > 0xFFFF else 1
        if n + w > units:
            ch, w = "x", 1
        out.append(ch)
        n += w
        i += 1
    s = "".join(out)
    assert len(iw.utf16_units(s)) == units
    return s


STRING_LENGTHS = [0, 1, 254, 255, 65534, 65535, 70000]
STRINGS = {n: text_of(n, "L%d-" % n) for n in STRING_LENGTHS}
NUL_TEXT = "Ab\u0000cd-hidden"   # reads as "Ab"


def image_records(path: str, sizes: List[int], module: str = "", number: int = 0) -> List[iw.ModuleFileData]:
    return [iw.ModuleFileData(number, module, bytes((j * 7 + k) & 0xFF for k in range(s)), path if not module else "")
            for j, s in enumerate(sizes)]


def full_resources(version: int) -> iw.Resources:
    pic = iw.Link("C:\\Bilder\\Über " + SURROGATE + ".gif", 1300000000)
    anim = iw.Link("C:\\anim.gif", -(2 ** 63))
    mod = iw.Link("common_res.dll", 89)
    big_key = iw.Link("C:\\anim.gif", 2 ** 63 - 1)
    return iw.Resources(
        version=version,
        images=[
            (pic, image_records(pic.path, [10])),
            (anim, image_records(anim.path, [3, 0, 5, 1])),
            (mod, image_records("", [4, 2], module="common_res.dll", number=89)),
            (big_key, image_records(big_key.path, [2, 2])),
        ],
        frame_durations=[
            (anim, [0.1, 0.25, 1.5, 3.0e-7]),
            (big_key, [0.5, 2.0]),
            (iw.Link("", 0), []),
        ],
        other_files=[
            (iw.Link("C:\\fx\\waves.fxo", 77), image_records("C:\\fx\\waves.fxo", [100])),
            (iw.Link("common_res.dll", 1200), image_records("", [6, 7, 8], module="common_res.dll", number=1200)),
            (iw.Link("sound.wav", 0), image_records("sound.wav", [0])),
        ],
        brush_pictures=[
            iw.BrushPicture("{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}", "Wave brush", 1,
                            iw.FileData("brush1.png", b"\x89PNG" + bytes(60))),
            iw.BrushPicture("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", "Über" + SURROGATE, 2,
                            iw.FileData("", b"12")),
            iw.BrushPicture("{00000000-0000-0000-0000-000000000001}", "", 0, iw.FileData("empty.png", b"")),
        ],
    )


def layer_variants() -> List[iw.Layer]:
    return [
        iw.Layer(version=1, picture=iw.Link("ignored-not-stored", 1)),
        iw.Layer(version=2, picture=iw.Link("C:\\Bilder\\Über.jpg", 1234567890123)),
        iw.Layer(version=3, picture=iw.Link("pic.png", -5),
                 camera=iw.Camera(version=1, pan_enabled=1, zoom=150, speed=75,
                                  border=iw.Link("not-stored", 9))),
        iw.Layer(version=3, picture=iw.Link("", 0),
                 camera=iw.Camera(version=2, pan_enabled=-3, zoom=0, speed=4294967295,
                                  border=iw.Link("C:\\border" + SURROGATE + ".png", -(2 ** 40)))),
        iw.Layer(version=3, picture=iw.Link("C:\\x.png", 3),
                 camera=iw.Camera(version=2, pan_enabled=1, zoom=200, speed=10, border=iw.Link("", 0))),
    ]


def all_versions_doc() -> iw.Document:
    """Slides of versions 1-4 crossed with layers 1-3 and cameras 1-2, every string length."""
    slides = []
    names = [STRINGS[n] for n in STRING_LENGTHS] + [NUL_TEXT, "Über " + SURROGATE]
    layers = layer_variants()
    durations = {3: [7, 0, 1, 42949672], 4: [1234, 0, 4294967295, 1]}
    i = 0
    for version in (1, 2, 3, 4):
        for j, layer in enumerate(layers):
            name = names[i % len(names)]
            d = durations.get(version, [555])[j % len(durations.get(version, [555]))]
            slides.append(iw.Slide(version=version, fade_in=version, fade_out=j, show=100 + i,
                                   further=-7 * i, name=name, duration=d, layer=layer))
            i += 1
    # A few more so every string length is used as a slide name at least once.
    while i < len(names) + 4:
        slides.append(iw.Slide(version=4, name=names[i % len(names)], duration=i, layer=layers[3]))
        i += 1
    audio = [
        iw.AudioFile(name=STRINGS[0], file=iw.FileData("", b"")),
        iw.AudioFile(name=STRINGS[255], file=iw.FileData("C:\\Musik\\Lied " + SURROGATE + ".mp3", bytes(range(256)) * 4)),
        iw.AudioFile(name=NUL_TEXT, file=iw.FileData(STRINGS[65535], b"\x00")),
        iw.AudioFile(name=STRINGS[70000], file=iw.FileData(STRINGS[254], b"ID3" * 100)),
    ]
    return iw.Document(header="KRL v 4.0.0", slides=slides, audio_files=audio, resources=full_resources(3))


def small_doc() -> iw.Document:
    """One of everything, kept small enough to cut at every byte."""
    return iw.Document(
        header="H",
        slides=[iw.Slide(version=4, name="S", duration=5,
                         layer=iw.Layer(version=3, picture=iw.Link("p", 1),
                                        camera=iw.Camera(version=2, border=iw.Link("b", 2))))],
        audio_files=[iw.AudioFile(name="a", file=iw.FileData("f", b"xy"))],
        resources=iw.Resources(
            version=3,
            images=[(iw.Link("i", 3), image_records("i", [2, 1]))],
            frame_durations=[(iw.Link("i", 3), [0.5, 0.25])],
            other_files=[(iw.Link("o", 4), image_records("o", [1]))],
            brush_pictures=[iw.BrushPicture("{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}", "n", 1,
                                            iw.FileData("q", b"z"))]),
    )


def escape_doc() -> iw.Document:
    """Strings that need each length escape, at places where a cut is interesting."""
    return iw.Document(
        header=STRINGS[255],
        slides=[iw.Slide(version=3, name=STRINGS[65535], duration=2,
                         layer=iw.Layer(version=3, picture=iw.Link(STRINGS[254], 1)))],
        audio_files=[iw.AudioFile(name=STRINGS[65534], file=iw.FileData("f", b"xyz"))],
        resources=iw.Resources(version=2, images=[(iw.Link("i", 3), image_records("i", [300]))],
                               other_files=[(iw.Link(STRINGS[255], 9), image_records(STRINGS[255], [0, 2]))]),
    )


def wav_sounds() -> List[iw.WavSound]:
    return [
        iw.WavSound(wav=iw.Link("C:\\Sounds\\Bach " + SURROGATE + ".wav", 1111), volume=80, pan=20, name="Bach",
                    time_line=iw.TimeLine(mode=1, fade_style=2, invisible_min=200, invisible_max=300,
                                          visible_min=400, visible_max=500, fade_in=0, fade_out=75,
                                          segments=[(0.0, 2.0, 0.5, 1.5), (3.0, 5.0, 3.5, 4.5)])),
        iw.WavSound(wav=iw.Link("common_res.dll", 3000), ctrl_version=2, old_mode=1, old_a=3, old_b=7,
                    base_version=1, name=STRINGS[255]),
        iw.WavSound(wav=iw.Link("", 0), ctrl_version=1, old_mode=2, old_a=1, old_b=2, base_version=2,
                    name="", time_line=iw.TimeLine(mode=0, invisible_min=11, invisible_max=22)),
    ]


def positive_cases(with_wav: bool) -> List[Tuple[str, iw.Document]]:
    cases: List[Tuple[str, iw.Document]] = []
    cases.append(("slides v1-v4, layers v1-v3, cameras v1-v2, every string length", all_versions_doc()))
    for v in (1, 2, 3):
        d = iw.Document(header="res v%d" % v, slides=[iw.Slide()], resources=full_resources(v))
        cases.append(("resource table version %d" % v, d))
    cases.append(("no slides, no audio, empty resource table",
                  iw.Document(header="", resources=iw.Resources(version=3))))
    for n in STRING_LENGTHS:
        cases.append(("header of %d units" % n,
                      iw.Document(header=STRINGS[n], slides=[iw.Slide(name="after header")],
                                  resources=iw.Resources(version=1))))
    cases.append(("header with an embedded U+0000",
                  iw.Document(header="KRL\u0000 v 4.0.0 hidden", slides=[iw.Slide(name="next")],
                              resources=full_resources(2))))
    for form in ("u16", "u32"):
        d = small_doc()
        d.header_form = form
        d.string_form = form
        d.slides[0].name = STRINGS[254]
        cases.append(("every string through the %s length escape" % form, d))
    d = small_doc()
    d.string_marker = b"\x00\x01\x02"
    d.slides[0].name = STRINGS[65535]
    cases.append(("string markers are not examined", d))
    d = all_versions_doc()
    d.header = STRINGS[70000]
    d.header_form = "u32"
    cases.append(("long header through the 32-bit escape, then all versions", d))
    d = iw.Document(header="tags", root_tag="Not the root tag", root_version=77,
                    slides=[iw.Slide(layer=iw.Layer(camera=iw.Camera(tag="no camera tag")))],
                    audio_files=[iw.AudioFile(tag="", name="untagged", file=iw.FileData("x.mp3", b"1"))],
                    resources=full_resources(3))
    d.resources.tag = "some other table"
    cases.append(("tags read at fixed places are not examined", d))
    d = iw.Document(header="newer",
                    slides=[iw.Slide(version=5, duration=321,
                                     layer=iw.Layer(version=4, camera=iw.Camera(version=3, zoom=99))),
                            iw.Slide(version=0xFFFFFFFF, duration=77,
                                     layer=iw.Layer(version=0xFFFFFFFF,
                                                    camera=iw.Camera(version=0xFFFFFFFF, pan_enabled=1))),
                            iw.Slide(version=0, name="v0", layer=iw.Layer(version=0))],
                    resources=full_resources(4))
    cases.append(("versions newer than any known read as the newest layout", d))
    d = iw.Document(header="nul tag",
                    slides=[iw.Slide(tag="DS_SlideContainer\u0000junk",
                                     layer=iw.Layer(tag="DS_2D_Light\u0000more", picture=iw.Link("z", 1)))],
                    resources=iw.Resources(version=3))
    cases.append(("class tags cut at an embedded U+0000", d))
    if with_wav:
        d = iw.Document(header="sounds",
                        slides=[iw.Slide(version=4, sounds=wav_sounds()),
                                iw.Slide(version=2, sounds=wav_sounds()[:1])],
                        resources=full_resources(3))
        cases.append(("slides with DS_WAV_Constructor sounds", d))
    return cases


# ---------------------------------------------------------------------------
# Failure cases


@dataclass
class BadCase:
    name: str
    data: bytes
    # Where the reported byte offset may lie (inclusive), or None for no bound.
    offset_range: Optional[Tuple[int, int]] = None
    # Text the second line must contain (besides "byte offset").
    must_mention: Optional[str] = None


def tag_case(name: str, doc: iw.Document, label_suffix: str, tag_text: Optional[str]) -> BadCase:
    data, marks = iw.write_document_with_marks(doc)
    starts = [o for o, l in marks if l.endswith(label_suffix)]
    assert len(starts) == 1, (label_suffix, [l for _, l in marks])
    start = starts[0]
    after = [o for o, _ in marks if o > start]
    version_end = (min(after) if after else len(data)) + 4
    return BadCase(name, data, (start, version_end), tag_text)


def unknown_tag_cases(with_wav: bool) -> List[BadCase]:
    def with_layer(tag) -> iw.Document:
        return iw.Document(slides=[iw.Slide(layer=iw.RawObject(tag, 3, b"\x00" * 16))],
                           resources=iw.Resources(version=3))

    def with_effect(tag, sound: bool = False) -> iw.Document:
        obj = iw.RawObject(tag, 1, b"\x00" * 16)
        s = iw.Slide(sounds=[obj]) if sound else iw.Slide(effects=[obj])
        return iw.Document(slides=[iw.Slide(name="fine"), s], resources=iw.Resources(version=3))

    def with_slide(tag) -> iw.Document:
        return iw.Document(slides=[iw.Slide(), iw.RawObject(tag, 4, b"\x00" * 16)],
                           resources=iw.Resources(version=3))

    cases = [
        tag_case("slide tag where a layer is expected", with_layer("DS_SlideContainer"), "layer/tag",
                 "DS_SlideContainer"),
        tag_case("layer tag in lower case", with_layer("ds_2d_light"), "layer/tag", "ds_2d_light"),
        tag_case("unknown layer tag", with_layer("DS_NoSuchLight"), "layer/tag", "DS_NoSuchLight"),
        tag_case("empty layer tag", with_layer(""), "layer/tag", None),
        tag_case("effect tag where a layer is expected", with_layer("DS_WavesFX"), "layer/tag", "DS_WavesFX"),
        tag_case("layer tag with a trailing space", with_layer("DS_2D_Light "), "layer/tag", "DS_2D_Light"),
        tag_case("camera tag where a layer is expected", with_layer("DSM_Camera"), "layer/tag", "DSM_Camera"),
        tag_case("unregistered intermediate class as an effect", with_effect("DS_Firework"),
                 "effect[0]/tag", "DS_Firework"),
        tag_case("slide tag as an effect", with_effect("DS_SlideContainer"), "effect[0]/tag",
                 "DS_SlideContainer"),
        tag_case("layer tag as an effect", with_effect("DS_2D_Light"), "effect[0]/tag", "DS_2D_Light"),
        tag_case("effect base part as an effect", with_effect("DS_ABObj_Constructor"), "effect[0]/tag",
                 "DS_ABObj_Constructor"),
        tag_case("time line as an effect", with_effect("DS_TimeLineControl"), "effect[0]/tag",
                 "DS_TimeLineControl"),
        tag_case("sound base part as a sound", with_effect("DS_Sound_Ctrl", sound=True), "sound[0]/tag",
                 "DS_Sound_Ctrl"),
        tag_case("lower-case sound tag", with_effect("ds_wav_constructor", sound=True), "sound[0]/tag",
                 "ds_wav_constructor"),
        tag_case("non-ASCII effect tag", with_effect("DS_Über" + SURROGATE), "effect[0]/tag", "DS_Über"),
        tag_case("layer tag as a slide", with_slide("DS_2D_Light"), "slide[1]/tag", "DS_2D_Light"),
        tag_case("flame light as a slide", with_slide("DS_FlameLight"), "slide[1]/tag", "DS_FlameLight"),
        tag_case("lower-case slide tag", with_slide("ds_slidecontainer"), "slide[1]/tag", "ds_slidecontainer"),
        tag_case("effect tag as a slide", with_slide("DS_WAV_Constructor"), "slide[1]/tag", "DS_WAV_Constructor"),
        tag_case("root tag as a slide", with_slide("DS_SlideShow_Light"), "slide[1]/tag", "DS_SlideShow_Light"),
        tag_case("long unknown slide tag", with_slide(STRINGS[65535]), "slide[1]/tag", None),
    ]
    return cases


def hostile_length_cases() -> List[BadCase]:
    """Counts and lengths that ask for far more than the document holds."""
    cases = []

    def patched(label: str, value: bytes, name: str) -> BadCase:
        data, marks = iw.write_document_with_marks(small_doc())
        offs = [o for o, l in marks if l == label]
        assert len(offs) == 1, (label, [l for _, l in marks])
        o = offs[0]
        buf = bytearray(data)
        buf[o:o + len(value)] = value
        return BadCase(name, bytes(buf), (0, len(buf)))

    huge32 = b"\xff\xfe\xff\xff\xff\xff\xff\xff\xff\xff"
    # A string claiming 0xFFFFFFFF units through the 32-bit escape.
    data, marks = iw.write_document_with_marks(small_doc())
    o = [o for o, l in marks if l == "show/slide[0]/name"][0]
    cases.append(BadCase("string of 0xFFFFFFFF units", data[:o] + huge32 + data[o + 5:], (0, len(data) + 10)))
    cases.append(BadCase("string of 0xFFFE units through the 16-bit escape",
                         data[:o] + b"\xff\xfe\xff\xff\xfe\xff" + data[o + 5:], (0, len(data) + 2)))
    cases.append(patched("show/slideCount", struct.pack("<I", 0xFFFFFFFF), "slide count 0xFFFFFFFF"))
    cases.append(patched("show/slide[0]/effectCount", struct.pack("<I", 0x7FFFFFFF), "effect count 0x7FFFFFFF"))
    cases.append(patched("show/audioFileCount", struct.pack("<I", 0x40000000), "audio file count 2^30"))
    cases.append(patched("show/audioFile[0]/file/size", struct.pack("<I", 0xFFFFFFFF), "file size 0xFFFFFFFF"))
    cases.append(patched("resources/imagesCount", struct.pack("<I", 0xFFFFFFFF), "image count 0xFFFFFFFF"))
    cases.append(patched("resources/images[0]/recordCount", struct.pack("<I", 0xFFFFFFF0), "frame count huge"))
    cases.append(patched("resources/images[0]/record[0]/size", struct.pack("<I", 0x80000000),
                         "frame size 2^31"))
    cases.append(patched("resources/frameDurations[0]/durationCount", struct.pack("<I", 0xFFFFFFFF),
                         "duration count 0xFFFFFFFF"))
    cases.append(patched("resources/brushPictureCount", struct.pack("<I", 0xFFFFFFFF),
                         "brush picture count 0xFFFFFFFF"))
    return cases


MAX_CUTS = 350


def truncation_cases() -> List[BadCase]:
    cases = []
    small = iw.write_document(small_doc())
    for cut in range(len(small)):
        cases.append(BadCase("small document cut to %d of %d bytes" % (cut, len(small)), small[:cut], (0, cut)))

    for label, doc in (("all versions", all_versions_doc()), ("escapes", escape_doc()),
                       ("sounds", iw.Document(slides=[iw.Slide(sounds=wav_sounds())], resources=full_resources(3)))):
        data, marks = iw.write_document_with_marks(doc)
        cuts = set()
        offsets = sorted({o for o, _ in marks})
        for o in offsets:
            for d in (0, 1, 2, 3, 4, 5, 6, 9):
                cuts.add(o + d)
        for a, b in zip(offsets, offsets[1:]):
            cuts.add((a + b) // 2)
            cuts.add(b - 1)
        cuts = sorted(c for c in cuts if 0 <= c < len(data))
        # Keep the run short: at most MAX_CUTS cuts per document, spread evenly over the list.
        if len(cuts) > MAX_CUTS:
            step = len(cuts) / float(MAX_CUTS)
            cuts = sorted({cuts[int(i * step)] for i in range(MAX_CUTS)} | {len(data) - 1})
        for c in cuts:
            cases.append(BadCase("%s document cut to %d of %d bytes" % (label, c, len(data)), data[:c], (0, c)))
    return cases


def check_refusal(case: BadCase, run: Run) -> None:
    where = "refusal %r" % case.name
    rep = sanitizer_report(run.stderr)
    FAIL.check(rep is None, where, "sanitizer report: %s" % rep)
    if not FAIL.check(run.returncode >= 0, where, "killed by signal %d" % -run.returncode):
        return
    FAIL.equal(run.returncode, 1, where, "exit status")
    lines = run.stderr.splitlines()
    FAIL.equal(lines[0] if lines else None, MESSAGE, where, "first stderr line")
    second = lines[1] if len(lines) > 1 else ""
    FAIL.check(len(second.strip()) > 0 and "byte offset" in second, where,
               "second stderr line does not say what was wrong at which byte offset: %r" % second)
    FAIL.check(run.stdout.strip() == "", where, "printed output despite refusing: %s" % short(run.stdout))
    m = OFFSET_RE.search(second)
    if m and case.offset_range is not None:
        lo, hi = case.offset_range
        off = int(m.group(1))
        FAIL.check(lo <= off <= hi, where, "reported byte offset %d outside %d..%d" % (off, lo, hi))
    if case.must_mention:
        FAIL.check(case.must_mention in second, where, "second line does not name %r: %r" % (case.must_mention, second))


# ---------------------------------------------------------------------------


def wav_supported() -> bool:
    """Whether the tool knows the WAV sound class (built by another part of the project)."""
    doc = iw.Document(slides=[iw.Slide(sounds=wav_sounds()[:1])], resources=iw.Resources(version=3))
    run = run_inspect(iw.write_document(doc), "wav_probe")
    return run.returncode == 0


def main(argv: List[str]) -> int:
    global TOOL, WORKDIR
    if len(argv) != 2:
        print("usage: %s /path/to/saverloom-tool" % argv[0], file=sys.stderr)
        return 2
    TOOL = os.path.abspath(argv[1])
    if not os.access(TOOL, os.X_OK):
        print("not an executable: %s" % TOOL, file=sys.stderr)
        return 2
    positives: List[Tuple[str, iw.Document]] = []
    bad: List[BadCase] = []
    with tempfile.TemporaryDirectory(prefix="saverloom-e2e-") as tmp:
        WORKDIR = tmp
        try:
            with_wav = wav_supported()
            if not with_wav:
                print("note: DS_WAV_Constructor is not known to this tool; sound cases skipped")
            positives = positive_cases(with_wav)
            runs = run_many([(name, iw.write_document(doc)) for name, doc in positives])
            for (name, doc), run in zip(positives, runs):
                check_document(name, doc, run)

            bad = unknown_tag_cases(with_wav) + hostile_length_cases() + truncation_cases()
            runs = run_many([(c.name, c.data) for c in bad])
            for case, run in zip(bad, runs):
                check_refusal(case, run)
        except Exception:
            traceback.print_exc()
            FAIL.items.append("the test itself raised an exception")

    print("%d positive documents, %d refused documents, %d checks" %
          (len(positives), len(bad), FAIL.checks))
    if FAIL.items:
        print("FAILED: %d check(s)" % len(FAIL.items))
        for item in FAIL.items[:200]:
            print("  - " + annotate(item))
        if len(FAIL.items) > 200:
            print("  ... and %d more" % (len(FAIL.items) - 200))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
