#!/usr/bin/env python3
"""On a new account XScreenSaver lists Saverloom, set up as the Debian package sets it up.

Usage: test_xscreensaver_list.py CMAKE BUILD_DIR SHOTS_DIR

Installs the build into a temporary prefix, its copy of the settings description going into a
copy of XScreenSaver's folder of descriptions, and runs the installed xscreensaver-list on a
copy of /etc/X11/app-defaults, as the package's scripts do on the real one. XScreenSaver then
runs for an account with an empty home, in a private mount namespace where the copies stand
in XScreenSaver's own places (nothing of the machine changes):
  - the system list starts with "saverloom -root", and the daemon's first program starts the
    installed saver (xscreensaver-command -select 1);
  - xscreensaver-settings has Saverloom in its list (typing its name there selects it) and its
    preview runs the installed saver in the settings window;
  - the settings program's window keeps its width with Saverloom selected, and Saverloom's
    settings window stays narrow (the description wraps);
  - screenshots in SHOTS_DIR.
It needs root for the mount namespace (XScreenSaver runs no hacks as root, so XScreenSaver and
what it starts run as "nobody"); otherwise it is skipped (status 77).
"""

from __future__ import annotations

import os
import pwd
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_support as s  # noqa: E402

SKIPPED = 77
CONFIG = "/usr/share/xscreensaver/config"
APP_DEFAULTS = "/etc/X11/app-defaults"
# Binds the copies over XScreenSaver's folders, then runs the command ($0, $1: the copies).
IN_NAMESPACE = 'mount --bind "$0" %s && mount --bind "$1" %s && shift && exec "$@"' % (CONFIG, APP_DEFAULTS)


def windows(display):
    """(id, name, x, y, width, height) of the viewable top-level windows of xscreensaver-settings."""
    out = s.run(["xwininfo", "-root", "-children"], env=s.display_environment(display), timeout=30).stdout
    found = []
    for wid, name, w, h, x, y in re.findall(r'^\s+(0x[0-9a-f]+) "([^"]*)": \("xscreensaver-settings" [^)]*\)\s+'
                                           r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', out, re.MULTILINE):
        state = s.run(["xwininfo", "-id", wid], env=s.display_environment(display), timeout=30,
                      check_status=False).stdout
        if "IsViewable" in state:
            found.append((wid, name, int(x), int(y), int(w), int(h)))
    return found


def wait_for(what, probe, timeout=90):
    deadline = time.monotonic() + timeout
    while True:
        found = probe()
        if found:
            return found
        s.check(time.monotonic() < deadline, what)
        time.sleep(0.5)


def test(argv):
    cmake, build, shots = argv
    if os.geteuid() != 0:
        print("skipped: the private mount namespace needs root")
        sys.exit(SKIPPED)
    for tool in ("xscreensaver", "xscreensaver-command", "xscreensaver-settings", "unshare", "xdotool"):
        s.check(shutil.which(tool) is not None, "%s is not installed (Debian packages xscreensaver, util-linux, xdotool)"
                % tool)
    s.check(os.path.isdir(CONFIG) and os.path.exists(os.path.join(APP_DEFAULTS, "XScreenSaver")),
            "XScreenSaver's folders %s and %s/XScreenSaver are missing" % (CONFIG, APP_DEFAULTS))
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    nobody = pwd.getpwnam("nobody")

    with s.temporary_folder(readable_by_all=True) as root:
        config = os.path.join(root, "config")
        shutil.copytree(CONFIG, config, symlinks=True)
        app_defaults = os.path.join(root, "app-defaults")
        shutil.copytree(APP_DEFAULTS, app_defaults, symlinks=True)
        prefix = os.path.join(root, "prefix")
        s.install(cmake, build, prefix, xscreensaver_config=config)
        s.check(os.path.isfile(os.path.join(config, "saverloom.xml")),
                "the install put no settings description into XScreenSaver's folder")
        s.run([os.path.join(prefix, "libexec/saverloom/xscreensaver-list"), "add", app_defaults])
        with open(os.path.join(app_defaults, "XScreenSaver")) as f:
            first = f.read().split("*programs:", 1)[1].split("\n", 2)[1].split()[:2]
        s.check(first == ["saverloom", "-root"], "XScreenSaver's system list starts with %s" % first)

        home = os.path.join(root, "home")
        os.makedirs(home)
        os.chown(home, nobody.pw_uid, nobody.pw_gid)
        saver = os.path.join(prefix, "bin", "saverloom")

        def in_namespace(cmd):
            return (["unshare", "--mount", "--propagation", "private", "sh", "-c", IN_NAMESPACE, config, app_defaults,
                     "setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"] + cmd)

        started = []
        with s.xvfb(1280, 800) as server:
            env = s.display_environment(server.display, home)
            env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
            logs = {name: os.path.join(shots, name + ".log") for name in ("daemon", "settings")}

            def start(name, cmd):
                with open(logs[name], "a") as log:
                    started.append(subprocess.Popen(in_namespace(cmd), env=env, stdout=log, stderr=subprocess.STDOUT,
                                                    cwd=home))
                return started[-1]

            def command(*args, check_status=True):
                return s.run(in_namespace(["xscreensaver-command"] + list(args)), env=env, timeout=30,
                             check_status=check_status)

            def log_of(name):
                with open(logs[name], errors="replace") as f:
                    return f.read()[-3000:]

            def savers(flag):
                """The installed saver's processes started with flag (XScreenSaver writes "-root" as "--root")."""
                return [pid for pid in s.processes_running(saver)
                        if {flag, flag.lstrip("-"), "-" + flag.lstrip("-"), "--" + flag.lstrip("-")} &
                        set(s.command_line_of(pid))]

            try:
                daemon = start("daemon", ["xscreensaver", "-no-splash", "-verbose"])
                wait_for("the daemon did not answer:\n" + log_of("daemon"),
                         lambda: command("-version", check_status=False).returncode == 0 or daemon.poll() is not None)
                s.check(daemon.poll() is None, "the daemon ended:\n" + log_of("daemon"))

                # The new account's first program is Saverloom.
                command("-select", "1")
                wait_for("the daemon's first program did not start the installed saver:\n" + log_of("daemon"),
                         lambda: savers("-root"))
                command("-deactivate")
                wait_for("the saver still runs after deactivation", lambda: not savers("-root"), timeout=60)

                start("settings", ["xscreensaver-settings"])
                main = wait_for("xscreensaver-settings showed no window:\n" + log_of("settings"),
                                lambda: [w for w in windows(server.display) if w[4] >= 600 and w[5] >= 400])[0]
                # On a busy machine the window is mapped before its layout is done: take its size
                # once it has stayed the same for two seconds.
                settled = {"last": main, "since": time.monotonic()}

                def steady():
                    now = [v for v in windows(server.display) if v[0] == main[0]]
                    if not now:
                        return None
                    if now[0][2:] != settled["last"][2:]:
                        settled.update(last=now[0], since=time.monotonic())
                    return now[0] if time.monotonic() - settled["since"] >= 2 else None
                main = wait_for("the settings program's window kept changing its size", steady, timeout=60)
                wid, _, x, y, w, h = main
                # The list of display modes fills the left third of the window; typing there
                # searches it.
                s.run(["xdotool", "mousemove", str(x + w * 13 // 100), str(y + h * 46 // 100), "click", "1"], env=env)
                time.sleep(1)
                s.run(["xdotool", "type", "--delay", "100", "Saverloom"], env=env)
                wait_for("selecting Saverloom in the list started no preview of the installed saver:\n"
                         + log_of("settings"), lambda: savers("--window-id"), timeout=120)
                s.wait_for_scene(server.display, shots,
                                 lambda: s.window_geometry(server.display, "XScreenSaver Settings Preview"),
                                 lambda: bool(savers("--window-id")))
                s.screenshot(server.display, os.path.join(shots, "xscreensaver-list.png"), (x, y, w, h))
                now = [v for v in windows(server.display) if v[0] == wid]
                s.check(now and now[0][4] <= w, "with Saverloom selected the settings program's window grew from %d "
                        "to %s pixels" % (w, now[0][4] if now else "none"))

                # Its settings: the description wraps, so the window keeps a modest width.
                # The list's search box may still be up: the click that closes it opens nothing, so
                # the button is clicked again while no window has come.
                clicked = {"at": 0.0}

                def settings_window():
                    found = [v for v in windows(server.display) if v[0] != wid and "Saverloom" in v[1] and v[4] >= 200]
                    if not found and time.monotonic() - clicked["at"] >= 15:
                        s.run(["xdotool", "mousemove", str(x + w * 776 // 1000), str(y + h * 845 // 1000), "click",
                               "1"], env=env)
                        clicked["at"] = time.monotonic()
                    return found
                dialog = wait_for("the Settings button opened no Saverloom settings window", settings_window,
                                  timeout=120)[0]
                s.run(["xdotool", "windowmove", dialog[0], str(x + 300), str(y + 100)], env=env)
                s.check(dialog[4] <= 900, "Saverloom's settings window is %d pixels wide: %s" % (dialog[4], dialog))
                s.screenshot(server.display, os.path.join(shots, "xscreensaver-settings.png"))
            finally:
                for process in reversed(started):
                    s.stop(process)
                for pid in s.processes_running(saver):
                    # Left over only when XScreenSaver died first; this run started it.
                    os.kill(pid, 9)


if __name__ == "__main__":
    sys.exit(s.main_of(test, sys.argv[1:]))
