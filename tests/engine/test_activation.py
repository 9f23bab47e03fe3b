"""Activation: the version gate and the request for the login page."""

import unittest

from harness import EngineTest, _dialogs, settings_file, texts_shown, wait_dialog, wait_for

UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."


class Activation(EngineTest):
    def test_refused_versions_show_the_update_message_and_end(self):
        self.start_configurator()
        for name, version in (("absent.ini", None), ("ancien.ini", "0"), ("decimal.ini", "1.0")):
            with self.subTest(settings=name):
                if version is not None:
                    settings_file(self.path(name), version=version)
                program = self.start_program(self.path("export.txt"), self.path(name))
                dialog = wait_dialog(program)
                self.assertEqual(dialog.text, UPDATE_MESSAGE)
                dialog.press_ok()
                self.assertEqual(program.wait(10), 0)

    def test_accepted_version_opens_the_login_page(self):
        self.credentials = ("jean.dupont", "s3cret")
        self.start_configurator()
        program = self.start_with_settings()
        wait_for(lambda: ("GET", "/Login") in self.configurator.paths(), 20, "the login page request")
        self.screen.request_close(self.screen.wait_window())
        self.assertEqual(program.wait(10), 0)

    def test_configurator_down_shows_a_french_page_and_the_window_stays_usable(self):
        program = self.start_with_settings()
        window = self.screen.wait_window()
        wait_for(lambda: any("ne r\u00e9pond pas encore" in t for t in texts_shown(program.process.pid)), 20,
                 "the page telling that the configurator does not answer")
        self.assertEqual(_dialogs(program.process.pid), [])
        self.screen.request_close(window)
        self.assertEqual(program.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
