"""An independent writer of Saverloom scene documents (Python 3, standard library only).

It produces the little-endian tagged stream the player reads: a header string,
the slide show root with its slides, image layers, cameras, effect and sound
lists and background audio files, then the resource table.  Nothing here is
shared with the C++ code base; it is written from the format description alone
so that the reader can be checked against a second, independent encoder.

Every object is given as plain Python data (dicts and lists, see the ``*_doc``
helpers at the end), so a test can build a document, write it, and compare the
reader's output with the very values it wrote.  The writer also records the
byte offset at which each field starts (``Writer.marks``), which the
truncation checks use to cut documents at interesting places.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from typing import List, Sequence, Tuple, Union

STRING_MARKER = b"\xff\xfe\xff"

# How a string's length is encoded.
#   "shortest": the smallest form allowed for the length (the normal case);
#   "u16":      always through the 16-bit escape (FF then a 16-bit length);
#   "u32":      always through the 32-bit escape (FF, FFFF, then a 32-bit length).
# The reader must accept every form as long as the length it finally reads is right.
LENGTH_FORMS = ("shortest", "u16", "u32")


def utf16_units(text: Union[str, Sequence[int]]) -> List[int]:
    """The UTF-16 code units of ``text`` (a str, or an explicit list of units)."""
    if isinstance(text, str):
        data = text.encode("utf-16-le", "surrogatepass")
        return list(struct.unpack("<%dH" % (len(data) // 2), data))
    return [int(u) & 0xFFFF for u in text]


def as_read(text: Union[str, Sequence[int]]) -> str:
    """What a conforming reader makes of a stored string: cut at the first U+0000."""
    units = utf16_units(text)
    if 0 in units:
        units = units[: units.index(0)]
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def string_prefix(length: int, form: str = "shortest", marker: bytes = STRING_MARKER) -> bytes:
    """Marker plus length for a string of ``length`` UTF-16 units."""
    if len(marker) != 3:
        raise ValueError("the marker is exactly three bytes")
    if form not in LENGTH_FORMS:
        raise ValueError("unknown length form %r" % form)
    if form == "shortest":
        if length < 0xFF:
            form = "byte"
        elif length < 0xFFFF:
            form = "u16"
        else:
            form = "u32"
    if form == "byte":
        return marker + struct.pack("<B", length)
    if form == "u16":
        if length >= 0xFFFF:
            raise ValueError("%d units do not fit the 16-bit escape" % length)
        return marker + b"\xff" + struct.pack("<H", length)
    if length > 0xFFFFFFFF:
        raise ValueError("string too long")
    return marker + b"\xff" + b"\xff\xff" + struct.pack("<I", length)


class Writer:
    """A growing byte buffer with the primitive writes of the stream."""

    def __init__(self) -> None:
        self.buf = bytearray()
        # (offset, label) for the start of every value written through ``mark``.
        self.marks: List[Tuple[int, str]] = []
        self._path: List[str] = []

    # -- bookkeeping -------------------------------------------------------
    def offset(self) -> int:
        return len(self.buf)

    def mark(self, label: str) -> None:
        self.marks.append((len(self.buf), "/".join(self._path + [label])))

    def push(self, label: str) -> None:
        self._path.append(label)

    def pop(self) -> None:
        self._path.pop()

    def bytes(self) -> bytes:
        return bytes(self.buf)

    # -- primitives --------------------------------------------------------
    def raw(self, data: bytes, label: str = "raw") -> None:
        self.mark(label)
        self.buf += data

    def u32(self, value: int, label: str = "u32") -> None:  # ReadULong / ReadUInt
        self.mark(label)
        self.buf += struct.pack("<I", value & 0xFFFFFFFF)

    def i32(self, value: int, label: str = "i32") -> None:  # ReadInt
        self.mark(label)
        self.buf += struct.pack("<i", value)

    def i64(self, value: int, label: str = "i64") -> None:  # ReadInt64
        self.mark(label)
        self.buf += struct.pack("<q", value)

    def f32(self, value: float, label: str = "f32") -> None:  # ReadFloat
        self.mark(label)
        self.buf += struct.pack("<f", value)

    def boolean(self, value: Union[bool, int], label: str = "bool") -> None:  # ReadBool
        self.mark(label)
        byte = value if isinstance(value, int) and not isinstance(value, bool) else (1 if value else 0)
        self.buf += struct.pack("<B", byte & 0xFF)

    def string(self, text: Union[str, Sequence[int]], label: str = "string",
               form: str = "shortest", marker: bytes = STRING_MARKER) -> None:
        units = utf16_units(text)
        self.mark(label)
        self.buf += string_prefix(len(units), form, marker)
        self.buf += struct.pack("<%dH" % len(units), *units)


# ---------------------------------------------------------------------------
# Document model


@dataclass(frozen=True)
class Link:
    path: Union[str, Tuple[int, ...]] = ""
    key: int = 0


@dataclass
class FileData:
    path: Union[str, Sequence[int]] = ""
    data: bytes = b""


@dataclass
class ModuleFileData:
    number: int = 0
    module: Union[str, Sequence[int]] = ""
    data: bytes = b""
    path: Union[str, Sequence[int]] = ""


@dataclass
class Camera:
    tag: Union[str, Sequence[int]] = "DSM_Camera"
    version: int = 2
    pan_enabled: int = 0
    zoom: int = 120
    speed: int = 50
    border: Link = Link("common_res.dll", 6)


@dataclass
class Layer:
    """An image layer "DS_2D_Light" (or any tag, for the failure cases)."""
    tag: Union[str, Sequence[int]] = "DS_2D_Light"
    version: int = 3
    picture: Link = Link("common_res.dll", 5)
    camera: Camera = field(default_factory=Camera)


@dataclass
class TimeLine:
    tag: str = "DS_TimeLineControl"
    version: int = 1
    mode: int = 0
    fade_style: int = 0
    invisible_min: int = 100
    invisible_max: int = 100
    visible_min: int = 100
    visible_max: int = 100
    fade_in: int = 50
    fade_out: int = 50
    segments: List[Tuple[float, float, float, float]] = field(default_factory=list)


@dataclass
class WavSound:
    """A "DS_WAV_Constructor" sound description with its base-class parts."""
    tag: str = "DS_WAV_Constructor"
    version: int = 1
    wav: Link = Link("", 0)
    ctrl_version: int = 3
    volume: int = 100
    pan: int = 50
    old_mode: int = 0          # only stored when ctrl_version < 3
    old_a: int = 1             # only stored when ctrl_version < 3
    old_b: int = 1             # only stored when ctrl_version < 3
    base_version: int = 2
    name: Union[str, Sequence[int]] = ""
    time_line: TimeLine = field(default_factory=TimeLine)


@dataclass
class RawObject:
    """Any framed object given as a tag, a version and literal body bytes."""
    tag: Union[str, Sequence[int]]
    version: int = 1
    body: bytes = b""


EffectItem = Union[WavSound, RawObject]


@dataclass
class Slide:
    tag: Union[str, Sequence[int]] = "DS_SlideContainer"
    version: int = 4
    fade_in: int = 1
    fade_out: int = 1
    show: int = 10
    further: int = 0
    name: Union[str, Sequence[int]] = "Slide 0"
    duration: int = 1000      # as stored: whole seconds in version 3, hundredths in 4+
    layer: Union[Layer, RawObject] = field(default_factory=Layer)
    effects: List[EffectItem] = field(default_factory=list)
    sounds: List[EffectItem] = field(default_factory=list)


@dataclass
class AudioFile:
    tag: Union[str, Sequence[int]] = "DS_AudioFile"
    version: int = 1
    name: Union[str, Sequence[int]] = ""
    file: FileData = field(default_factory=FileData)


@dataclass
class BrushPicture:
    guid: Union[str, Sequence[int]] = ""
    name: Union[str, Sequence[int]] = ""
    flag: int = 1
    file: FileData = field(default_factory=FileData)


@dataclass
class Resources:
    tag: Union[str, Sequence[int]] = "DS_DocResManager"
    version: int = 3
    images: List[Tuple[Link, List[ModuleFileData]]] = field(default_factory=list)
    frame_durations: List[Tuple[Link, List[float]]] = field(default_factory=list)
    other_files: List[Tuple[Link, List[ModuleFileData]]] = field(default_factory=list)
    brush_pictures: List[BrushPicture] = field(default_factory=list)


@dataclass
class Document:
    header: Union[str, Sequence[int]] = "KRL v 4.0.0"
    header_form: str = "shortest"
    root_tag: Union[str, Sequence[int]] = "DS_SlideShow_Light"
    root_version: int = 1
    slides: List[Union[Slide, RawObject]] = field(default_factory=list)
    audio_files: List[AudioFile] = field(default_factory=list)
    resources: Resources = field(default_factory=Resources)
    string_form: str = "shortest"    # length form used for every other string
    string_marker: bytes = STRING_MARKER  # the three bytes before every length
    trailing: bytes = b""            # appended after the resource table (normally nothing)


# ---------------------------------------------------------------------------
# Encoders


class DocumentWriter:
    def __init__(self, doc: Document) -> None:
        self.doc = doc
        self.w = Writer()

    def s(self, text, label: str) -> None:
        self.w.string(text, label, form=self.doc.string_form, marker=self.doc.string_marker)

    def link(self, link: Link, label: str) -> None:
        self.w.push(label)
        self.s(link.path, "path")
        self.w.i64(link.key, "key")
        self.w.pop()

    def frame(self, tag, version: int, label: str) -> None:
        self.w.push(label)
        self.s(tag, "tag")
        self.w.u32(version, "version")
        self.w.pop()

    def file_data(self, fd: FileData, label: str) -> None:
        w = self.w
        w.push(label)
        w.u32(len(fd.data), "size")
        if fd.data:
            w.raw(fd.data, "data")
        self.s(fd.path, "path")
        w.pop()

    def module_file_data(self, mfd: ModuleFileData, label: str) -> None:
        w = self.w
        w.push(label)
        w.i32(mfd.number, "number")
        self.s(mfd.module, "module")
        w.u32(len(mfd.data), "size")
        if mfd.data:
            w.raw(mfd.data, "data")
        self.s(mfd.path, "path")
        w.pop()

    # -- objects -----------------------------------------------------------
    def raw_object(self, obj: RawObject, label: str) -> None:
        self.frame(obj.tag, obj.version, label)
        self.w.raw(obj.body, label + "/body")

    def camera(self, cam: Camera) -> None:
        w = self.w
        self.frame(cam.tag, cam.version, "camera")
        w.push("camera")
        w.i32(cam.pan_enabled, "panEnabled")
        w.u32(cam.zoom, "zoom")
        w.u32(cam.speed, "speed")
        if cam.version >= 2:
            self.link(cam.border, "borderImage")
        w.pop()

    def layer(self, layer: Union[Layer, RawObject]) -> None:
        if isinstance(layer, RawObject):
            self.raw_object(layer, "layer")
            return
        self.frame(layer.tag, layer.version, "layer")
        self.w.push("layer")
        if layer.version >= 2:
            self.link(layer.picture, "picture")
        if layer.version >= 3:
            self.camera(layer.camera)
        self.w.pop()

    def time_line(self, tl: TimeLine) -> None:
        w = self.w
        self.frame(tl.tag, tl.version, "timeLine")
        w.push("timeLine")
        w.i32(tl.mode, "mode")
        w.i32(tl.fade_style, "fadeStyle")
        w.u32(tl.invisible_min, "invisibleMin")
        w.u32(tl.invisible_max, "invisibleMax")
        w.u32(tl.visible_min, "visibleMin")
        w.u32(tl.visible_max, "visibleMax")
        w.u32(tl.fade_in, "fadeIn")
        w.u32(tl.fade_out, "fadeOut")
        w.u32(len(tl.segments), "segmentCount")
        for seg in tl.segments:
            for v in seg:
                w.f32(v, "segment")
        w.pop()

    def effect(self, item: EffectItem, label: str) -> None:
        if isinstance(item, RawObject):
            self.raw_object(item, label)
            return
        w = self.w
        snd = item
        self.frame(snd.tag, snd.version, label)
        w.push(label)
        self.link(snd.wav, "wavFile")
        self.frame("DS_Sound_Ctrl", snd.ctrl_version, "soundCtrl")
        w.u32(snd.volume, "volume")
        w.u32(snd.pan, "pan")
        if snd.ctrl_version < 3:
            w.i32(snd.old_mode, "mode")
            w.u32(snd.old_a, "a")
            w.u32(snd.old_b, "b")
        self.frame("DS_ABObj_Constructor", snd.base_version, "base")
        self.s(snd.name, "name")
        if snd.base_version > 1:
            self.time_line(snd.time_line)
        w.pop()

    def slide(self, slide: Union[Slide, RawObject], index: int) -> None:
        label = "slide[%d]" % index
        if isinstance(slide, RawObject):
            self.raw_object(slide, label)
            return
        w = self.w
        v = slide.version
        self.frame(slide.tag, v, label)
        w.push(label)
        w.u32(slide.fade_in, "fadeIn")
        w.u32(slide.fade_out, "fadeOut")
        w.u32(slide.show, "show")
        w.i32(slide.further, "further")
        self.s(slide.name, "name")
        if v > 2:
            w.u32(slide.duration, "duration")
        self.layer(slide.layer)
        w.u32(len(slide.effects), "effectCount")
        for i, e in enumerate(slide.effects):
            self.effect(e, "effect[%d]" % i)
        if v > 1:
            w.u32(len(slide.sounds), "soundCount")
            for i, e in enumerate(slide.sounds):
                self.effect(e, "sound[%d]" % i)
        w.pop()

    def audio_file(self, af: AudioFile, index: int) -> None:
        label = "audioFile[%d]" % index
        self.frame(af.tag, af.version, label)
        self.w.push(label)
        self.s(af.name, "name")
        self.file_data(af.file, "file")
        self.w.pop()

    def file_table(self, entries, label: str) -> None:
        w = self.w
        w.u32(len(entries), label + "Count")
        for i, (link, records) in enumerate(entries):
            w.push("%s[%d]" % (label, i))
            self.link(link, "link")
            w.u32(len(records), "recordCount")
            for j, rec in enumerate(records):
                self.module_file_data(rec, "record[%d]" % j)
            w.pop()

    def resources(self, res: Resources) -> None:
        w = self.w
        self.frame(res.tag, res.version, "resources")
        w.push("resources")
        self.file_table(res.images, "images")
        w.u32(len(res.frame_durations), "frameDurationCount")
        for i, (link, durations) in enumerate(res.frame_durations):
            w.push("frameDurations[%d]" % i)
            self.link(link, "link")
            w.u32(len(durations), "durationCount")
            for d in durations:
                w.f32(d, "duration")
            w.pop()
        if res.version != 1:
            self.file_table(res.other_files, "otherFiles")
        if res.version not in (1, 2):
            w.u32(len(res.brush_pictures), "brushPictureCount")
            for i, bp in enumerate(res.brush_pictures):
                w.push("brushPictures[%d]" % i)
                self.s(bp.guid, "guid")
                self.s(bp.name, "name")
                w.boolean(bp.flag, "flag")
                self.file_data(bp.file, "file")
                w.pop()
        w.pop()

    def write(self) -> bytes:
        d = self.doc
        w = self.w
        w.string(d.header, "header", form=d.header_form, marker=d.string_marker)
        self.frame(d.root_tag, d.root_version, "show")
        w.push("show")
        w.u32(len(d.slides), "slideCount")
        for i, s in enumerate(d.slides):
            self.slide(s, i)
        w.u32(len(d.audio_files), "audioFileCount")
        for i, af in enumerate(d.audio_files):
            self.audio_file(af, i)
        w.pop()
        self.resources(d.resources)
        if d.trailing:
            w.raw(d.trailing, "trailing")
        w.mark("end")
        return w.bytes()


def write_document(doc: Document) -> bytes:
    return DocumentWriter(doc).write()


def write_document_with_marks(doc: Document) -> Tuple[bytes, List[Tuple[int, str]]]:
    dw = DocumentWriter(doc)
    data = dw.write()
    return data, dw.w.marks


# ---------------------------------------------------------------------------
# What a reader should make of the model (values after the documented
# conversions and defaults).

DEFAULT_SLIDE_DURATION = 1000


def expected_slide_duration(slide: Slide) -> int:
    if slide.version <= 2:
        return DEFAULT_SLIDE_DURATION
    if slide.version == 3:
        return (slide.duration * 100) & 0xFFFFFFFF
    return slide.duration


def expected_layer(layer: Layer):
    """(picture link, camera values) as a reader should hold them."""
    picture = layer.picture if layer.version >= 2 else Link("common_res.dll", 5)
    if layer.version >= 3:
        cam = layer.camera
        border = cam.border if cam.version >= 2 else Link("common_res.dll", 6)
        camera = (cam.pan_enabled, cam.zoom, cam.speed, border)
    else:
        camera = (0, 120, 50, Link("common_res.dll", 6))
    return picture, camera


if __name__ == "__main__":  # a tiny self-check of the string encoding
    assert string_prefix(0) == b"\xff\xfe\xff\x00"
    assert string_prefix(254) == b"\xff\xfe\xff\xfe"
    assert string_prefix(255) == b"\xff\xfe\xff\xff\xff\x00"
    assert string_prefix(65534) == b"\xff\xfe\xff\xff\xfe\xff"
    assert string_prefix(65535) == b"\xff\xfe\xff\xff\xff\xff\xff\xff\x00\x00"
    w = Writer()
    w.string("Slide 0")
    assert w.bytes() == bytes.fromhex("fffeff07") + "Slide 0".encode("utf-16-le")
    assert as_read("Ab\x00cd") == "Ab"
    print("ok")
