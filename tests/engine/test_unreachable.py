"""The program's own page for a page that cannot be reached: in French, never taken for
the page that failed, and its "Réessayer" button loads the failed address again."""

import os
import subprocess
import time
import unittest
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import (HOST, LOGIN_URL, SAMPLE_EXPORT, Configurator, EngineTest, _application, _dialogs,  # noqa: E402
                     _walk, expected_export, node_named, texts_shown, wait_for)

RETRY = "R\u00e9essayer"
# A port of the test's own host where nothing listens until the test says so.
OTHER_PORT = 8029


def retry_button(pid, name=RETRY):
    return node_named(pid, Atspi.Role.PUSH_BUTTON, name)


def click(node):
    """A click of the mouse in the middle of `node`, as the user gives it."""
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    # xdotool's --sync waits for the pointer to move, and where an earlier case left it
    # on the same spot it waits some fifteen seconds for nothing.
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True, capture_output=True, text=True)
    here = dict(line.split("=", 1) for line in where.stdout.split())
    move = [] if (here.get("X"), here.get("Y")) == (str(x), str(y)) else ["mousemove", "--sync", str(x), str(y)]
    subprocess.run(["xdotool", *move, "click", "1"], check=True)


class Unreachable(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def setUp(self):
        super().setUp()
        self.other = None

    def tearDown(self):
        if self.other:
            self.other.stop()
        super().tearDown()

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()

    def shown(self, program):
        return "\n".join(texts_shown(program.process.pid))

    def test_retry_loads_the_login_page_once_the_configurator_answers(self):
        program = self.start_with_settings()
        button = wait_for(lambda: retry_button(program.process.pid, RETRY + " maintenant"), 30, "the retry button")
        text = self.shown(program)
        # The configurator's page is the program's own, which tries again by itself too.
        self.assertIn("Connexion au configurateur Zelvo\u2026", text)
        self.assertIn(LOGIN_URL, text)
        # The page in place of the login page is not taken for it: no fill was tried, so
        # no manual-login message; and nothing is exported.
        time.sleep(1)
        self.assertEqual(_dialogs(program.process.pid), [])
        self.assertFalse(os.path.exists(self.path("export.txt")))

        self.start_configurator("--simulate-user")
        click(button)
        wait_for(lambda: self.configurator.form("/Login") is not None, 20, "the login form's submission")
        self.assertEqual(self.configurator.form("/Login")["identifiant"], "jean.dupont")
        self.assertEqual(self.configurator.form("/Login")["mdp"], "s3cret")
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))

    def test_an_unreachable_export_page_is_not_captured_until_it_is_there(self):
        export_page = "http://%s:%d/ExporterDonnees" % (HOST, OTHER_PORT)
        self.start_configurator("--simulate-user", "--next", export_page)
        program = self.start_with_settings()
        button = wait_for(lambda: retry_button(program.process.pid), 30, "the retry button")
        self.assertIn(export_page, self.shown(program))
        # The page that says so holds the address's "Exporter" in its text, not in its own
        # address: nothing is captured and the window stays.
        time.sleep(1)
        self.assertTrue(program.running())
        self.assertFalse(os.path.exists(self.path("export.txt")))

        self.other = Configurator(self.workdir, "--port", str(OTHER_PORT))
        click(button)
        self.assertEqual(program.wait(30), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))

    def test_the_failed_address_comes_back_whole_and_is_never_markup(self):
        # The page after login sends the browser to an address of another server, down for
        # now, that holds markup, quotes and an ampersand.
        away = "http://%s:%d/Ailleurs'\"&amp;<b>gras</b>?q=<script>alert(1)</script>&r='x'" % (HOST, OTHER_PORT)
        self.start_configurator("--simulate-user", "--after-login", away)
        program = self.start_with_settings()
        button = wait_for(lambda: retry_button(program.process.pid), 30, "the retry button")
        text = self.shown(program)
        self.assertIn("Page inaccessible", text)
        # The address as the engine holds it, shown as text: its markup is no element.
        shown = [line for line in text.splitlines() if "/Ailleurs" in line]
        self.assertTrue(shown, text)
        address = shown[0][shown[0].index("http://"):].split(" n'a pas pu")[0]
        self.assertIn("Ailleurs'", address)
        self.assertNotIn("gras", [n.get_name() for n in _walk(_application(program.process.pid))
                                  if n.get_role() == Atspi.Role.STATIC])

        self.other = Configurator(self.workdir, "--port", str(OTHER_PORT))
        click(button)
        wait_for(lambda: self.other.requests(), 20, "the address asked again")
        expected = urllib.parse.urlsplit(address)
        self.assertEqual(self.other.requests()[0]["path"], expected.path + "?" + expected.query)
        self.assertIn("/Ailleurs'", self.other.requests()[0]["path"])
        self.assertTrue(program.running())
        self.assertFalse(os.path.exists(self.path("export.txt")))


class MailLinks(EngineTest):
    """A mailto: link leaves the page where it is; the user's own click gives the address
    to the desktop's mail program, here a script that writes down what it is given."""

    credentials = ("jean.dupont", "s3cret")
    own_home = True

    def setUp(self):
        super().setUp()
        self.mails = self.path("courriels.txt")
        # Where the mail program's standard output and error go.
        self.streams = self.path("flux.txt")
        home = os.environ["HOME"]
        program = self.path("courriel.sh")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nstreams="$(readlink /proc/$$/fd/1 /proc/$$/fd/2)"\n'
                    'printf "%%s\\n" "$1" >> "%s"\nprintf "%%s\\n" "$streams" >> "%s"\n' % (self.mails, self.streams))
        os.chmod(program, 0o755)
        applications = os.path.join(home, ".local", "share", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "courriel.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Courriel\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/mailto;\n" % program)
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/mailto=courriel.desktop\n")

    def mail_link(self, pid):
        return node_named(pid, Atspi.Role.LINK, "\u00c9crire au support")

    def test_a_page_that_follows_a_mailto_link_goes_on_to_the_export(self):
        # Who follows the link: the page's own script, or the user's click, also on a link
        # for a new window.
        for who in ("script", "utilisateur", "utilisateur&fenetre=1"):
            with self.subTest(who):
                page = "/Courriel?par=%s&suite=1" % who
                self.start_configurator("--simulate-user", "--after-login", page)
                program = self.start_with_settings()
                try:
                    if who != "script":
                        click(wait_for(lambda: self.mail_link(program.process.pid), 30, "the mailto: link"))
                    self.assertEqual(program.wait(30), 0)
                    self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
                    reports = [r["body"] for r in self.configurator.requests() if r["path"] == "/Rapport"]
                    self.assertEqual(reports, ["reste=" + urllib.parse.quote("http://%s:8020%s" % (HOST, page), safe="")])
                    given = []
                    if os.path.exists(self.mails):
                        with open(self.mails) as f:
                            given = f.read().splitlines()
                    # Only the user's click starts the mail program, and not on the host's
                    # pipe: a host that reads the program's output to its end does not wait
                    # for the mail program.
                    self.assertEqual(given, ["mailto:support@zelvo.example?subject=Aide"] if who != "script" else [])
                    if who != "script":
                        wait_for(lambda: os.path.exists(self.streams), 10, "the mail program's streams")
                        with open(self.streams) as f:
                            self.assertEqual(f.read().split(), ["/dev/null", "/dev/null"])
                finally:
                    program.kill()
                    self.configurator.stop()
                    self.assert_credentials_only_in_login_post()
                    self.configurator = None
                    for name in (self.mails, self.streams, self.path("export.txt")):
                        if os.path.exists(name):
                            os.remove(name)

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
