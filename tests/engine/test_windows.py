"""Pages that open windows of their own, and downloads offered for saving."""

import os
import subprocess
import time
import urllib.parse
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import X  # noqa: E402

from harness import (CAPTION, HOST, EngineTest, name_field, press, texts_shown, wait_for,  # noqa: E402
                     window_named)

CHOOSER_TITLE = "Enregistrer le fichier"
CSV = "Référence;Quantité\r\nA-100;3\r\n".encode("utf-8")


def opening(*targets):
    """The stand-in's page that opens each of `targets` in a new window, in order."""
    return "/Ouvrir?" + urllib.parse.urlencode([("cible", t) for t in targets])


class Windows(EngineTest):
    credentials = ("jean.dupont", "s3cret")
    own_home = True

    def start(self, page):
        self.start_configurator("--simulate-user", "--after-login", page)
        return self.start_with_settings()

    def close_main(self, program):
        self.screen.request_close(self.screen.wait_window())
        self.assertEqual(program.wait(10), 0)

    def test_window_open_shows_the_page_in_a_second_window_that_drives_nothing(self):
        program = self.start("/Popup")
        wait_for(lambda: self.configurator.form("/Rapport") is not None, 20, "the page's report")
        wait_for(lambda: ("GET", "/ExporterDonnees") in self.configurator.paths(), 20, "the new window's page")
        self.screen.wait_window("Export - " + HOST)
        self.assertIsNotNone(self.screen.find(CAPTION))
        # The export page loaded in the second window: no capture, no close.
        time.sleep(1.5)
        self.assertTrue(program.running())
        self.assertFalse(os.path.exists(self.path("export.txt")))
        self.close_main(program)
        self.assertFalse(os.path.exists(self.path("export.txt")))
        self.assertIsNone(self.screen.find("Export - " + HOST))

    def test_link_with_its_own_target_opens_a_window_that_closes_alone(self):
        program = self.start("/Lien")
        wait_for(lambda: ("GET", "/Neutre?onglet=1") in self.configurator.paths(), 20, "the linked page")
        second = self.screen.wait_window("Neutre - " + HOST)
        self.screen.request_close(second)
        wait_for(lambda: self.screen.find("Neutre - " + HOST) is None, 10, "the second window to close")
        self.assertTrue(program.running())
        self.assertIsNotNone(self.screen.find(CAPTION))
        self.close_main(program)

    def titles(self):
        """The titles of the windows on the screen."""
        found = []
        for window in self.screen.root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable:
                    found.append(self.screen.title(window))
            except Exception:
                continue
        return sorted(found)

    def reports(self, field):
        return [form[field] for form in self.configurator_reports() if field in form]

    def configurator_reports(self):
        return [dict(urllib.parse.parse_qsl(r["body"])) for r in self.configurator.requests()
                if r["method"] == "POST" and r["path"] == "/Rapport"]

    def assert_nothing_local_shown(self, program):
        # A listing of /etc names its files.
        shown = "\n".join(texts_shown(program.process.pid))
        self.assertNotIn("passwd", shown)
        self.assertNotIn("faux", shown)

    def test_only_web_pages_and_the_blank_page_open_in_a_new_window(self):
        refused = ["file:///etc/", "FILE:///etc/", "data:text/html,<title>%s</title><p>faux</p>" % CAPTION,
                   "ftp://%s:8020/" % HOST, "view-source:http://%s:8020/Neutre" % HOST, "zelvo-inconnu://page"]
        opened = ["about:blank", "/Neutre?dernier=1"]
        program = self.start(opening(*refused, *opened))
        # Each request is answered in order: once the last window is there, the others
        # had their turn.
        self.screen.wait_window("Neutre - " + HOST)
        wait_for(lambda: len(self.reports("cible")) == len(refused + opened), 20, "every window.open")
        self.assertEqual(self.titles(), sorted([CAPTION, "about:blank", "Neutre - " + HOST]))
        self.assert_nothing_local_shown(program)
        self.assertEqual([p for _, p in self.configurator.paths() if p.startswith("/Neutre")], ["/Neutre?dernier=1"])
        self.close_main(program)
        self.assertEqual(self.titles(), [])

    def test_a_new_window_is_titled_by_its_page_and_host_never_as_the_program(self):
        # The last one pads its title out with wide blanks, which cannot push the host away.
        program = self.start(opening("/Neutre", "/SansTitre", "/Usurpe", "/Usurpe?blancs=1"))
        expected = sorted([CAPTION, "Neutre - " + HOST, HOST] + [CAPTION + " - " + HOST] * 2)
        wait_for(lambda: self.titles() == expected, 20, "the four windows with their titles")
        self.assertEqual(self.titles().count(CAPTION), 1)
        # The program's own window is still the one that drives the login: it is the
        # one whose title is the caption.
        self.assertEqual(self.configurator.form("/Login")["identifiant"], "jean.dupont")
        self.close_main(program)

    def test_at_most_eight_new_windows_are_open_at_once(self):
        program = self.start("/Fenetres")
        neutral = "Neutre - " + HOST

        def requested():
            return [p for _, p in self.configurator.paths() if p.startswith("/Neutre")]

        wait_for(lambda: self.titles().count(neutral) == 8, 20, "eight new windows")
        # The page goes on asking for more every 300 ms; none opens, none is even requested.
        wait_for(lambda: len(self.reports("essai")) >= 4, 20, "further requests of the page")
        self.assertEqual(self.titles().count(neutral), 8)
        self.assertEqual(sorted(requested()), ["/Neutre?fenetre=%d" % i for i in range(1, 9)])
        # Once one closes, the next request opens again, up to eight.
        self.screen.request_close(self.screen.find(neutral))
        wait_for(lambda: any(p.startswith("/Neutre?encore=") for p in requested()), 20, "a window in place of the closed one")
        wait_for(lambda: self.titles().count(neutral) == 8, 20, "eight windows again")
        tries = len(self.reports("essai"))
        wait_for(lambda: len(self.reports("essai")) >= tries + 3, 20, "more requests of the page")
        self.assertEqual(self.titles().count(neutral), 8)
        self.assertEqual(len([p for p in requested() if p.startswith("/Neutre?encore=")]), 1)
        self.close_main(program)

    def test_a_new_window_cannot_go_on_to_local_files(self):
        ways = ["lien", "script", "redirection"]
        program = self.start(opening(*["/LienFichier?par=" + way for way in ways]))
        wait_for(lambda: len(self.reports("reste")) == 2 and ("GET", "/VersFichier") in self.configurator.paths(), 20,
                 "the pages' attempts")
        # The engine refuses a link or a script that leads there; it refuses the redirection
        # by ending that page's web process. None shows a local file, and every window
        # keeps its page's title.
        expected = ["http://%s:8020/LienFichier?par=%s" % (HOST, way) for way in ("lien", "script")]
        self.assertEqual(sorted(self.reports("reste")), expected)
        time.sleep(1)
        self.assert_nothing_local_shown(program)
        self.assertEqual(self.titles(), sorted([CAPTION] + ["Lien local - " + HOST] * 3))
        self.close_main(program)

    def test_an_attachment_is_offered_and_cancelling_saves_nothing(self):
        program = self.start("/Telecharger")
        chooser = wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE), 30, "the file chooser")
        press(chooser, "Annuler")
        wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE) is None, 10, "the chooser to close")
        time.sleep(1)
        saved = [os.path.join(d, f) for d, _, files in os.walk(self.workdir) for f in files if f.endswith(".csv")]
        self.assertEqual(saved, [])
        self.assertTrue(program.running())
        self.close_main(program)

    def test_a_download_of_an_unshown_type_is_saved_where_the_user_chooses(self):
        program = self.start("/Fichier")
        chooser = wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE), 30, "the file chooser")
        target = self.path("choisi.bin")
        field = name_field(chooser)
        Atspi.EditableText.set_text_contents(field, target)
        press(chooser, "Enregistrer")
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == 7, 20, "the saved file")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"\x00\x01zelvo")
        self.close_main(program)


    def test_a_window_opened_only_for_an_attachment_closes_as_the_download_starts(self):
        program = self.start(opening("/Telecharger"))
        chooser = wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE), 30, "the file chooser")
        # Only the main window and the chooser are left: the empty one went.
        wait_for(lambda: self.titles() == sorted([CAPTION, CHOOSER_TITLE]), 10, "the empty window to close")
        target = self.path("piece-jointe.csv")
        Atspi.EditableText.set_text_contents(name_field(chooser), target)
        press(chooser, "Enregistrer")
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == len(CSV), 20, "the saved file")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), CSV)
        self.close_main(program)

    def test_a_new_window_that_follows_a_mailto_link_keeps_its_page(self):
        program = self.start(opening("/Courriel?par=script"))
        wait_for(lambda: self.reports("reste"), 20, "the page's report after the link")
        self.assertEqual(self.reports("reste"), ["http://%s:8020/Courriel?par=script" % HOST])
        self.assertEqual(self.titles(), sorted([CAPTION, "Courriel - " + HOST]))
        self.assertNotIn("Page inaccessible", "\n".join(texts_shown(program.process.pid)))
        self.close_main(program)

    def test_a_new_window_whose_page_cannot_be_reached_does_not_blame_the_configurator(self):
        # Nothing listens on that port.
        away = "http://%s:8029/Ailleurs" % HOST
        program = self.start(opening(away))
        shown = wait_for(lambda: [t for t in texts_shown(program.process.pid) if "n'a pas pu" in t], 30,
                         "the page that says so")
        self.assertEqual(shown[0], "La page %s n'a pas pu être affichée." % away)
        if os.environ.get("ZELVO_SCREENSHOTS"):
            time.sleep(0.5)
            subprocess.run(["import", "-window", "root",
                            os.path.join(os.environ["ZELVO_SCREENSHOTS"], "new-window-unreachable.png")], check=False)
        self.close_main(program)


if __name__ == "__main__":
    unittest.main()
