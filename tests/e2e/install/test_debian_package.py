#!/usr/bin/env python3
"""The Debian package: built by CPack, installed with apt-get, played, removed.

Usage: SAVERLOOM_DEB_TEST=1 test_debian_package.py BUILD_DIR VERSION SHOTS_DIR

This changes the machine (it installs and removes the package saverloom), so it runs only
when SAVERLOOM_DEB_TEST=1, as root, and only when saverloom is not installed already;
otherwise it exits with status 77 (skipped) or fails saying why.
  - cpack -G DEB builds saverloom_VERSION_ARCH.deb; its control fields name the version,
    the libraries dpkg-shlibdeps found and the run-time needs it cannot see; every file lies
    under /usr, the hack is a relative link, and no path of the build tree is in the list;
  - apt-get install ./saverloom_*.deb installs it with its dependencies;
  - with XScreenSaver installed, its system-wide list (/etc/X11/app-defaults/XScreenSaver)
    starts with "saverloom -root", and removing the package puts Debian's link back;
  - /usr/bin/saverloom --version and the hack in /usr/libexec/xscreensaver print the version;
    man finds both pages; /usr/bin/saverloom /t plays the built-in scene under Xvfb;
  - apt-get purge removes every file it installed.
"""

from __future__ import annotations

import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_support as s  # noqa: E402

SKIPPED = 77
# Dependencies dpkg-shlibdeps must find (linked libraries) and the ones added by hand.
LINKED = ["libc6", "libstdc++6", "libsdl2-2.0-0", "libsdl2-mixer-2.0-0", "libgtk-3-0", "libepoxy0",
          "libfreetype6", "libfontconfig1", "libassimp5", "libpng16-16", "libjpeg62-turbo", "libwebp7",
          "libwebpdemux2", "libheif1"]
BY_HAND = ["libgl1", "libegl1", "libgl1-mesa-dri", "fonts-liberation"]
PAYLOAD = ["./usr/bin/saverloom", "./usr/bin/saverloom-tool", "./usr/libexec/xscreensaver/saverloom",
           "./usr/share/saverloom/common_res.slra", "./usr/share/man/man1/saverloom.1.gz",
           "./usr/share/man/man1/saverloom-tool.1.gz", "./usr/share/applications/screensavers/saverloom.desktop",
           "./usr/share/xscreensaver/config/saverloom.xml", "./usr/share/icons/hicolor/256x256/apps/saverloom.png",
           "./usr/share/icons/hicolor/48x48/apps/saverloom.png", "./usr/share/saverloom/examples/pictures.json",
           "./usr/share/saverloom/examples/pictures.sld", "./usr/share/saverloom/examples/pictures/dawn_lake.jpg",
           "./usr/libexec/saverloom/xscreensaver-list"]
APP_DEFAULTS = "/etc/X11/app-defaults/XScreenSaver"


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "saverloom"], capture_output=True, text=True)
    return result.returncode == 0 and "install ok installed" in result.stdout


def apt_env():
    return dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def depends_names(field):
    names = set()
    for alternative in field.split(","):
        for choice in alternative.split("|"):
            names.add(choice.strip().split(" ")[0])
    return names


def check_package(deb, build, version):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Depends", "Maintainer", "Description", "Section"):
        fields[name] = s.run(["dpkg-deb", "-f", deb, name]).stdout.strip()
    s.check(fields["Package"] == "saverloom", "Package is %r" % fields["Package"])
    s.check(fields["Version"] == version, "Version is %r, the project is %s" % (fields["Version"], version))
    s.check(fields["Maintainer"] and fields["Description"] and fields["Section"], "control fields missing: %s" % fields)
    depends = depends_names(fields["Depends"])
    missing = [p for p in LINKED + BY_HAND if p not in depends]
    s.check(not missing, "Depends lacks %s: %s" % (missing, fields["Depends"]))

    listing = s.run(["dpkg-deb", "-c", deb]).stdout
    entries = {}
    for line in listing.splitlines():
        parts = line.split(None, 5)
        path = parts[5]
        target = None
        if " -> " in path:
            path, target = path.split(" -> ", 1)
        entries[path.rstrip("/")] = (parts[0], target)
    absent = [p for p in PAYLOAD if p not in entries]
    s.check(not absent, "the package lacks %s" % absent)
    outside = [p for p in entries if p not in (".", "./usr") and not p.startswith("./usr/")]
    s.check(not outside, "files outside /usr: %s" % outside)
    kind, target = entries["./usr/libexec/xscreensaver/saverloom"]
    s.check(kind.startswith("l") and target == "../../bin/saverloom", "the hack is %s -> %s" % (kind, target))
    s.check(os.path.realpath(build) not in listing, "the package lists build-tree paths")


def test(argv):
    build, version, shots = argv
    if os.environ.get("SAVERLOOM_DEB_TEST") != "1":
        print("skipped: set SAVERLOOM_DEB_TEST=1 to build, install and remove the Debian package")
        sys.exit(SKIPPED)
    s.check(os.geteuid() == 0, "installing the package needs root")
    for tool in ("cpack", "dpkg-shlibdeps", "apt-get"):
        s.check(shutil.which(tool) is not None, "%s is missing (cpack: cmake; dpkg-shlibdeps: dpkg-dev)" % tool)
    s.check(not installed(), "saverloom is installed already; remove it (apt-get purge saverloom) first")
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)

    with s.temporary_folder() as root:
        s.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", root], timeout=240)
        debs = glob.glob(os.path.join(root, "saverloom_%s_*.deb" % version))
        s.check(len(debs) == 1, "cpack wrote %s" % os.listdir(root))
        deb = debs[0]
        check_package(deb, build, version)

        debians_link = os.readlink(APP_DEFAULTS) if os.path.islink(APP_DEFAULTS) else None
        try:
            s.run(["apt-get", "install", "-y", "--no-install-recommends", deb], env=apt_env(), timeout=240)
            s.check(installed(), "apt-get reported success but saverloom is not installed")
            if debians_link:
                s.check(os.readlink(APP_DEFAULTS) == "XScreenSaver-saverloom", "%s -> %s after the install"
                        % (APP_DEFAULTS, os.readlink(APP_DEFAULTS)))
                with open(APP_DEFAULTS) as f:
                    listing = f.read()
                first = listing.split("*programs:", 1)[1].split("\n", 2)[1].split()[:2]
                s.check(first == ["saverloom", "-root"], "XScreenSaver's list starts with %s" % first)
            for program in ("/usr/bin/saverloom", "/usr/libexec/xscreensaver/saverloom"):
                out = s.run([program, "--version"]).stdout.strip()
                s.check(out == "saverloom " + version, "%s --version says %r" % (program, out))
            for page in ("saverloom", "saverloom-tool"):
                where = s.run(["man", "-w", page]).stdout.strip()
                s.check(where == "/usr/share/man/man1/%s.1.gz" % page, "man -w %s gives %r" % (page, where))

            home = os.path.join(root, "home")
            os.makedirs(home)
            with s.xvfb() as server:
                log_path = os.path.join(shots, "saver.log")
                with open(log_path, "w") as log:
                    process = subprocess.Popen(["/usr/bin/saverloom", "/t"], env=s.display_environment(server.display, home),
                                               stdout=log, stderr=subprocess.STDOUT)
                try:
                    first, crop = s.wait_for_scene(server.display, shots,
                                                   lambda: s.window_geometry(server.display, "Saverloom"),
                                                   lambda: process.poll() is None)
                    s.expect_moving(server.display, shots, first, crop)
                finally:
                    s.stop(process)
        finally:
            removal = None
            if installed():
                removal = s.run(["apt-get", "purge", "-y", "saverloom"], env=apt_env(), timeout=240, check_status=False)
        s.check(removal is not None and removal.returncode == 0 and not installed(),
                "apt-get purge saverloom failed:\n%s" % (removal.stderr if removal else "it was not installed"))
        left = [p[1:] for p in PAYLOAD + ["./usr/share/saverloom"] if os.path.lexists(p[1:])]
        s.check(not left, "left after removal: %s" % left)
        if debians_link:
            s.check(os.readlink(APP_DEFAULTS) == debians_link and not os.path.exists(APP_DEFAULTS + "-saverloom"),
                    "after removal %s -> %s, not %s" % (APP_DEFAULTS, os.readlink(APP_DEFAULTS), debians_link))


if __name__ == "__main__":
    sys.exit(s.main_of(test, sys.argv[1:]))
