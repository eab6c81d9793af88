#!/usr/bin/env python3
"""The installed saver plays its scene from a moved install.

Usage: test_installed_saver.py CMAKE BUILD_DIR SHOTS_DIR

Installs the build into a temporary prefix, moves the whole prefix elsewhere, then starts
<prefix>/bin/saverloom /t under a private Xvfb.  Screenshots of the screen (import -window
root, kept in SHOTS_DIR) must show the 600 x 400 window with the scene: not black, not
uniform, in colour (the loading picture is grey), and moving from one shot to the next.  A
SIGTERM, as screen-saver daemons send, ends the saver with status 0.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_support as s  # noqa: E402


def test(argv):
    cmake, build, shots = argv
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    with s.temporary_folder() as root:
        s.install(cmake, build, os.path.join(root, "first"))
        prefix = os.path.join(root, "moved")
        os.rename(os.path.join(root, "first"), prefix)
        saver = os.path.join(prefix, "bin", "saverloom")
        home = os.path.join(root, "home")
        os.makedirs(home)
        with s.xvfb() as server:
            env = s.display_environment(server.display, home)
            log_path = os.path.join(shots, "saver.log")
            with open(log_path, "w") as log:
                process = subprocess.Popen([saver, "/t"], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                def area():
                    geometry = s.window_geometry(server.display, "Saverloom")
                    return geometry
                first, crop = s.wait_for_scene(server.display, shots, area, lambda: process.poll() is None)
                s.check(crop[2:] == (600, 400), "the window is %dx%d, not 600x400" % crop[2:])
                s.expect_moving(server.display, shots, first, crop)
            finally:
                status = s.stop(process)
            log = open(log_path).read()
            s.no_sanitizer_report(log, "the saver")
            s.check(status == 0, "the saver ended with status %s after SIGTERM\n%s" % (status, log[-3000:]))


if __name__ == "__main__":
    sys.exit(s.main_of(test, sys.argv[1:]))
