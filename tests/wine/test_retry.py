"""The real Project1.exe under Wine, on the stand-in control, when a page of the configurator
cannot be loaded: the configurator not up yet, a connection cut, a gateway's answer. The
program cancels the control's error page (NavigateError), writes its own page into the blank
document, counts down on its own timer and loads the failed address again; the job then goes
on as if the page had loaded the first time. A form's request is never sent again unasked,
and other sites keep the control's error page."""

import http.server
import os
import threading
import time
import unittest
from urllib.parse import urlsplit

from test_standin import (EXPORT_URL, HOST, LOCALE_SYSTEM_DEFAULT, LOGIN_URL, NAV_NO_HISTORY, SITE, STANDARD_FORM, VIEW_CLASS,
                          StandinCase, export_page, login_page, setUpModule)  # noqa: F401 (setUpModule runs)
from harness import CAPTION, expected_export, wait_for  # on the path that winharness sets
from login_form import PASSWORD_ELEMENT  # on the path that harness sets

VK_TAB, VK_RETURN, VK_ESCAPE, VK_F5 = 0x09, 0x0D, 0x1B, 0x74
BLANK = "about:blank"
TITLE = "Connexion au configurateur Zelvo…"
RETRY = "zelvo:reessayer?"
RESEND = "zelvo:renvoyer?"
BACK = "zelvo:retour?"
# NavigateError statuses, as the control gives them.
CANNOT_CONNECT = "0x800C0004"      # INET_E_CANNOT_CONNECT
NOT_FOUND = "0x800C0005"           # INET_E_RESOURCE_NOT_FOUND: the server or proxy was not found
DATA_NOT_AVAILABLE = "0x800C0007"  # INET_E_DATA_NOT_AVAILABLE: the connection cut
SECURITY_PROBLEM = "0x800C000E"    # INET_E_SECURITY_PROBLEM: no failure that passes by itself


def failing(address, status, times=1):
    """The first `times` loads of `address` fail with `status`."""
    return ["page %s\nerror %s" % (address, status)] * times


class RetryCase(StandinCase):
    def written(self):
        return self.record.of("written-page")

    def wait_written(self, count=1, timeout=30):
        return wait_for(lambda: len(self.written()) >= count and self.written(), timeout,
                        "%d pages written by the program" % count)

    def navigations(self):
        return [e["url"] for e in self.record.of("Navigate")]

    def assert_never_read(self):
        # The program's page is never taken for a page of the configurator: of the blank
        # document, only its live region and its buttons are reached, never its forms or text.
        asked = {e["name"] for e in self.record.of("blank-resolve")}
        self.assertLessEqual(asked, {"getElementById", "getElementsByTagName"}, asked)
        self.assertEqual({e["locale"] for e in self.record.of("blank-resolve")} - {LOCALE_SYSTEM_DEFAULT}, set())
        self.assertEqual(self.record.of("blank-body-read"), [])
        self.assertEqual(self.record.of("write", page=BLANK), [])

    def assert_exported(self, text):
        with open(self.export, "rb") as f:
            self.assertEqual(f.read(), expected_export(text))


class NotUpYet(RetryCase):
    def test_configurator_that_starts_late_runs_the_whole_job_by_itself(self):
        # Nothing listens for the first two loads of the login page; then the configurator is
        # up: the page is filled and the export page captured, with nobody touching anything.
        self.start(failing(LOGIN_URL, NOT_FOUND) + failing(LOGIN_URL, CANNOT_CONNECT)
                   + login_page(STANDARD_FORM, "next " + EXPORT_URL) + export_page("Données du jour"))
        first = self.wait_written()[0]
        self.record.wait("status-text", text="Nouvel essai dans 1 s (essai 2).")
        self.screenshot("retry-countdown.png")
        self.assertEqual(self.wait_exit(), 0)
        self.assert_exported("Données du jour")
        self.assert_filled()

        # Each failure cancelled: the control showed no error page of its own.
        failures = self.record.of("NavigateError", url=LOGIN_URL)
        self.assertEqual([(e["status"] & 0xFFFFFFFF, e["cancel"]) for e in failures],
                         [(0x800C0005, True), (0x800C0004, True)])
        self.assertFalse([e for e in self.record.of("DocumentComplete") if e["url"].startswith("res:")])
        # The page: its title, its countdown in the live region, one focused button that
        # tries at once (no "Retour": no page before it), no script.
        pages = self.written()
        self.assertEqual([(p["title"], p["status"], p["buttons"], p["labels"], p["script"]) for p in pages],
                         [(TITLE, "Nouvel essai dans 2 s (essai 2).", RETRY, "Réessayer maintenant", False),
                          (TITLE, "Nouvel essai dans 2 s (essai 3).", RETRY, "Réessayer maintenant", False)])
        self.assertTrue(first["initialised"] and first["bom"], first)
        self.assertEqual([e["index"] for e in self.record.of("button-focus")], [0, 0])
        # The countdown is the program's own: it moves each second, then the try is on its way.
        statuses = [e["text"] for e in self.record.of("status-text")]
        self.assertEqual(statuses, ["Nouvel essai dans 1 s (essai 2).", "Nouvel essai en cours (essai 2)…",
                                    "Nouvel essai dans 1 s (essai 3).", "Nouvel essai en cours (essai 3)…"])
        # Each try is the failed load again, the same address as the program asked for first.
        self.assertEqual(self.navigations(), [LOGIN_URL, BLANK, LOGIN_URL, BLANK, LOGIN_URL])
        self.assert_never_read()

    def test_gateway_answers_are_tried_again_other_statuses_keep_the_controls_page(self):
        # (status, tried again by the program)
        cases = [("502", True), ("503", True), ("504", True), (DATA_NOT_AVAILABLE, True),
                 ("404", False), ("500", False)]
        for status, retried in cases:
            with self.subTest(status=status):
                self.start(failing(LOGIN_URL, status) + login_page())
                failure = self.record.wait("NavigateError", url=LOGIN_URL)[0]
                self.assertEqual(failure["cancel"], retried)
                if retried:
                    self.record.wait("write", element=PASSWORD_ELEMENT)
                    self.assertEqual(len(self.written()), 1)
                    self.assertEqual(self.navigations(), [LOGIN_URL, BLANK, LOGIN_URL])
                else:
                    self.record.wait("DocumentComplete", of="page")
                    self.assertEqual(self.written(), [])
                    self.assertEqual(self.navigations(), [LOGIN_URL])
                self.close_and_end()


class MidSession(RetryCase):
    def test_export_page_whose_connection_is_cut_three_times_is_exported(self):
        self.start(login_page(STANDARD_FORM, "next " + EXPORT_URL)
                   + failing(EXPORT_URL, DATA_NOT_AVAILABLE, 3) + export_page("Export après trois coupures"))
        self.assertEqual(self.wait_exit(40), 0)
        self.assert_exported("Export après trois coupures")
        pages = self.written()
        # The page before it is the login page: "Retour" goes there.
        self.assertEqual([(p["status"], p["buttons"], p["labels"]) for p in pages],
                         [("Nouvel essai dans 2 s (essai %d)." % n, RETRY + " " + BACK, "Réessayer maintenant|Retour")
                          for n in (2, 3, 4)])
        self.assertEqual(self.navigations(), [LOGIN_URL] + [BLANK, EXPORT_URL] * 3)
        self.assert_never_read()

    def test_buttons_of_a_page_without_countdown(self):
        # A failure that does not pass by itself: the page waits for the user. "Réessayer
        # maintenant" (focused, Enter) loads the failed address again; F5 does the same;
        # Tab then Enter on "Retour" goes back to the login page, which is filled again.
        self.start(login_page(STANDARD_FORM, "next " + EXPORT_URL) + failing(EXPORT_URL, SECURITY_PROBLEM))
        page = self.wait_written()[0]
        self.assertEqual((page["status"], page["buttons"]), ("", RETRY + " " + BACK))
        self.record.wait("button-focus", index=0)
        self.screenshot("retry-manual.png")

        self.probe("key", CAPTION, VIEW_CLASS, str(VK_RETURN))
        self.wait_written(2)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
        self.wait_written(3)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_TAB))
        self.record.wait("button-focus", index=1)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_RETURN))
        wait_for(lambda: len(self.record.of("write", element=PASSWORD_ELEMENT)) == 2, 20, "the login page filled again")

        # Each button's address is the program's command, cancelled before it goes anywhere.
        commands = [(e["url"], e["cancel"]) for e in self.record.of("BeforeNavigate2") if e["url"].startswith("zelvo:")]
        self.assertEqual(commands, [(RETRY, True), (BACK, True)])
        self.assertEqual(self.navigations(), [LOGIN_URL, BLANK, EXPORT_URL, BLANK, EXPORT_URL, BLANK, LOGIN_URL])
        # Nothing counted down: the live region only said that each try was on its way.
        self.assertEqual([e["text"] for e in self.record.of("status-text")],
                         ["Nouvel essai en cours (essai 2)…", "Nouvel essai en cours (essai 3)…"])
        self.close_and_end()
        self.assertFalse(os.path.exists(self.export))
        self.assert_never_read()

    def test_commands_from_a_page_of_the_configurator_lead_nowhere(self):
        # Only the program's own page carries out its commands: a page that sends the same
        # address is cancelled and nothing is loaded.
        self.start(login_page(STANDARD_FORM, "next " + RETRY))
        self.record.wait("BeforeNavigate2", url=RETRY)
        self.close_and_end()
        self.assertEqual([e["cancel"] for e in self.record.of("BeforeNavigate2", url=RETRY)], [True])
        self.assertEqual(self.navigations(), [LOGIN_URL])


class Forms(RetryCase):
    def test_form_that_fails_is_sent_again_only_when_asked(self):
        connexion = SITE + "/Connexion"
        self.start(login_page(STANDARD_FORM, "submit " + connexion) + failing(connexion, DATA_NOT_AVAILABLE)
                   + ["page " + connexion, "title Accueil", "next %s load" % EXPORT_URL]
                   + export_page("Export après le formulaire"))
        page = self.wait_written()[0]
        self.assertEqual((page["status"], page["buttons"], page["labels"]),
                         ("Cette page répond à un formulaire : il n'est renvoyé que si vous le demandez.",
                          RESEND + " " + BACK, "Renvoyer le formulaire|Retour"))
        self.record.wait("button-focus", index=0)
        self.screenshot("retry-form.png")
        # Longer than two tries of the schedule would take: nothing is sent.
        time.sleep(5)
        # A refresh key asks first, as on any page that a form gave; Cancel sends nothing.
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
        box = self.probe("box", "10000")
        self.assertIn("Envoyer les données de nouveau ?", box["text"])
        self.probe("press-cancel")
        wait_for(lambda: "error" in self.probe("box", "0"), 20, "the question to close")
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        sent = self.record.of("BeforeNavigate2", url=connexion)
        self.assertEqual(len(sent), 1, sent)
        self.assertEqual(self.record.of("status-text"), [])

        # Its button is the request itself: the form goes again with no question.
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_RETURN))
        self.assertEqual(self.wait_exit(), 0)
        self.assert_exported("Export après le formulaire")
        # Sent again once, as it was: the same body and headers, in the program's page's place.
        sent = self.record.of("BeforeNavigate2", url=connexion)
        self.assertEqual([(e["posted"], e["post"], e["headers"]) for e in sent],
                         [(True, "article=12&quantite=3", "Content-Type: application/x-www-form-urlencoded\r\n")] * 2)
        self.assertEqual([e["flags"] for e in self.record.of("Navigate", url=connexion)], [NAV_NO_HISTORY])
        self.assertEqual([e["url"] for e in self.record.of("BeforeNavigate2") if e["url"].startswith("zelvo:")],
                         [RESEND])

    def test_refresh_of_a_form_that_failed_asks_once_then_sends_it(self):
        # F5 on the program's page of a form: one question, and on OK the form goes again
        # with its data, as the refresh of the page that a form gave does.
        connexion = SITE + "/Connexion"
        self.start(login_page(STANDARD_FORM, "submit " + connexion) + failing(connexion, CANNOT_CONNECT)
                   + ["page " + connexion, "title Accueil"])
        self.wait_written()
        self.record.wait("button-focus", index=0)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
        box = self.probe("box", "10000")
        self.assertEqual(box["caption"], "Project1")
        self.assertIn("Envoyer les données de nouveau ?", box["text"])
        self.screenshot("retry-form-question.png")
        self.probe("press-ok")
        self.record.wait("DocumentComplete", of="page", url=connexion)
        # No second question on the way.
        self.assertIn("error", self.probe("box", "0"))
        again = self.record.of("Navigate", url=connexion)
        self.assertEqual([(e["posted"], e["post"], e["flags"]) for e in again],
                         [(True, "article=12&quantite=3", NAV_NO_HISTORY)])
        self.assertEqual([e["url"] for e in self.record.of("BeforeNavigate2") if e["url"].startswith("zelvo:")], [])
        self.close_and_end()


class Unavailable:
    """A configurator on loopback that answers every request 503 with `retry_after` (none when
    None), and keeps the method and path of each: the control's loads are the stand-in's,
    so what reaches it is the program's own."""

    def __init__(self, retry_after):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self):
                outer.requests.append((self.command, self.path))
                self.send_response(503)
                if retry_after is not None:
                    self.send_header("Retry-After", retry_after)
                self.send_header("Content-Length", "0")
                self.end_headers()

            do_GET = do_POST = answer

            def log_message(self, *args):
                pass

        address = urlsplit(SITE)
        self.server = http.server.ThreadingHTTPServer((HOST, address.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        if self.thread.is_alive():
            self.server.shutdown()
            self.thread.join()
        self.server.server_close()


class RetryAfter(RetryCase):
    def serve(self, retry_after):
        server = Unavailable(retry_after)
        self.addCleanup(server.close)
        return server

    def test_a_503_waits_what_its_retry_after_asks_at_most_two_minutes(self):
        # (Retry-After, a countdown that only that wait shows, the try that follows it)
        cases = [("5", "Nouvel essai dans 4 s (essai 2).", True),
                 ("3600", "Nouvel essai dans 119 s (essai 2).", False)]
        for retry_after, shown, wait_for_the_try in cases:
            with self.subTest(retry_after=retry_after):
                server = self.serve(retry_after)
                self.start(failing(LOGIN_URL, "503") + login_page())
                self.wait_written()
                self.record.wait("status-text", text=shown, timeout=20)
                # The header came from one GET of the program's own; the control's load is
                # the stand-in's.
                self.assertEqual(server.requests, [("GET", urlsplit(LOGIN_URL).path)])
                if wait_for_the_try:
                    self.record.wait("write", element=PASSWORD_ELEMENT, timeout=20)
                    texts = [e["text"] for e in self.record.of("status-text")]
                    self.assertEqual(texts[-2:], ["Nouvel essai dans 1 s (essai 2).", "Nouvel essai en cours (essai 2)…"])
                else:
                    self.assertEqual(self.navigations(), [LOGIN_URL, BLANK])
                self.close_and_end()
                server.close()

    def test_a_503_without_retry_after_keeps_the_schedule(self):
        server = self.serve(None)
        self.start(failing(LOGIN_URL, "503") + login_page())
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.assertEqual([e["text"] for e in self.record.of("status-text")],
                         ["Nouvel essai dans 1 s (essai 2).", "Nouvel essai en cours (essai 2)…"])
        self.assertEqual(server.requests, [("GET", urlsplit(LOGIN_URL).path)])
        self.close_and_end()

    def test_a_form_that_got_a_503_is_not_asked_again(self):
        connexion = SITE + "/Connexion"
        server = self.serve("5")
        self.start(login_page(STANDARD_FORM, "submit " + connexion) + failing(connexion, "503"))
        self.wait_written()
        self.record.wait("button-focus", index=0)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        self.close_and_end()
        self.assertEqual(server.requests, [])


class ServersOwnPage(RetryCase):
    def test_failure_that_the_server_answers_with_its_own_page_shows_that_page(self):
        # The control goes on to the server's page whatever the program answers: that page
        # shows and is a page like any other, and the program's own is not written over it.
        maintenance = SITE + "/Maintenance"
        self.start(["page " + LOGIN_URL, "error 503", "substitute " + maintenance]
                   + ["page " + maintenance, "title Maintenance", "text Le service redémarre."])
        self.record.wait("DocumentComplete", of="page", url=maintenance)
        self.assertTrue(self.record.of("NavigateError", url=LOGIN_URL)[0]["cancel"])
        # Posted after the page's load, handled after whatever the program did about it.
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        self.assertEqual(self.written(), [])
        self.assertEqual(self.navigations(), [LOGIN_URL])
        self.assertFalse(self.probe("child", CAPTION, "msctls_progress32")["visible"])
        self.close_and_end()


class SlowPage(RetryCase):
    def test_slow_login_page_shows_its_progress_then_the_notice_and_escape_stops_it(self):
        # The first load of the login page never ends; the next one is the page.
        self.start(["page " + LOGIN_URL, "holds"] + login_page())
        self.record.wait("load-held")
        window = self.probe("window", CAPTION, "10000")
        # The bar lies over the top of the page's area, inside the browser component's own
        # window, which still fills the window's client area alone.
        bar = self.probe("child", CAPTION, "msctls_progress32")
        self.assertTrue(bar["visible"], bar)
        self.assertEqual(bar["position"], 300)  # the part that has come
        self.assertEqual(window["child"], window["client"])
        self.assertEqual(bar["parent"], "ZelvoBrowser")
        self.assertEqual(bar["parent_client"], window["client"])
        left, top, right, bottom = bar["rect"]
        self.assertEqual((left, top, right), (0, 0, window["client"][0]))
        self.assertTrue(0 < bottom <= 10, bar)
        self.assertEqual(bar["range"], 1000)
        self.screenshot("load-progress.png")

        # Still arriving after 15 s: the notice, beside the bar, over the page's area.
        notice = self.probe("child", CAPTION, "Static", "30000")
        self.assertTrue(notice["visible"], notice)
        self.assertEqual(notice["text"], "Le configurateur met du temps à répondre… (Échap pour arrêter)")
        self.assertEqual(notice["parent"], "ZelvoBrowser")
        n_left, n_top, n_right, n_bottom = notice["rect"]
        self.assertTrue(bottom <= n_top < n_bottom < window["client"][1] // 4, notice)
        self.assertTrue(window["client"][0] // 2 < n_left < n_right <= window["client"][0], notice)
        self.assertTrue(self.probe("child", CAPTION, "msctls_progress32")["visible"])
        self.screenshot("slow-notice.png")
        # No timer of the program's own cut the page off.
        self.assertEqual(self.record.of("Stop"), [])

        # Échap: the load is stopped, and the program's page offers it again, without countdown.
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_ESCAPE))
        page = self.wait_written()[0]
        self.assertTrue(self.record.of("TranslateAccelerator", key=VK_ESCAPE, host=0))
        self.assertEqual(self.record.of("escape-stops"), [])
        self.assertEqual(len(self.record.of("Stop")), 1)
        self.assertEqual((page["title"], page["status"], page["labels"]), (TITLE, "", "Réessayer maintenant"))
        self.assertIn("Le chargement a été arrêté : le configurateur mettait trop de temps à répondre.",
                      page["text"].splitlines())
        self.assertFalse(self.probe("child", CAPTION, "msctls_progress32")["visible"])
        self.assertFalse(self.probe("child", CAPTION, "Static")["visible"])
        self.screenshot("retry-stopped.png")

        self.record.wait("button-focus", index=0)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_RETURN))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.assertFalse(self.probe("child", CAPTION, "msctls_progress32")["visible"])
        self.assertEqual(self.navigations(), [LOGIN_URL, BLANK, LOGIN_URL])
        self.close_and_end()


class Downloads(RetryCase):
    def test_progress_bar_hides_when_a_download_ends_without_a_document(self):
        fichier = SITE + "/Fichier.csv"
        self.start(login_page(STANDARD_FORM, "next " + fichier) + ["page " + fichier, "download"])
        self.record.wait("download")
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        self.assertEqual([e["progress"] for e in self.record.of("ProgressChange")][-2:], [5000, -1])
        self.assertFalse(self.probe("child", CAPTION, "msctls_progress32")["visible"])
        self.close_and_end()
        self.assertFalse(os.path.exists(self.export))


class OtherSites(RetryCase):
    def test_page_of_another_site_keeps_the_controls_error_page(self):
        other = "http://autre.example/page"
        self.start(login_page(STANDARD_FORM, "next " + other) + failing(other, NOT_FOUND))
        failure = self.record.wait("NavigateError", url=other)[0]
        self.assertFalse(failure["cancel"])
        self.record.wait("DocumentComplete", of="page", url="res://ieframe.dll/dnserrordiagoff.htm#" + other)
        self.close_and_end()
        self.assertEqual(self.written(), [])
        self.assertEqual(self.navigations(), [LOGIN_URL])


if __name__ == "__main__":
    unittest.main()
