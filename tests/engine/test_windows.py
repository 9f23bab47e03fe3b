"""Pages that open windows of their own, and downloads offered for saving."""

import os
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import CAPTION, EngineTest, _application, _walk, settings_file, wait_for  # noqa: E402

CHOOSER_TITLE = "Enregistrer le fichier"
CSV = "Référence;Quantité\r\nA-100;3\r\n".encode("utf-8")


def file_chooser(pid):
    app = _application(pid)
    if app is None:
        return None
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        try:
            if window.get_name() == CHOOSER_TITLE and window.get_state_set().contains(Atspi.StateType.SHOWING):
                return window
        except gi.repository.GLib.Error:
            continue
    return None


def press(node, name):
    for n in _walk(node):
        if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == name:
            Atspi.Action.do_action(n, 0)
            return
    raise AssertionError("no button '%s'" % name)


def name_field(node):
    for n in _walk(node):
        if n.get_role() == Atspi.Role.TEXT and n.get_state_set().contains(Atspi.StateType.EDITABLE):
            return n
    raise AssertionError("the file chooser has no name field")


class Windows(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def setUp(self):
        super().setUp()
        # A home of the test's own: whatever might be saved by default lands in the test's
        # folder, where the test looks for it.
        self.real_home = os.environ.get("HOME")
        os.environ["HOME"] = self.path("maison")
        os.mkdir(os.environ["HOME"])

    def tearDown(self):
        if self.real_home is None:
            os.environ.pop("HOME", None)
        else:
            os.environ["HOME"] = self.real_home
        super().tearDown()

    def start(self, page):
        self.start_configurator("--simulate-user", "--after-login", page)
        settings_file(self.path("zelvo.ini"))
        return self.start_program(self.path("export.txt"), self.path("zelvo.ini"))

    def close_main(self, program):
        self.screen.request_close(self.screen.wait_window())
        self.assertEqual(program.wait(10), 0)

    def test_window_open_shows_the_page_in_a_second_window_that_drives_nothing(self):
        program = self.start("/Popup")
        wait_for(lambda: self.configurator.form("/Rapport") is not None, 20, "the page's report")
        wait_for(lambda: ("GET", "/ExporterDonnees") in self.configurator.paths(), 20, "the new window's page")
        second = self.screen.wait_window("Export")
        self.assertIsNotNone(self.screen.find(CAPTION))
        # The export page loaded in the second window: no capture, no close.
        time.sleep(1.5)
        self.assertTrue(program.running())
        self.assertFalse(os.path.exists(self.path("export.txt")))
        self.assertIsNotNone(second)
        self.close_main(program)
        self.assertFalse(os.path.exists(self.path("export.txt")))
        self.assertIsNone(self.screen.find("Export"))

    def test_link_with_its_own_target_opens_a_window_that_closes_alone(self):
        program = self.start("/Lien")
        wait_for(lambda: ("GET", "/Neutre?onglet=1") in self.configurator.paths(), 20, "the linked page")
        second = self.screen.wait_window("Neutre")
        self.screen.request_close(second)
        wait_for(lambda: self.screen.find("Neutre") is None, 10, "the second window to close")
        self.assertTrue(program.running())
        self.assertIsNotNone(self.screen.find(CAPTION))
        self.close_main(program)

    def test_an_attachment_is_offered_and_cancelling_saves_nothing(self):
        program = self.start("/Telecharger")
        chooser = wait_for(lambda: file_chooser(program.process.pid), 30, "the file chooser")
        press(chooser, "Annuler")
        wait_for(lambda: file_chooser(program.process.pid) is None, 10, "the chooser to close")
        time.sleep(1)
        saved = [os.path.join(d, f) for d, _, files in os.walk(self.workdir) for f in files if f.endswith(".csv")]
        self.assertEqual(saved, [])
        self.assertTrue(program.running())
        self.close_main(program)

    def test_a_download_of_an_unshown_type_is_saved_where_the_user_chooses(self):
        program = self.start("/Fichier")
        chooser = wait_for(lambda: file_chooser(program.process.pid), 30, "the file chooser")
        target = self.path("choisi.bin")
        field = name_field(chooser)
        Atspi.EditableText.set_text_contents(field, target)
        press(chooser, "Enregistrer")
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == 7, 20, "the saved file")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"\x00\x01zelvo")
        self.close_main(program)


if __name__ == "__main__":
    unittest.main()
