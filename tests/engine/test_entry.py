"""Start-up: the command line, the parameter message, the user closing the window."""

import os
import unittest

from harness import CAPTION, SAMPLE_EXPORT, EngineTest, expected_export, settings_file, wait_dialog, wait_for, window_titles

PARAMETER_MESSAGE = "Verifiez vos paramétres !\n1. Fichier temp."


class Entry(EngineTest):
    def test_wrong_argument_counts_show_the_parameter_message_only(self):
        # An empty argument is none: a host whose export path is empty gives just one.
        for args in ([], ["export.txt"], ["a", "b", "c"], ["", "settings.ini"]):
            with self.subTest(args=args):
                program = self.start_program(*args)
                dialog = wait_dialog(program)
                self.assertEqual(dialog.text, PARAMETER_MESSAGE)
                self.assertEqual(dialog.title, "Project1")
                self.assertNotIn(CAPTION, window_titles(program.process.pid))
                self.assertIsNone(self.screen.find(CAPTION))
                dialog.press_ok()
                self.assertEqual(program.wait(10), 0)

    def test_user_closes_the_window_before_any_export(self):
        self.credentials = ("jean.dupont", "s3cret")
        self.start_configurator()
        program = self.start_with_settings()
        wait_for(lambda: ("GET", "/Login") in self.configurator.paths(), 20, "the login page request")
        window = self.screen.wait_window()
        self.screen.request_close(window)
        self.assertEqual(program.wait(10), 0)
        self.assertFalse(os.path.exists(self.path("export.txt")))

    def test_paths_with_blanks_arrive_whole(self):
        self.credentials = ("jean.dupont", "s3cret")
        self.start_configurator("--simulate-user")
        folder = self.path("dossier avec blancs")
        os.mkdir(folder)
        export = os.path.join(folder, "export zelvo.txt")
        settings = os.path.join(folder, "réglages zelvo.ini")
        settings_file(settings)
        program = self.start_program(export, settings)
        self.assertEqual(program.wait(30), 0)
        with open(export, "rb") as f:
            self.assertEqual(f.read(), expected_export(SAMPLE_EXPORT))


if __name__ == "__main__":
    unittest.main()
