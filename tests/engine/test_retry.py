"""A configurator that is not up yet, that cuts a page off or answers 503: the program's own
page counts down and tries again by itself, and the job goes on once a try succeeds; a form
is never sent again unasked. Read through what the window exposes (AT-SPI)."""

import os
import re
import subprocess
import time
import unittest
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import X  # noqa: E402

from harness import (LOGIN_URL, SAMPLE_EXPORT, Configurator, EngineTest, _application, _dialogs,  # noqa: E402
                     all_nodes, expected_export, node_named, texts_shown, wait_for)

SCREENSHOTS = os.environ.get("ZELVO_SCREENSHOTS")
RETRY_NOW = "R\u00e9essayer maintenant"
RESEND = "Renvoyer le formulaire"
HEADING = "Connexion au configurateur Zelvo\u2026"
COUNTDOWN = re.compile(r"^Nouvel essai dans (\d+) s \(essai (\d+)\)\.$")
FORM_ONLY_WHEN_ASKED = "Cette page r\u00e9pond \u00e0 un formulaire : il n'est renvoy\u00e9 que si vous le demandez."
SLOW = "Le configurateur met du temps \u00e0 r\u00e9pondre\u2026 (\u00c9chap pour arr\u00eater)"


def text_of(node):
    try:
        text = node.get_text_iface()
        return text.get_text(0, -1) if text is not None else node.get_name()
    except gi.repository.GLib.Error:
        return ""


def status_region(pid):
    """The own page's live region (role status): its text."""
    for node in all_nodes(pid):
        try:
            if node.get_role() == Atspi.Role.STATUS_BAR:
                return text_of(node)
        except gi.repository.GLib.Error:
            continue
    return None


def countdown(pid):
    """(seconds, try) that the live region shows, or None."""
    match = COUNTDOWN.match(status_region(pid) or "")
    return (int(match.group(1)), int(match.group(2))) if match else None


def button(pid, name):
    return node_named(pid, Atspi.Role.PUSH_BUTTON, name)


def page_buttons(pid):
    names = []
    for node in all_nodes(pid):
        try:
            if node.get_role() == Atspi.Role.PUSH_BUTTON:
                names.append(node.get_name())
        except gi.repository.GLib.Error:
            continue
    return names


def key(screen, *names):
    """Keys pressed in the program's window, which a test gives the focus (no window manager)."""
    window = screen.wait_window()
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    screen.display.sync()
    subprocess.run(["xdotool", "key", *names], check=True)


class Retry(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def setUp(self):
        super().setUp()
        self.others = []

    def tearDown(self):
        for other in self.others:
            other.stop()
        super().tearDown()

    def screenshot(self, name):
        if SCREENSHOTS:
            subprocess.run(["import", "-window", "root", os.path.join(SCREENSHOTS, "retry-" + name + ".png")], check=False)

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()

    def count(self, configurator, method, path):
        return sum(1 for r in configurator.requests() if r["method"] == method and r["path"] == path)

    def test_a_configurator_that_starts_late_is_waited_for(self):
        started = time.monotonic()
        program = self.start_with_settings()
        pid = program.process.pid
        first = wait_for(lambda: countdown(pid), 30, "the countdown")
        text = "\n".join(texts_shown(pid))
        self.assertIn(HEADING, text)
        self.assertIn("ne r\u00e9pond pas encore", text)
        self.assertIn(LOGIN_URL, text)
        retry = wait_for(lambda: button(pid, RETRY_NOW), 10, "the retry button")
        self.assertTrue(retry.get_state_set().contains(Atspi.StateType.FOCUSED))
        self.screenshot("countdown")
        # The countdown moves, and each new try has its number.
        wait_for(lambda: countdown(pid) not in (None, first), 5, "the countdown to move")
        wait_for(lambda: (countdown(pid) or (0, 0))[1] > first[1], 10, "the next try")
        # The own page is never taken for the login page: no fill, no box, no export.
        self.assertEqual(_dialogs(pid), [])
        self.assertFalse(os.path.exists(self.path("export.txt")))

        time.sleep(max(0, 6 - (time.monotonic() - started)))
        self.start_configurator("--simulate-user")
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        # Only the try that found it reached the configurator, and the form went once.
        self.assertEqual(self.count(self.configurator, "GET", "/Login"), 1)
        form = self.configurator.form("/Login")
        self.assertEqual((form["identifiant"], form["mdp"]), ("jean.dupont", "s3cret"))
        self.assertEqual(self.count(self.configurator, "POST", "/Login"), 1)

    def test_escape_stops_the_countdown_and_the_button_still_tries(self):
        program = self.start_with_settings()
        pid = program.process.pid
        wait_for(lambda: countdown(pid), 30, "the countdown")
        key(self.screen, "Escape")
        wait_for(lambda: countdown(pid) is None and button(pid, RETRY_NOW), 10, "the countdown to stop")
        self.assertIn(HEADING, texts_shown(pid))
        # Nothing counts down again by itself.
        time.sleep(3)
        self.assertIsNone(countdown(pid))
        self.start_configurator("--simulate-user")
        self.assertEqual(self.count(self.configurator, "GET", "/Login"), 0)
        Atspi.Action.do_action(button(pid, RETRY_NOW), 0)
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))

    def test_a_503_is_waited_as_it_asks(self):
        self.start_configurator("--simulate-user", "--unavailable", "/Login:1:4")
        program = self.start_with_settings()
        pid = program.process.pid
        seconds, number = wait_for(lambda: countdown(pid), 30, "the countdown")
        self.assertEqual(number, 2)
        # More than the two seconds of the plain schedule.
        self.assertGreaterEqual(seconds, 3)
        self.assertIn("momentan\u00e9ment indisponible", "\n".join(texts_shown(pid)))
        self.assertNotIn("Service en maintenance", "\n".join(texts_shown(pid)))
        self.screenshot("503")
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        gets = [r["time"] for r in self.configurator.requests() if r["method"] == "GET" and r["path"] == "/Login"]
        self.assertEqual(len(gets), 2)
        self.assertGreaterEqual(gets[1] - gets[0], 3.5)

    def test_an_export_page_reset_three_times_is_exported(self):
        self.start_configurator("--simulate-user", "--reset", "GET:/ExporterDonnees:3")
        program = self.start_with_settings()
        pid = program.process.pid
        wait_for(lambda: countdown(pid), 30, "the countdown")
        text = "\n".join(texts_shown(pid))
        self.assertIn("interrompue", text)
        # Mid-session, the page before is one button away.
        self.assertEqual(sorted(page_buttons(pid)), sorted([RETRY_NOW, "Retour"]))
        self.screenshot("reset-export")
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        self.assertEqual(self.count(self.configurator, "GET", "/ExporterDonnees"), 4)
        self.assertEqual(self.count(self.configurator, "POST", "/Login"), 1)

    def test_retour_goes_to_the_page_before(self):
        # The user logs in and follows the link to the export page, which never comes.
        self.start_configurator("--reset", "GET:/ExporterDonnees:100")
        program = self.start_with_settings()
        pid = program.process.pid
        send = wait_for(lambda: button(pid, "Connexion"), 30, "the login page")
        Atspi.Action.do_action(send, 0)
        link = wait_for(lambda: node_named(pid, Atspi.Role.LINK, "Exporter les donn\u00e9es"), 20, "the page after login")
        Atspi.Action.do_action(link, 0)
        back = wait_for(lambda: button(pid, "Retour"), 30, "the Retour button")
        Atspi.Action.do_action(back, 0)
        wait_for(lambda: "Accueil" in texts_shown(pid) and not button(pid, RETRY_NOW), 20, "the page before")
        # Gone from the own page, nothing is tried any more.
        tries = self.count(self.configurator, "GET", "/ExporterDonnees")
        time.sleep(3)
        self.assertEqual(self.count(self.configurator, "GET", "/ExporterDonnees"), tries)
        self.assertTrue(program.running())
        self.assertFalse(os.path.exists(self.path("export.txt")))

    def test_a_page_whose_text_changed_while_down(self):
        # (An address holding "Exporter" would be taken for the export page itself.)
        self.start_configurator("--simulate-user", "--after-login", "/PlusTard?vers=%2FAccueil&apres=5000")
        program = self.start_with_settings()
        pid = program.process.pid
        wait_for(lambda: any(r["path"].startswith("/PlusTard") for r in self.configurator.requests()), 30,
                 "the page after login")
        first = self.configurator
        first.stop()
        self.assertEqual(self.count(first, "GET", "/Accueil"), 0)
        wait_for(lambda: countdown(pid), 30, "the countdown")
        changed = self.path("nouveau.txt")
        with open(changed, "w", encoding="utf-8") as f:
            f.write("Export Zelvo\nR\u00e9f\u00e9rence;Quantit\u00e9\nZ-999;7")
        self.others.append(Configurator(self.workdir, "--simulate-user", "--export-text-file", changed))
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export("Export Zelvo\nR\u00e9f\u00e9rence;Quantit\u00e9\nZ-999;7"))

    def test_a_login_form_cut_off_is_never_sent_again_unasked(self):
        # Cut off once, or once more when the button sends it again; a form whose fields'
        # names hide its own members ("action", "method", "submit") goes as it is.
        for cuts, variant in ((1, "standard"), (2, "standard"), (1, "named")):
            with self.subTest(cuts=cuts, variant=variant):
                try:
                    self.run_cut_off_login(cuts, variant)
                finally:
                    for program in self.programs:
                        program.kill()
                    self.configurator.stop()

    def run_cut_off_login(self, cuts, variant):
        configurator = self.start_configurator("--simulate-user", "--reset", "POST:/Login:%d" % cuts,
                                               "--login-variant", variant)
        export = self.path("export.txt")
        if os.path.exists(export):
            os.remove(export)
        program = self.start_with_settings()
        pid = program.process.pid
        posts = lambda: [r for r in configurator.requests() if r["method"] == "POST" and r["path"] == "/Login"]
        resend = wait_for(lambda: button(pid, RESEND), 30, "the resend button")
        text = "\n".join(texts_shown(pid))
        self.assertIn("formulaire", text)
        self.assertIsNone(COUNTDOWN.search(text))
        self.assertEqual(page_buttons(pid), [RESEND])
        self.screenshot("form")
        time.sleep(15)
        self.assertEqual(len(posts()), 1)
        self.assertFalse(os.path.exists(export))
        for sent in range(2, cuts + 2):
            # Pressed, the same form goes again, once, from the own page.
            Atspi.Action.do_action(resend, 0)
            wait_for(lambda: len(posts()) >= sent, 20, "the form sent again")
            self.screenshot("form-sent-again-%d" % sent)
            if sent <= cuts:
                # Cut off again: the button again, and nothing more until it is pressed.
                resend = wait_for(lambda: button(pid, RESEND), 20, "the resend button again")
                time.sleep(3)
                self.assertEqual(len(posts()), sent)
                # The page stayed, and its live region still says why nothing goes by itself.
                self.assertEqual(status_region(pid), FORM_ONLY_WHEN_ASKED)
                self.screenshot("form-cut-again")
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        sent = posts()
        self.assertEqual(len(sent), cuts + 1)
        first = sent[0]
        self.assertEqual(first["type"], "application/x-www-form-urlencoded")
        fields = dict(urllib.parse.parse_qsl(first["body"], keep_blank_values=True))
        self.assertEqual((fields["identifiant"], fields["mdp"], fields["jeton"]), ("jean.dupont", "s3cret", "42"))
        if variant == "named":
            self.assertEqual((fields["action"], fields["submit"]), ("/Ailleurs", "oui"))
        for again in sent[1:]:
            self.assertEqual((again["body"], again["type"]), (first["body"], first["type"]))
        # The login page was asked for once: the form went again without its page.
        self.assertEqual(sum(1 for r in configurator.requests() if r["method"] == "GET" and r["path"] == "/Login"), 1)
        configurator.stop()
        self.assert_credentials_only_in_login_post()


class SlowPage(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    screenshot = Retry.screenshot
    read_export = Retry.read_export

    def progress_bar(self, pid):
        for node in all_nodes(pid):
            try:
                if node.get_role() == Atspi.Role.PROGRESS_BAR and node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return node
            except gi.repository.GLib.Error:
                continue
        return None

    def notice(self, pid):
        """The slow notice, outside the page's document."""
        def find(node, in_document):
            try:
                role = node.get_role()
                if role == Atspi.Role.DOCUMENT_WEB:
                    in_document = True
                if node.get_name() == SLOW and node.get_state_set().contains(Atspi.StateType.SHOWING):
                    return (node, in_document)
                for i in range(node.get_child_count()):
                    found = find(node.get_child_at_index(i), in_document)
                    if found:
                        return found
            except gi.repository.GLib.Error:
                return None
            return None
        app = _application(pid)
        return find(app, False) if app else None

    def test_a_slow_login_page_shows_its_progress_then_the_notice(self):
        self.start_configurator("--simulate-user", "--delay", "/Login:20")
        program = self.start_with_settings()
        pid = program.process.pid
        bar = wait_for(lambda: self.progress_bar(pid), 10, "the progress bar")
        self.assertIsNone(self.notice(pid))
        self.screenshot("progress")
        node, in_document = wait_for(lambda: self.notice(pid), 25, "the slow notice")
        self.assertFalse(in_document)
        self.assertIsNotNone(self.progress_bar(pid))
        self.screenshot("slow")
        # The page is never cut off: it comes, is filled, and the job goes on.
        self.assertEqual(program.wait(40), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        del bar, node

    def test_escape_stops_a_slow_page(self):
        self.start_configurator("--simulate-user", "--delay", "/Login:40")
        program = self.start_with_settings()
        pid = program.process.pid
        wait_for(lambda: self.notice(pid), 25, "the slow notice")
        key(self.screen, "Escape")
        wait_for(lambda: button(pid, RETRY_NOW), 10, "the own page")
        text = "\n".join(texts_shown(pid))
        self.assertIn("arr\u00eat\u00e9", text)
        self.assertIsNone(COUNTDOWN.search(text))
        self.assertIsNone(self.notice(pid))
        self.assertIsNone(self.progress_bar(pid))
        self.screenshot("stopped")
        # Nothing is tried again by itself.
        time.sleep(4)
        self.assertEqual(sum(1 for r in self.configurator.requests() if r["path"] == "/Login"), 1)


if __name__ == "__main__":
    unittest.main()
