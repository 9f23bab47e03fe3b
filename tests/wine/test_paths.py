"""The real Project1.exe under Wine, given paths in folders whose names the ANSI code page
(1252 here) cannot write: the settings file must be the one read, so the version is
accepted and the login page requested, with no update box."""

import os
import shutil
import subprocess
import tempfile
import unittest

from winharness import end, make_prefix, probe, start_program, windows_path
from harness import CAPTION, Configurator, settings_file, wait_for  # on the path that winharness sets

UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."

# Folder names, none of them writable in code page 1252.
FOLDERS = (
    ("chinese", "导出"),
    ("greek_and_accents", "Εξαγωγή données"),
    ("outside_the_basic_plane", "export \U0001F4C1"),
)


def setUpModule():
    make_prefix()


class PathsOutsideTheCodePage(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-wine-paths-")
        self.program = None
        self.configurator = None

    def tearDown(self):
        end(self.program)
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
                self.program = start_program(windows_path(os.path.join(self.dir, folder, "export.txt")),
                                             windows_path(settings))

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
