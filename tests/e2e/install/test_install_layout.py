#!/usr/bin/env python3
"""What `cmake --install` puts where, and whether its descriptions agree with the programs.

Usage: test_install_layout.py CHECK CMAKE BUILD_DIR VERSION PROBE

CHECK is one of
  layout                every file in its place under the prefix, and under DESTDIR with
                        nothing written to the prefix itself; the hack link; the icons' sizes;
                        the desktop entry; `--version`; after moving the whole install, the
                        saver and the hack link (PROBE copied beside them) find the installed
                        archives, and the installed tool renders and exports from there;
  man_pages             each man page renders without warnings and names exactly the modes,
                        commands and options the program's --help lists;
  xscreensaver_options  the XScreenSaver settings description offers picture position,
                        volume, mute and scene file, each as an option the saver's --help lists.
"""

from __future__ import annotations

import configparser
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_support as s  # noqa: E402

HACK = "libexec/xscreensaver/saverloom"
FILES = [
    "bin/saverloom",
    "bin/saverloom-tool",
    HACK,
    "share/saverloom/common_res.slra",
    "share/icons/hicolor/256x256/apps/saverloom.png",
    "share/icons/hicolor/48x48/apps/saverloom.png",
    "share/applications/screensavers/saverloom.desktop",
    "share/xscreensaver/config/saverloom.xml",
    "share/man/man1/saverloom.1.gz",
    "share/man/man1/saverloom-tool.1.gz",
    "libexec/saverloom/xscreensaver-list",
]
# The example scenes: each one's JSON and packed document, and the files they name.
EXAMPLES = ["particles_and_text", "pictures", "water_and_light"]
EXAMPLE_FILES = ["pictures/%s.jpg" % p for p in ("border", "dawn_lake", "misty_forest", "night_peaks", "waterfall_glen")] + \
    ["art/%s" % a for a in ("chime.wav", "gen_spark.png", "mask_dawn_lake.png", "mask_forest_light.png", "mask_sky.png",
                            "sprite_star.png")]
FILES += ["share/saverloom/examples/%s" % f for f in
          [e + ".json" for e in EXAMPLES] + [e + ".sld" for e in EXAMPLES] + EXAMPLE_FILES]
# Options that make a program print something and exit; a man page may name them although
# the usage text it prints does not list itself.
SELF_DESCRIBING = {"--help", "-h", "--version"}
OPTION_RE = re.compile(r"(?<![\w/.~-])(--?[A-Za-z][\w-]*|/[A-Za-z])(?![\w.])")


def installed_files(root):
    found = set()
    for dirpath, dirnames, files in os.walk(root):
        for name in files + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            found.add(os.path.relpath(os.path.join(dirpath, name), root))
    return found


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    s.check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])


def check_tree(prefix):
    found = installed_files(prefix)
    missing = [f for f in FILES if f not in found]
    s.check(not missing, "not installed under %s: %s (found: %s)" % (prefix, missing, sorted(found)))
    extra = sorted(found - set(FILES))
    s.check(not extra, "installed but not expected: %s" % extra)
    for program in ("bin/saverloom", "bin/saverloom-tool"):
        mode = os.stat(os.path.join(prefix, program)).st_mode
        s.check(stat.S_ISREG(mode) and mode & 0o111 == 0o111, "%s is not an executable file" % program)
    hack = os.path.join(prefix, HACK)
    s.check(os.path.islink(hack), "%s is not a link to the saver" % HACK)
    s.check(not os.path.isabs(os.readlink(hack)), "%s links to an absolute path, %s" % (HACK, os.readlink(hack)))
    s.check(os.path.realpath(hack) == os.path.realpath(os.path.join(prefix, "bin/saverloom")),
            "%s leads to %s, not to bin/saverloom" % (HACK, os.path.realpath(hack)))


def check_desktop_entry(prefix):
    path = os.path.join(prefix, "share/applications/screensavers/saverloom.desktop")
    text = open(path, encoding="utf-8").read()
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(text)
    s.check(parser.sections() == ["Desktop Entry"], "%s: groups %s" % (path, parser.sections()))
    entry = parser["Desktop Entry"]
    s.check(entry.get("Type") == "Application", "desktop entry Type is %r" % entry.get("Type"))
    s.check("Screensaver" in entry.get("Categories", "").split(";") and entry.get("Categories", "").endswith(";"),
            "desktop entry Categories is %r" % entry.get("Categories"))
    s.check(entry.get("Name"), "desktop entry has no Name")
    # The installed hack by its path: MATE's screen saver runs hacks from XScreenSaver's folder
    # of hacks only.
    hack = os.path.join(prefix, HACK)
    exec_words = entry.get("Exec", "").split()
    s.check(exec_words[:1] == [hack] and "-root" in exec_words[1:],
            "desktop entry Exec is %r, not %s -root" % (entry.get("Exec"), hack))
    s.check(not any(w.startswith("%") for w in exec_words), "Exec takes no file or URL field codes")
    try_exec = entry.get("TryExec", "")
    s.check(try_exec == hack and os.access(try_exec, os.X_OK),
            "desktop entry TryExec %r is not the installed hack" % try_exec)
    icon = entry.get("Icon", "")
    s.check(os.path.exists(os.path.join(prefix, "share/icons/hicolor/48x48/apps", icon + ".png")),
            "desktop entry Icon %r is not an installed icon" % icon)


def run_probe(probe, folder):
    """Copies the probe into folder, runs it there; the first folder holding a valid archive."""
    copy = os.path.join(folder, "saverloom-probe")
    shutil.copy2(probe, copy)
    try:
        lines = s.run([copy]).stdout.splitlines()
    finally:
        os.remove(copy)
    for line in lines:
        where, _, state = line.partition("\t")
        if state == "valid":
            return os.path.normpath(where), lines
    return None, lines


def check_layout(cmake, build, version, probe):
    with s.temporary_folder() as root:
        prefix = os.path.join(root, "prefix")
        s.install(cmake, build, prefix)
        check_tree(prefix)
        check_desktop_entry(prefix)
        for size, icon in ((256, "256x256"), (48, "48x48")):
            got = png_size(os.path.join(prefix, "share/icons/hicolor/%s/apps/saverloom.png" % icon))
            s.check(got == (size, size), "the %s icon is %dx%d" % (icon, got[0], got[1]))
        with open(os.path.join(build, "share/saverloom/common_res.slra"), "rb") as a, \
                open(os.path.join(prefix, "share/saverloom/common_res.slra"), "rb") as b:
            s.check(a.read() == b.read(), "the installed common_res archive differs from the built one")

        for program in ("bin/saverloom", HACK):
            out = s.run([os.path.join(prefix, program), "--version"]).stdout.strip()
            s.check(out == "saverloom " + version, "%s --version says %r, not %r" %
                    (program, out, "saverloom " + version))

        # DESTDIR: everything under it, nothing in the prefix itself; XScreenSaver's own folder
        # (a stand-in here) gets its copy of the settings description, under DESTDIR too.
        staged_prefix = "/opt/" + os.path.basename(tempfile.mkdtemp(prefix="saverloom-never-", dir=root))
        s.check(not os.path.exists(staged_prefix), "%s exists before the test" % staged_prefix)
        dest = os.path.join(root, "dest")
        system_config = "/usr/share/saverloom-test-" + os.path.basename(root) + "/config"
        s.install(cmake, build, staged_prefix, destdir=dest, xscreensaver_config=system_config)
        check_tree(dest + staged_prefix)
        s.check(not os.path.exists(staged_prefix), "installing with DESTDIR wrote to %s" % staged_prefix)
        s.check(not os.path.exists(system_config), "installing with DESTDIR wrote to %s" % system_config)
        copy = dest + system_config + "/saverloom.xml"
        with open(os.path.join(dest + staged_prefix, "share/xscreensaver/config/saverloom.xml"), "rb") as a:
            s.check(os.path.isfile(copy) and open(copy, "rb").read() == a.read(),
                    "an install under %s put no copy of the settings description in XScreenSaver's folder" % staged_prefix)
        # Where XScreenSaver's folder is the prefix's own, the description is there once.
        again = os.path.join(root, "usr")
        s.install(cmake, build, again, xscreensaver_config=os.path.join(again, "share/xscreensaver/config"))
        check_tree(again)

        # A moved install: the saver and the hack link find the archives beside themselves,
        # never the build tree's.
        moved = os.path.join(root, "moved")
        os.rename(prefix, moved)
        expected = os.path.join(moved, "share", "saverloom")
        for folder in ("bin", "libexec/xscreensaver"):
            first, lines = run_probe(probe, os.path.join(moved, folder))
            s.check(first == expected, "from %s the first folder with a valid common_res archive is %s, not %s:\n%s"
                    % (folder, first, expected, "\n".join(lines)))

        tool = os.path.join(moved, "bin", "saverloom-tool")
        picture = os.path.join(root, "frame.png")
        s.run([tool, "render", "--time", "3", "--size", "320x200", "-o", picture], timeout=120)
        s.check(png_size(picture) == (320, 200), "render wrote a picture of another size")
        raw = subprocess.run(["convert", picture, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        seen = s.looks(s.Picture(320, 200, raw))
        s.check(s.shows_scene(s.Picture(320, 200, raw)), "the installed tool rendered no scene: %s" % seen)

        # Every installed example packs again where it lies, to the document installed beside it.
        for example in EXAMPLES:
            folder = os.path.join(moved, "share/saverloom/examples")
            repacked = os.path.join(root, example + ".sld")
            s.run([tool, "pack", os.path.join(folder, example + ".json"), "-o", repacked])
            with open(repacked, "rb") as a, open(os.path.join(folder, example + ".sld"), "rb") as b:
                s.check(a.read() == b.read(), "the installed %s.json packs to another document than %s.sld"
                        % (example, example))

        sample = os.path.join(build, "sample.sld")
        exported = os.path.join(root, "exported-saver")
        s.run([tool, "export", sample, "-o", exported])
        s.check(os.access(exported, os.X_OK) and os.path.getsize(exported) > os.path.getsize(os.path.join(moved, "bin/saverloom")),
                "export beside the installed saver wrote no program carrying the scene")


def help_options(text):
    return set(OPTION_RE.findall(text))


def man_text(page_gz):
    source = gzip.open(page_gz).read().decode("utf-8")
    warnings = subprocess.run(["groff", "-man", "-ww", "-z"], input=source, capture_output=True, text=True)
    s.check(warnings.returncode == 0 and not warnings.stderr.strip(),
            "%s: groff warns:\n%s" % (page_gz, warnings.stderr))
    env = dict(os.environ, MANWIDTH="200", MAN_KEEP_FORMATTING="")
    env.pop("MANPAGER", None)
    rendered = subprocess.run(["man", "-l", "-P", "cat", page_gz], capture_output=True, text=True, env=env)
    s.check(rendered.returncode == 0 and rendered.stdout.strip(), "man cannot show %s:\n%s" % (page_gz, rendered.stderr))
    # Undo the ASCII renderer's hyphen and overstrike forms.
    text = re.sub(r".\x08", "", rendered.stdout).replace("\u2010", "-").replace("\u2212", "-")
    return source, text


def section(text, name):
    match = re.search(r"^%s\n(.*?)(?=^[A-Z][A-Z ]+\n|\Z)" % name, text, re.MULTILINE | re.DOTALL)
    return match.group(1) if match else ""


def check_man_pages(cmake, build, version, _probe):
    with s.temporary_folder() as root:
        prefix = os.path.join(root, "prefix")
        s.install(cmake, build, prefix)
        problems = []
        for program, sections in (("saverloom", ("SYNOPSIS", "MODES", "OPTIONS")),
                                  ("saverloom-tool", ("SYNOPSIS", "COMMANDS"))):
            binary = os.path.join(prefix, "bin", program)
            usage = s.run([binary, "--help"]).stdout
            source, text = man_text(os.path.join(prefix, "share/man/man1/%s.1.gz" % program))
            title = re.search(r'^\.TH (\S+) 1 "[^"]*" "Saverloom ([^"]+)"', source, re.MULTILINE)
            s.check(title is not None, "%s.1 has no .TH line naming the version" % program)
            if title.group(1) != program.upper() or title.group(2) != version:
                problems.append("%s.1: title %s, version %s (the project is %s)" %
                                (program, title.group(1), title.group(2), version))
            documented = set()
            for name in sections:
                part = section(text, name)
                s.check(part.strip(), "%s.1 has no %s section" % (program, name))
                documented |= help_options(part)
            listed = help_options(usage)
            for option in sorted(listed - documented):
                problems.append("%s --help lists %s; its man page does not" % (program, option))
            for option in sorted(documented - listed):
                if option in SELF_DESCRIBING:
                    result = s.run([binary, option], check_status=False)
                    if result.returncode != 0 or not result.stdout.strip():
                        problems.append("%s.1 documents %s, which fails (%d)" % (program, option, result.returncode))
                else:
                    problems.append("%s.1 documents %s; %s --help does not list it" % (program, option, program))
            if program == "saverloom-tool":
                commands = set(re.findall(r"^  ([a-z][a-z-]+) ", usage[usage.find("commands:"):], re.MULTILINE))
                s.check(commands, "no commands found in saverloom-tool --help")
                described = set(re.findall(r"^ {7}([a-z][a-z-]+)\b", section(text, "COMMANDS"), re.MULTILINE))
                for command in sorted(commands ^ described):
                    problems.append("saverloom-tool command %s is in %s only" %
                                    (command, "--help" if command in commands else "the man page"))
        s.check(not problems, "the man pages and --help disagree:\n  " + "\n  ".join(problems))


def xml_arguments(screensaver):
    """(setting id, the arguments it can add) for each control of the description."""
    controls = []
    for element in screensaver.iter():
        if element.tag in ("number", "file", "string"):
            s.check("%" in element.get("arg", ""), "<%s id=%r> has no %% in its arg" % (element.tag, element.get("id")))
            controls.append((element.get("id"), [element.get("arg")]))
        elif element.tag == "boolean":
            controls.append((element.get("id"), [a for a in (element.get("arg-set"), element.get("arg-unset")) if a]))
        elif element.tag == "select":
            controls.append((element.get("id"), [o.get("arg-set") for o in element.findall("option") if o.get("arg-set")]))
    return controls


def check_xscreensaver_options(cmake, build, _version, _probe):
    with s.temporary_folder() as root:
        prefix = os.path.join(root, "prefix")
        s.install(cmake, build, prefix)
        path = os.path.join(prefix, "share/xscreensaver/config/saverloom.xml")
        screensaver = ET.parse(path).getroot()
        s.check(screensaver.tag == "screensaver" and screensaver.get("name") == "saverloom",
                "%s: root <%s name=%r>" % (path, screensaver.tag, screensaver.get("name")))
        s.check(screensaver.get("_label"), "<screensaver> has no _label")
        s.check([c.get("arg") for c in screensaver.findall("command")] == ["-root"],
                "the description must start the saver with -root")
        s.check((screensaver.findtext("_description") or "").strip(), "<screensaver> has no _description")
        controls = dict(xml_arguments(screensaver))

        expected = {
            "picture-position": {"--picture-position stretch", "--picture-position fit", "--picture-position fill"},
            "volume": {"--volume %"},
            "mute": {"--mute"},
            "scene": {"--scene %"},
            "folder": {"--folder %"},
            "folder-order": {"--order shuffled", "--order name"},
        }
        for setting, arguments in expected.items():
            s.check(set(controls.get(setting, [])) == arguments,
                    "setting %s offers %s, expected %s" % (setting, controls.get(setting), sorted(arguments)))
        volume = screensaver.find(".//number[@id='volume']")
        s.check((volume.get("low"), volume.get("high"), volume.get("default")) == ("0", "100", "100"),
                "the volume runs %s..%s, default %s" % (volume.get("low"), volume.get("high"), volume.get("default")))
        for select in ("picture-position", "folder-order"):
            choices = screensaver.find(".//select[@id='%s']" % select).findall("option")
            s.check(sum(1 for o in choices if not o.get("arg-set")) == 1,
                    "%s needs exactly one choice that keeps the saved setting" % select)

        usage = s.run([os.path.join(prefix, "bin", "saverloom"), "--help"]).stdout
        listed = help_options(usage)
        unknown = sorted({arg.split()[0] for args in controls.values() for arg in args} - listed)
        s.check(not unknown, "the settings description passes options that saverloom --help does not list: %s"
                % ", ".join(unknown))


CHECKS = {"layout": check_layout, "man_pages": check_man_pages, "xscreensaver_options": check_xscreensaver_options}


def test(argv):
    which, cmake, build, version, probe = argv
    CHECKS[which](cmake, build, version, probe)


if __name__ == "__main__":
    sys.exit(s.main_of(test, sys.argv[1:]))
