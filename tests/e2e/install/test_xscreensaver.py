#!/usr/bin/env python3
"""The XScreenSaver daemon runs the installed hack and it draws the scene in the daemon's
window.

Usage: test_xscreensaver.py CMAKE BUILD_DIR SHOTS_DIR

Installs the build into a temporary prefix, writes a test home whose ~/.xscreensaver lists
"<prefix>/libexec/xscreensaver/saverloom -root" as its only program, starts the daemon on a
private Xvfb and activates that program (xscreensaver-command -select 1).  Then:
  - the daemon has started the installed saver;
  - the saver draws into the daemon's window: no top-level window of its own appears;
  - screenshots of the screen (kept in SHOTS_DIR) show the scene, moving;
  - deactivating ends the saver.
XScreenSaver runs no hacks as root, so as root the daemon and everything it starts run as
"nobody".
"""

from __future__ import annotations

import os
import pwd
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_support as s  # noqa: E402

SETTINGS = """\
mode:		one
selected:	0
timeout:	1:00:00
cycle:		1:00:00
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
grabDesktopImages:	False
programs:	%s -root \\n
"""


def as_user(cmd, uid):
    if uid is None:
        return cmd
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % pwd.getpwuid(uid).pw_gid, "--clear-groups"] + cmd


def test(argv):
    cmake, build, shots = argv
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    for tool in ("xscreensaver", "xscreensaver-command"):
        s.check(shutil.which(tool) is not None, "%s is not installed (Debian package xscreensaver)" % tool)
    uid = pwd.getpwnam("nobody").pw_uid if os.geteuid() == 0 else None

    with s.temporary_folder(readable_by_all=True) as root:
        prefix = os.path.join(root, "prefix")
        s.install(cmake, build, prefix)
        hack = os.path.join(prefix, "libexec", "xscreensaver", "saverloom")
        saver = os.path.join(prefix, "bin", "saverloom")
        home = os.path.join(root, "home")
        os.makedirs(home)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write(SETTINGS % hack)
        if uid is not None:
            for dirpath, _, files in os.walk(home):
                os.chown(dirpath, uid, -1)
                for name in files:
                    os.chown(os.path.join(dirpath, name), uid, -1)

        with s.xvfb(800, 600) as server:
            env = s.display_environment(server.display, home)
            daemon_log_path = os.path.join(shots, "xscreensaver.log")

            def start_daemon():
                with open(daemon_log_path, "a") as daemon_log:
                    return subprocess.Popen(as_user(["xscreensaver", "-no-splash", "-verbose"], uid), env=env,
                                            stdout=daemon_log, stderr=subprocess.STDOUT, cwd=home)

            open(daemon_log_path, "w").close()
            daemon = start_daemon()

            def command(*args, check_status=True):
                return s.run(as_user(["xscreensaver-command"] + list(args), uid), env=env, timeout=30,
                             check_status=check_status)

            def daemon_log():
                with open(daemon_log_path, errors="replace") as f:
                    return f.read()

            try:
                deadline = time.monotonic() + 60
                restarts = 0
                while command("-version", check_status=False).returncode != 0:
                    if daemon.poll() is not None and restarts == 0:
                        # Under a loaded machine the daemon has been seen to give up at once,
                        # silently; a second start is what a user's session would do.
                        restarts += 1
                        daemon = start_daemon()
                        continue
                    s.check(daemon.poll() is None, "the daemon ended:\n" + daemon_log()[-3000:])
                    s.check(time.monotonic() < deadline, "the daemon did not answer:\n" + daemon_log()[-3000:])
                    time.sleep(0.5)
                command("-select", "1")

                deadline = time.monotonic() + 60
                while not s.processes_running(saver):
                    s.check(time.monotonic() < deadline,
                            "the daemon did not start the installed saver:\n" + daemon_log()[-4000:])
                    time.sleep(0.5)
                pid = s.processes_running(saver)[0]
                print("the daemon runs: %s" % " ".join(s.command_line_of(pid)))

                try:
                    first, _ = s.wait_for_scene(server.display, shots, lambda: s.WHOLE_SCREEN,
                                                lambda: bool(s.processes_running(saver)))
                    own = [name for name in s.top_level_windows(server.display) if name == "Saverloom"]
                    s.check(not own, "the saver opened a window of its own instead of drawing into the daemon's "
                                     "(it was started as: %s)" % " ".join(s.command_line_of(pid)))
                    s.expect_moving(server.display, shots, first, None)
                except s.Failure as failure:
                    raise s.Failure("%s\n--- daemon log ---\n%s" % (failure, daemon_log()[-4000:]))

                command("-deactivate")
                deadline = time.monotonic() + 60
                while s.processes_running(saver):
                    s.check(time.monotonic() < deadline, "the saver still runs after deactivation")
                    time.sleep(0.5)
                command("-exit")
                daemon.wait(15)
            finally:
                s.stop(daemon)
                for pid in s.processes_running(saver):
                    # Left over only when the daemon died first; this run started it.
                    os.kill(pid, 9)
            s.no_sanitizer_report(daemon_log(), "the saver (its output goes to the daemon's log)")


if __name__ == "__main__":
    sys.exit(s.main_of(test, sys.argv[1:]))
