"""Page automation against the stand-in configurator: the whole run from start to export,
the login form filler and the export capture."""

import os
import subprocess
import time
import unittest

from harness import SAMPLE_EXPORT, EngineTest, _dialogs, expected_export, settings_file, wait_dialog

MANUAL_LOGIN = "Une erreur est survenue, veuillez vous identifier manuellement"
NO_DATA = "Erreur : il n'y a aucune donnée à exporter."
NOT_WRITTEN = "Erreur : le fichier d'export n'a pas pu être écrit."


class Automation(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def run_program(self, settings=None, export=None):
        if settings is None:
            settings = self.path("zelvo.ini")
            settings_file(settings)
        return self.start_program(export or self.path("export.txt"), settings)

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()

    def test_typical_run_from_start_to_export(self):
        self.start_configurator("--simulate-user")
        program = self.run_program()
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        self.assertEqual(self.configurator.paths(),
                         [("GET", "/Login"), ("POST", "/Login"), ("GET", "/Accueil"), ("GET", "/ExporterDonnees")])
        login = self.configurator.form("/Login")
        self.assertEqual((login["identifiant"], login["mdp"]), self.credentials)
        self.assertEqual(os.listdir(self.workdir).count("export.txt"), 1)
        self.assertFalse([n for n in os.listdir(self.workdir) if ".tmp" in n])

    def test_every_line_break_of_the_page_is_written_as_crlf(self):
        # The page's source has every kind of line break; the engine's text has LF, and
        # the file has CR LF throughout, the same as the Windows control's text gives.
        source = self.path("texte-export.txt")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write("un\r\ndeux\ntrois\rquatre\n\nlong \u00e9t\u00e9 " + "x" * 70000 + "\nfin")
        self.start_configurator("--simulate-user", "--export-text-file", source)
        program = self.run_program()
        self.assertEqual(program.wait(30), 0)
        expected = expected_export("un\ndeux\ntrois\nquatre\n\nlong \u00e9t\u00e9 " + "x" * 70000 + "\nfin")
        written = self.read_export()
        self.assertTrue(written == expected, written[:80])

    def test_credentials_arrive_in_the_fields_exactly(self):
        user_id = "jé\"a'b\\c</script>;x"
        password = "p;a#s s\"é</script>' \\n"
        self.credentials = (user_id, password)
        self.start_configurator("--simulate-user")
        settings_file(self.path("zelvo.ini"), user_id=user_id, password=password)
        program = self.run_program(self.path("zelvo.ini"))
        self.assertEqual(program.wait(30), 0)
        login = self.configurator.form("/Login")
        self.assertEqual((login["identifiant"], login["mdp"]), (user_id, password))

    def test_bytes_that_windows_1252_leaves_unassigned_go_and_come_back(self):
        # 0x81, 0x8D, 0x8F, 0x90 and 0x9D: Windows gives each the C1 control character of the
        # same number, both ways, so a password keeps them on the page and a page's text in
        # the export file, as on Windows.
        c1 = "\u0081\u008d\u008f\u0090\u009d"
        password = "ab" + c1 + "cd"
        self.credentials = ("jean.dupont", password)
        source = self.path("texte-export.txt")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write("avant " + c1 + " apr\u00e8s")
        self.start_configurator("--simulate-user", "--export-text-file", source)
        # Latin-1 has the C1 controls at the same bytes; Python's cp1252 has none.
        settings_file(self.path("zelvo.ini"), password=password, encoding="latin-1")
        program = self.run_program(self.path("zelvo.ini"))
        self.assertEqual(program.wait(30), 0)
        login = self.configurator.form("/Login")
        self.assertEqual(login["mdp"], password)
        self.assertEqual(self.read_export(), b"avant \x81\x8d\x8f\x90\x9d apr\xe8s\r\n")

    def test_login_form_with_too_few_elements_asks_for_manual_login(self):
        for variant in ("short", "no-password", "no-form"):
            with self.subTest(variant=variant):
                self.start_configurator("--login-variant", variant)
                try:
                    program = self.run_program()
                    dialog = wait_dialog(program)
                    self.assertEqual(dialog.text, MANUAL_LOGIN)
                    dialog.press_ok()
                    # Focus coming back from the message must not reload the login page,
                    # which would bring the message back again and again.
                    time.sleep(2)
                    self.assertEqual(_dialogs(program.process.pid), [])
                    self.assertEqual(self.configurator.paths().count(("GET", "/Login")), 1)
                    self.screen.request_close(self.screen.wait_window())
                    self.assertEqual(program.wait(10), 0)
                finally:
                    program.kill()
                    self.configurator.stop()
                self.assert_credentials_only_in_login_post()
                self.configurator = None

    def test_login_address_framed_by_another_page_gets_nothing(self):
        self.start_configurator("--simulate-user", "--after-login", "/Cadre")
        program = self.run_program()
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.configurator.form("/Rapport"), {"identifiant": "", "mdp": ""})
        self.assertIn(("GET", "/ExporterDonnees"), self.configurator.paths())

    def test_frame_with_export_address_captures_the_top_level_text(self):
        self.start_configurator("--simulate-user", "--next", "/CadreExport")
        program = self.run_program()
        self.assertEqual(program.wait(30), 0)
        text = self.read_export()
        self.assertTrue(text.startswith(b"Texte de la page principale"), text)
        self.assertNotIn(b"Export Zelvo", text)
        self.assertTrue(text.endswith(b"\r\n"))

    def test_lone_surrogates_are_exported_as_question_marks_and_the_text_goes_on(self):
        for what, query, middle in (("short", "", "x"), ("long, through the extension", "?long=1", "x" * 70000)):
            with self.subTest(what):
                self.start_configurator("--simulate-user", "--next", "/ExporterSurrogats" + query)
                try:
                    program = self.run_program()
                    self.assertEqual(program.wait(30), 0)
                    expected = expected_export("avant?apr\u00e8s " + middle + " ?fin ?")
                    self.assertTrue(self.read_export() == expected, self.read_export()[:80])
                finally:
                    self.configurator.stop()
                self.assert_credentials_only_in_login_post()

    def test_empty_export_page_shows_the_no_data_message_and_keeps_the_file(self):
        with open(self.path("export.txt"), "wb") as f:
            f.write(b"ancien export")
        self.start_configurator("--simulate-user", "--next", "/ExporterVide")
        program = self.run_program()
        dialog = wait_dialog(program, 30)
        self.assertEqual(dialog.text, NO_DATA)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(self.read_export(), b"ancien export")

    def test_export_that_cannot_be_written_is_reported(self):
        self.start_configurator("--simulate-user")
        missing = os.path.join(self.workdir, "absent", "export.txt")
        program = self.run_program(export=missing)
        dialog = wait_dialog(program, 30)
        self.assertEqual(dialog.text, NOT_WRITTEN)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)
        self.assertFalse(os.path.exists(os.path.dirname(missing)))

    def test_an_export_page_that_reloads_under_its_box_raises_no_other_box(self):
        # Once the export has begun, nothing that loads after it starts another: the export
        # page loads itself again every second under the export's box, which stays alone.
        missing = os.path.join(self.workdir, "absent", "export.txt")
        for what, page, export, message in (("not written", "/ExporterDonnees", missing, NOT_WRITTEN),
                                            ("no data", "/ExporterVide", None, NO_DATA)):
            with self.subTest(what):
                self.start_configurator("--simulate-user", "--next", page + "?recharger=1000")
                try:
                    program = self.run_program(export=export)
                    dialog = wait_dialog(program, 30)
                    self.assertEqual(dialog.text, message)

                    def loads():
                        return sum(1 for r in self.configurator.requests() if r["path"].startswith(page))
                    first = loads()
                    most = 0
                    deadline = time.monotonic() + 20
                    while loads() < first + 3 and time.monotonic() < deadline:
                        most = max(most, len(_dialogs(program.process.pid)))
                        time.sleep(0.2)
                    self.assertGreaterEqual(loads(), first + 3, "the page did not load again under the box")
                    time.sleep(0.5)
                    most = max(most, len(_dialogs(program.process.pid)))
                    self.assertEqual(most, 1, "more than one box at once")
                    if os.environ.get("ZELVO_SCREENSHOTS"):
                        subprocess.run(["import", "-window", "root", os.path.join(
                            os.environ["ZELVO_SCREENSHOTS"], "reloads-under-the-box-%s.png" % what.replace(" ", "-"))])
                    dialog.press_ok()
                    self.assertEqual(program.wait(10), 0)
                    self.assertFalse(os.path.exists(os.path.dirname(missing)))
                    self.assertFalse(os.path.exists(self.path("export.txt")))
                finally:
                    self.configurator.stop()


if __name__ == "__main__":
    unittest.main()
