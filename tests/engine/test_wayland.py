"""On a Wayland desktop (a headless weston here): the program prefers GDK's X11 backend
through XWayland when the session offers it and the user has chosen no backend, and runs
on Wayland itself when there is no XWayland."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (CAPTION, PROGRAM, SAMPLE_EXPORT, Configurator, expected_export, main, settings_file, stop_process,
                     wait_for)
from Xlib import display as xdisplay

EXPORT_BYTES = expected_export(SAMPLE_EXPORT)


class Weston:
    def __init__(self, runtime, xwayland):
        self.log = os.path.join(runtime, "weston.log")
        options = ["--xwayland"] if xwayland else []
        self.output = open(self.log, "w")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=wayland-zelvo", "--idle-time=0", *options],
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdout=subprocess.DEVNULL, stderr=self.output)
        wait_for(lambda: os.path.exists(os.path.join(runtime, "wayland-zelvo")), 20, "weston")
        self.display = None
        if xwayland:
            self.display = wait_for(lambda: self.x_display(), 20, "XWayland's display")

    def x_display(self):
        with open(self.log) as f:
            found = re.search(r"xserver listening on display (:\d+)", f.read())
        return found.group(1) if found else None

    def stop(self):
        stop_process(self.process, 10)
        self.output.close()


def window_on(display_name, title):
    d = xdisplay.Display(display_name)
    try:
        for window in d.screen().root.query_tree().children:
            try:
                if window.get_wm_name() == title:
                    return True
            except Exception:
                continue
        return False
    finally:
        d.close()


@unittest.skipUnless(shutil.which("weston"), "weston is not installed")
class Wayland(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="zelvo-wayland-")
        self.runtime = os.path.join(self.workdir, "run")
        os.mkdir(self.runtime, 0o700)
        self.configurator = Configurator(self.workdir, "--simulate-user", "--after-login", "/Accueil",
                                         "--next", "/Taille")
        settings_file(os.path.join(self.workdir, "zelvo.ini"))
        self.weston = None
        self.program = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.weston:
            self.weston.stop()
        self.configurator.stop()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start(self, xwayland, **extra):
        self.weston = Weston(self.runtime, xwayland)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "GDK_BACKEND")}
        env.update(WAYLAND_DISPLAY="wayland-zelvo", XDG_RUNTIME_DIR=self.runtime, **extra)
        if self.weston.display:
            env["DISPLAY"] = self.weston.display
        self.program = subprocess.Popen([PROGRAM, os.path.join(self.workdir, "export.txt"),
                                         os.path.join(self.workdir, "zelvo.ini")], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def login_filled(self):
        login = self.configurator.form("/Login")
        return login is not None and login.get("identifiant") == "jean.dupont" and login.get("mdp") == "s3cret"

    def finish(self):
        wait_for(self.login_filled, 30, "the filled login form's submission")
        wait_for(lambda: ("GET", "/Taille") in self.configurator.paths(), 20, "the page after login")
        self.program.terminate()
        self.program.wait(10)

    def test_xwayland_is_preferred_when_the_session_offers_it(self):
        self.start(xwayland=True)
        wait_for(lambda: window_on(self.weston.display, CAPTION), 30, "the window on XWayland")
        self.finish()

    def test_the_users_own_choice_of_backend_wins(self):
        self.start(xwayland=True, GDK_BACKEND="wayland")
        wait_for(self.login_filled, 30, "the filled login form's submission")
        self.assertFalse(window_on(self.weston.display, CAPTION))
        self.finish()

    def test_wayland_itself_without_xwayland(self):
        self.start(xwayland=False)
        self.finish()


if __name__ == "__main__":
    main()
