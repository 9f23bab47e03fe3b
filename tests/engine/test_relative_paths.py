"""Relative paths on the command line name the files of the folder the program started in."""

import os
import unittest

from harness import SAMPLE_EXPORT, EngineTest, expected_export, settings_file

EXPORT_BYTES = expected_export(SAMPLE_EXPORT)


class RelativePaths(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def test_relative_paths_are_the_start_folders_files(self):
        self.start_configurator("--simulate-user")
        os.mkdir(self.path("réglages"))
        settings_file(self.path("réglages/zelvo.ini"))
        here = os.getcwd()
        os.chdir(self.workdir)
        try:
            program = self.start_program("export.txt", "réglages/zelvo.ini")
        finally:
            os.chdir(here)
        # The settings were read (no update message keeps the program waiting), and the
        # export is in the folder the program started in.
        self.assertEqual(program.wait(60), 0)
        with open(self.path("export.txt"), "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)
        self.assertEqual(os.listdir(self.path("réglages")), ["zelvo.ini"])


if __name__ == "__main__":
    unittest.main()
