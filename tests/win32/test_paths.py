"""The real Project1.exe under Wine, given paths in folders whose names the ANSI code page
(1252 here) cannot write: the settings file must be the one read, so the version is
accepted and the login page requested, with no update box."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "engine"))
from harness import CAPTION, Configurator, settings_file, wait_for  # noqa: E402

WINE = os.path.join(HERE, "wine-run.sh")
PROGRAM = os.environ.get("ZELVO_WIN_PROGRAM", os.path.join(ROOT, "build-windows", "Project1.exe"))
PROBE = os.environ.get("ZELVO_PROBE", os.path.join(ROOT, "build-windows", "tests", "probe.exe"))
UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."

# Folder names, none of them writable in code page 1252.
FOLDERS = (
    ("chinese", "导出"),
    ("greek_and_accents", "Εξαγωγή données"),
    ("outside_the_basic_plane", "export \U0001F4C1"),
)


def windows_path(path):
    """The path as a Windows program of this Wine prefix names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def probe(*args, timeout=60):
    out = subprocess.run([WINE, PROBE, *args], capture_output=True, timeout=timeout)
    return json.loads(out.stdout.decode("utf-8").strip().splitlines()[-1])


def setUpModule():
    # The prefix's desktop process starts here, on this test's display. Made without Mono
    # and Gecko, whose installers would wait for an answer.
    environment = dict(os.environ, WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([WINE, "wineboot", "-i"], env=environment, check=True, timeout=240,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class PathsOutsideTheCodePage(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-wine-paths-")
        self.program = None
        self.configurator = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.configurator:
            self.configurator.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_the_settings_file_is_read_where_its_path_says(self):
        for name, folder in FOLDERS:
            with self.subTest(folder=name):
                self.configurator = Configurator(self.dir)
                os.mkdir(os.path.join(self.dir, folder))
                settings = os.path.join(self.dir, folder, "réglages.ini")
                settings_file(settings)
                self.program = subprocess.Popen(
                    [WINE, PROGRAM, windows_path(os.path.join(self.dir, folder, "export.txt")),
                     windows_path(settings)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

                probe("window", CAPTION, "30000")
                # The version was read from that file: the login page is requested and no
                # update box is shown. (Were the path damaged, the box would come first and
                # hold the request back.)
                wait_for(lambda: ("GET", "/Login") in self.configurator.paths(), 30, "the login page request")
                self.assertIn("error", probe("box", "0"))

                shot = os.path.join(self.dir, "window-%s.png" % name)
                subprocess.run(["import", "-window", "root", shot], check=False)
                if os.environ.get("ZELVO_KEEP_SCREENSHOTS"):
                    shutil.copy(shot, os.environ["ZELVO_KEEP_SCREENSHOTS"])

                probe("close", CAPTION)
                self.assertEqual(self.program.wait(30), 0)
                # No page loads under Wine: nothing is exported, and nothing was made beside.
                self.assertEqual(sorted(os.listdir(os.path.join(self.dir, folder))), ["réglages.ini"])
                self.configurator.stop()
                self.configurator = None


if __name__ == "__main__":
    unittest.main()
