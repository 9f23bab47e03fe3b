"""The real Project1.exe under Wine given relative paths, on the stand-in control's pages: a
dialog of the control (a file input's, "Enregistrer sous") moves the process's current
folder, as the system's file dialogs do, and the export still goes to the folder that the
program started in."""

import os
import tempfile
import unittest

from test_standin import EXPORT_URL, Record, StandinCase, export_page, login_page, setUpModule  # noqa: F401
from winharness import start_program, windows_path
from harness import settings_file  # on the path that winharness sets


class RelativePaths(StandinCase):
    def test_a_relative_export_path_is_the_start_folders_file_after_a_dialog_moved_the_folder(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-standin-")
        self.dirs.append(self.dir)
        browsed = self.path("dossier parcouru")
        os.mkdir(browsed)
        self.folder = self.path("dossier de départ")
        os.mkdir(self.folder)
        self.record = Record(self.path("record.jsonl"))
        pages = login_page(20, "changes-folder " + windows_path(browsed), "next " + EXPORT_URL) + export_page("abc")
        with open(self.path("scenario.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(pages) + "\n")
        settings_file(os.path.join(self.folder, "réglages zelvo.ini"))
        self.environment = dict(os.environ, LC_ALL="fr_FR.UTF-8",
                                ZELVO_STANDIN_SCENARIO=windows_path(self.path("scenario.txt")),
                                ZELVO_STANDIN_RECORD=windows_path(self.record.path))
        here = os.getcwd()
        os.chdir(self.folder)
        try:
            self.process = start_program("export zelvo.txt", "réglages zelvo.ini", environment=self.environment)
        finally:
            os.chdir(here)

        self.assertEqual(self.wait_exit(), 0)
        # The folder did move before the export (the settings were read: the login page was
        # filled), and the export is in the folder the program started in, nowhere else.
        self.assertTrue(self.record.of("folder-changed", changed=True))
        self.assert_filled()
        with open(os.path.join(self.folder, "export zelvo.txt"), "rb") as f:
            self.assertEqual(f.read(), b"abc\r\n")
        self.assertEqual(os.listdir(browsed), [])


if __name__ == "__main__":
    unittest.main()
