"""Hostile pages and faults: pages that flee, never finish, hold many frames or open
windows, and a web process that dies. Nothing hangs, crashes or loses data, and the
credentials reach no page but the configurator's own login form."""

import os
import signal
import time
import unittest

from harness import SAMPLE_EXPORT, EngineTest, _dialogs, expected_export, wait_dialog, wait_for, web_processes

MANUAL_LOGIN = "Une erreur est survenue, veuillez vous identifier manuellement"


class Hostile(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def close_and_end(self, program):
        self.screen.request_close(self.screen.wait_window())
        self.assertEqual(program.wait(10), 0)

    def test_login_page_that_flees_while_being_filled(self):
        self.start_configurator("--login-variant", "fleeing")
        program = self.start_with_settings()
        wait_for(lambda: self.configurator.form("/Rapport") is not None, 20, "the trap page's report")
        self.assertEqual(self.configurator.form("/Rapport"), {"identifiant": "", "mdp": ""})
        # The fill either finished on the login page before it left, or found it gone.
        if _dialogs(program.process.pid):
            dialog = wait_dialog(program)
            self.assertEqual(dialog.text, MANUAL_LOGIN)
            dialog.press_ok()
        self.close_and_end(program)

    def test_page_that_never_finishes_loading(self):
        self.start_configurator("--simulate-user", "--after-login", "/Lent")
        program = self.start_with_settings()
        wait_for(lambda: ("GET", "/Lent") in self.configurator.paths(), 20, "the endless page")
        time.sleep(2)
        self.assertTrue(program.running())
        self.assertEqual(_dialogs(program.process.pid), [])
        self.close_and_end(program)
        self.assertFalse(os.path.exists(self.path("export.txt")))

    def test_page_with_a_hundred_frames(self):
        self.start_configurator("--simulate-user", "--after-login", "/CentCadres")
        program = self.start_with_settings()
        self.assertEqual(program.wait(60), 0)
        self.assertEqual(sum(1 for m, p in self.configurator.paths() if p.startswith("/Neutre?cadre=")), 100)
        with open(self.path("export.txt"), "rb") as f:
            self.assertEqual(f.read(), expected_export(SAMPLE_EXPORT))

    def test_user_closes_the_window_while_the_program_waits_for_a_busy_page(self):
        self.start_configurator("--login-variant", "busy")
        program = self.start_with_settings()
        # The page keeps itself busy for 15 s once loaded, and the fill waits for it.
        wait_for(lambda: self.configurator.busy("/Login"), 30, "the login page's busy script")
        started = time.monotonic()
        self.close_and_end(program)
        self.assertLess(time.monotonic() - started, 5)

    def test_web_process_dying_while_the_program_reads_a_page(self):
        for name, options, page in (("before the fill", ("--login-variant", "busy"), "/Login"),
                                    ("during the capture", ("--simulate-user", "--next", "/ExporterOccupe"),
                                     "/ExporterOccupe")):
            with self.subTest(name):
                self.start_configurator(*options)
                try:
                    program = self.start_with_settings()
                    # The page's script keeps it busy once loaded, and the program waits for it.
                    wait_for(lambda: self.configurator.busy(page), 30, "the busy script of " + page)
                    # One that was already ending (a page's former process) may be gone
                    # by the time it is killed.
                    killed = 0
                    for pid in web_processes(program.process.pid):
                        try:
                            os.kill(pid, signal.SIGKILL)
                            killed += 1
                        except ProcessLookupError:
                            pass
                    self.assertTrue(killed, "no web process to kill")
                    dialog = wait_dialog(program, 20)
                    self.assertIn("Le navigateur intégré s'est arrêté", dialog.text)
                    dialog.press_ok()
                    self.close_and_end(program)
                finally:
                    program.kill()
                    self.configurator.stop()
                self.assert_credentials_only_in_login_post()
                self.configurator = None
                self.assertFalse(os.path.exists(self.path("export.txt")))
                self.assertFalse([n for n in os.listdir(self.workdir) if ".tmp" in n])


if __name__ == "__main__":
    unittest.main()
