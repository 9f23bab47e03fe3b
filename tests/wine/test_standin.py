"""The real Project1.exe under Wine doing its whole job on pages that a stand-in for the
WebBrowser control plays: an in-process COM server (tests/standin-control/) registered in this
module's own Wine prefix under the control's class id. Each test writes the pages in a
scenario file, runs the program, and checks what the program asked of the control (the
stand-in's record), the export file's bytes and the windows and boxes it shows."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from winharness import BUILD, end, make_prefix, probe, start_program, wine, windows_path
from harness import CAPTION, expected_export, settings_file, wait_for  # on the path that winharness sets
from login_form import IDENTIFIER_ELEMENT, PASSWORD_ELEMENT  # on the path that harness sets

CONTROL = os.environ.get("ZELVO_STANDIN_DLL", os.path.join(BUILD, "tests", "standin_browser.dll"))
HOST = os.environ.get("ZELVO_CONFIGURATOR_HOST", "127.0.0.1")
SITE = "http://%s:8020" % HOST
LOGIN_URL = SITE + "/Login"
EXPORT_URL = SITE + "/ExporterDonnees"

RECORD_FILE = "record.jsonl"  # the stand-in's record, in the folder of a run
CLSID_WEBBROWSER = "{8856F961-340A-11D0-A96B-00C04FD705A2}"
LOCALE_SYSTEM_DEFAULT = 0x0800
DOCHOSTUIFLAG_DPI_AWARE = 0x40000000
WM_KEYDOWN, WM_KEYUP, WM_CHAR = 0x100, 0x101, 0x102
VK_TAB, VK_DELETE, VK_A, VK_F5, VK_N, VK_R = 0x09, 0x2E, 0x41, 0x74, 0x4E, 0x52
VK_RETURN, VK_DOWN = 0x0D, 0x28
S_OK = 0
IDCANCEL = 2
OLECMDID_OPTICAL_ZOOM = 63
OLECMDID_COPY, OLECMDID_SELECTALL = 12, 17
NAV_NO_HISTORY, NAV_NO_READ_FROM_CACHE = 0x2, 0x4
VIEW_CLASS = "ZelvoStandinView"
MANUAL_LOGIN_MESSAGE = "Une erreur est survenue, veuillez vous identifier manuellement"

# Text of an export page: accents, quotes and the euro of Windows-1252, Japanese, Greek and a
# character outside the Basic Multilingual Plane; line breaks of its own, CR LF and LF.
EXPORT_TEXT = "Référence;Quantité;Prix\r\nÉtagère «Ωμέγα»;12;5 €\r\n日本語のテキスト;3\n𝄞 fin"

# The system code pages: the locale that gives each to Wine, the Python codec of its text,
# the credentials (as a user of that system would have them) and a folder name outside 1252.
CODE_PAGES = {
    1252: ("fr_FR.UTF-8", "cp1252", "jérôme.dupont", "mot de passe été"),
    65001: ("hi_IN.UTF-8", "utf-8", "jérôme.山田", "pässwörd€Ω"),
    932: ("ja_JP.UTF-8", "cp932", "山田.taro", "パスワード１"),
}
FOLDER_OUTSIDE_1252 = "エクスポート データ"


def setUpModule():
    # One prefix for the module, made once: the code page comes from each process's locale
    # and the DPI from the prefix's registry, which the DPI test sets and clears. The
    # stand-in takes the place of Wine's own control for every program of the prefix.
    make_prefix()
    key = "HKCR\\CLSID\\%s\\InprocServer32" % CLSID_WEBBROWSER
    wine("reg", "add", key, "/ve", "/d", windows_path(CONTROL), "/f")
    wine("reg", "add", key, "/v", "ThreadingModel", "/d", "Apartment", "/f")
    # Without a window manager on the virtual display, Wine draws the windows' frames and
    # captions itself, as Windows would, so that the screenshots show them.
    wine("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f")


def escaped(text):
    """Text for a "text" or "title" line: line breaks and backslashes escaped."""
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


# A login form as the configurator's: the login button after the password.
STANDARD_FORM = PASSWORD_ELEMENT + 2
# A login form too short for the identifier's position.
SHORT_FORM = IDENTIFIER_ELEMENT


def login_page(elements=STANDARD_FORM, *extra):
    return ["page " + LOGIN_URL, "title Connexion", "form %d" % elements, *extra]


def export_page(text=EXPORT_TEXT, address=EXPORT_URL):
    return ["page " + address, "title Exporter les données", "text " + escaped(text)]


class Record:
    """What the program asked of the stand-in: one entry per line, in order."""

    def __init__(self, path):
        self.path = path

    def entries(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def of(self, event, **fields):
        return [e for e in self.entries()
                if e["event"] == event and all(e.get(k) == v for k, v in fields.items())]

    def wait(self, event, timeout=30, **fields):
        return wait_for(lambda: self.of(event, **fields), timeout, "%s %s in the control's record" % (event, fields))


class StandinCase(unittest.TestCase):
    """Runs of the program on scripted pages, each in a folder of its own."""

    def setUp(self):
        self.dirs = []
        self.process = None

    def tearDown(self):
        self.stop()
        # A member that the stand-in leaves unimplemented answers E_NOTIMPL where the real
        # control would answer: a run that called one did not run as on the real control.
        unimplemented = sorted({e["name"] for path in self.dirs
                                for e in Record(os.path.join(path, RECORD_FILE)).of("unimplemented")})
        for path in self.dirs:
            if os.environ.get("ZELVO_STANDIN_KEEP"):
                print("kept", path, file=sys.stderr)
            else:
                shutil.rmtree(path, ignore_errors=True)
        self.assertFalse(unimplemented, "the program called members that the stand-in does not implement: %s"
                         % ", ".join(unimplemented))

    def stop(self):
        end(self.process)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def start(self, pages, code_page=1252, folder="dossier réglé", user_id="jean.dupont", password="s3cret"):
        self.stop()
        self.dir = tempfile.mkdtemp(prefix="zelvo-standin-")
        self.dirs.append(self.dir)
        self.record = Record(self.path(RECORD_FILE))
        locale, codec = CODE_PAGES[code_page][:2]
        self.folder = self.path(folder)
        os.makedirs(self.folder)
        with open(self.path("scenario.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(pages) + "\n")
        settings = self.path(folder, "réglages zelvo.ini")
        settings_file(settings, user_id=user_id, password=password, encoding=codec)
        self.export = self.path(folder, "export zelvo.txt")
        self.environment = dict(os.environ, LC_ALL=locale,
                                ZELVO_STANDIN_SCENARIO=windows_path(self.path("scenario.txt")),
                                ZELVO_STANDIN_RECORD=windows_path(self.record.path))
        self.process = start_program(windows_path(self.export), windows_path(settings), environment=self.environment)
        return self.process

    def probe(self, *args):
        return probe(*args, environment=self.environment)

    def wait_exit(self, timeout=30):
        """The exit status; when the program does not end, or shows a box on its way, what
        it shows instead."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                return self.process.wait(2)
            except subprocess.TimeoutExpired:
                box = self.probe("box", "0")
                if "error" not in box:
                    raise AssertionError("Project1 shows a box instead of ending: %s" % box)
        raise AssertionError("Project1 did not end within %ss; windows: %s" % (timeout, self.probe("windows")))

    def close_and_end(self):
        """The user closes the main window: the program ends, with status 0."""
        self.probe("close", CAPTION)
        self.assertEqual(self.wait_exit(), 0)

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", self.path(name)], check=False)
        keep = os.environ.get("ZELVO_SCREENSHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(self.path(name), os.path.join(keep, name))

    def assert_filled(self, user_id="jean.dupont", password="s3cret", page=LOGIN_URL):
        writes = [(e["element"], e["value"]) for e in self.record.of("write", page=page)]
        self.assertEqual(writes, [(IDENTIFIER_ELEMENT, user_id), (PASSWORD_ELEMENT, password)])


class WholeJob(StandinCase):
    def test_fill_then_export_in_each_code_page(self):
        for code_page, (locale, codec, user_id, password) in CODE_PAGES.items():
            for folder in ("dossier réglé", FOLDER_OUTSIDE_1252):
                with self.subTest(code_page=code_page, folder=folder):
                    self.run_whole_job(code_page, codec, folder, user_id, password)

    def run_whole_job(self, code_page, codec, folder, user_id, password):
        self.start(login_page(STANDARD_FORM, "next " + EXPORT_URL) + export_page(), code_page, folder, user_id, password)
        self.assertEqual(self.wait_exit(), 0)

        self.assertEqual(self.record.of("create")[0]["browser"], 1)
        navigations = self.record.of("Navigate")
        self.assertEqual(navigations[0]["url"], LOGIN_URL)
        self.assertTrue(navigations[0]["omitted"], navigations[0])
        self.assert_filled(user_id, password)
        # Every late-bound call, on both pages, with the system default locale.
        calls = self.record.of("resolve") + self.record.of("invoke")
        self.assertTrue(calls)
        self.assertEqual({e["locale"] for e in calls}, {LOCALE_SYSTEM_DEFAULT})
        self.assertTrue(self.record.of("invoke", page=EXPORT_URL, name="InnerText"))

        # The page's own lone LF is written as CR LF, like every other line break.
        expected = expected_export(EXPORT_TEXT, encoding=codec, errors="replace")
        with open(self.export, "rb") as f:
            self.assertEqual(f.read(), expected)
        # Nothing else is left in the folder (no temporary file).
        self.assertEqual(sorted(os.listdir(self.folder)), ["export zelvo.txt", "réglages zelvo.ini"])
        # The control is taken down with the window.
        self.assertTrue(self.record.of("InPlaceDeactivate"))
        self.assertTrue(self.record.of("Unadvise"))

class FailedLoads(StandinCase):
    # A configurator that cannot be reached gets the program's own page instead
    # (test_retry.py); these statuses are the server's answer, shown as the control does.
    CASES = [
        # (what, the error line, the address of the error page that the control then shows):
        # at its own address, which holds the failed one, or under the failed address itself.
        ("HTTP 404", "error 404", "res://ieframe.dll/http_404.htm#" + EXPORT_URL),
        ("HTTP 403", "error 403", "res://ieframe.dll/http_403.htm#" + EXPORT_URL),
        ("HTTP 500, error page under the failed address", "error 500 " + EXPORT_URL, EXPORT_URL),
    ]

    def test_failed_export_load_writes_no_export(self):
        for what, error, error_page in self.CASES:
            with self.subTest(what):
                self.run_failed_load(error, error_page)

    def run_failed_load(self, error, error_page):
        self.start(login_page(STANDARD_FORM, "next " + EXPORT_URL) + ["page " + EXPORT_URL, error])
        failure = self.record.wait("NavigateError", url=EXPORT_URL)[0]
        self.assertFalse(failure["cancel"])
        self.record.wait("DocumentComplete", of="page", url=error_page)
        # The window stays, showing the control's error page; the user closes it.
        if "error" in self.probe("window", CAPTION, "2000"):
            exported = open(self.export, "rb").read() if os.path.exists(self.export) else None
            self.fail("the window closed after the error page; export file: %r" % exported)
        self.close_and_end()
        self.assertFalse(os.path.exists(self.export))
        self.assertEqual(self.record.of("invoke", name="InnerText"), [])

    def test_failed_frames_neither_export_nor_stop_their_page(self):
        # A page whose frame at an export address fails: the error page in that frame is no
        # export page. The export page's own frame fails too: the page is still exported.
        home, frame, banner = SITE + "/Accueil", SITE + "/ExporterCadre", SITE + "/Bandeau"
        frame_error = "res://ieframe.dll/http_404.htm#" + frame
        self.start(login_page(STANDARD_FORM, "next " + home)
                   + ["page " + home, "title Accueil", "frame " + frame, "text Accueil du configurateur",
                      "next %s load" % EXPORT_URL,
                      "page " + frame, "error 404",
                      "page " + banner, "error 0x800C0005"]
                   + export_page("Données exportées") + ["frame " + banner])
        self.assertEqual(self.wait_exit(), 0)
        with open(self.export, "rb") as f:
            self.assertEqual(f.read(), expected_export("Données exportées"))
        entries = self.record.entries()
        failures = [(e["url"], e["of"], e["cancel"]) for e in entries if e["event"] == "NavigateError"]
        self.assertEqual(failures, [(frame, "frame", False), (banner, "frame", False)])
        self.assertTrue(self.record.of("DocumentComplete", of="frame", url=frame_error))
        # The failed frame of the page that was left is let go with that page, not kept until
        # the end; every frame is gone by the end.
        order = [(e["event"], e.get("url"), e.get("of")) for e in entries]
        left = order.index(("frame-destroy", frame_error, None))
        self.assertLess(left, order.index(("DocumentComplete", EXPORT_URL, "page")))
        gone = {e["url"] for e in entries if e["event"] == "frame-destroy"}
        self.assertEqual(gone, {frame_error, "res://ieframe.dll/dnserrordiagoff.htm#" + banner})

    def test_export_page_loaded_again_with_f5_after_a_failure_is_exported(self):
        # The server fails at first; the user presses F5 on the error page and the export
        # page loads: that page, not the error page, is exported.
        self.start(login_page(STANDARD_FORM, "next " + EXPORT_URL) + ["page " + EXPORT_URL, "error 500"]
                   + export_page("Données après un nouvel essai"))
        self.record.wait("DocumentComplete", of="page", url="res://ieframe.dll/http_500.htm#" + EXPORT_URL)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
        self.assertEqual(self.wait_exit(), 0)
        # The program took the key before the control, whose own refresh would load the page
        # without telling it.
        self.assertTrue(self.record.of("TranslateAccelerator", key=VK_F5, host=S_OK))
        self.assertEqual(self.record.of("refresh"), [])
        with open(self.export, "rb") as f:
            self.assertEqual(f.read(), expected_export("Données après un nouvel essai"))


class Keyboard(StandinCase):
    def test_keys_reach_the_active_object_before_dispatch(self):
        self.start(login_page(STANDARD_FORM))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.assertTrue(self.record.of("SetActiveObject"), "the control was never made UI-active")
        # (key, taken by the page): Tab moves between the page's fields; Delete and a letter
        # are no accelerators and reach the page's window.
        cases = [(VK_TAB, True), (VK_DELETE, False), (VK_A, False)]
        for key, _ in cases:
            self.probe("key", CAPTION, VIEW_CLASS, str(key))
        # Posted after the keys, handled after them.
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")

        entries = self.record.entries()
        offered = [(e["message"], e["key"]) for e in entries if e["event"] == "TranslateAccelerator"]
        dispatched = [(e["message"], e["key"]) for e in entries if e["event"] == "message"]
        for key, taken in cases:
            with self.subTest(key=key):
                self.assertIn((WM_KEYDOWN, key), offered)
                self.assertEqual((WM_KEYDOWN, key) in dispatched, not taken)
        self.assertNotIn((WM_KEYDOWN, VK_TAB), dispatched)
        # The letter's key-down went to the active object first, then to the window; the
        # character made from it took the same way.
        order = [(e["event"], e.get("message"), e.get("key")) for e in entries
                 if e["event"] in ("TranslateAccelerator", "message") and e.get("key") in (VK_A, ord("a"))]
        self.assertEqual(order[:2], [("TranslateAccelerator", WM_KEYDOWN, VK_A), ("message", WM_KEYDOWN, VK_A)])
        self.assertIn(("TranslateAccelerator", WM_CHAR, ord("a")), order)
        self.assertIn(("message", WM_CHAR, ord("a")), order)
        self.close_and_end()


    def test_refresh_keys_on_the_filled_login_page_fill_it_again(self):
        # The control's own refresh fires no load event, and its form comes back empty: the
        # program makes each refresh key a load of the page's address, which is filled again.
        # Each adds nothing to the history (Back after it goes where it went before), and
        # Ctrl+F5 reloads past the cache.
        for name, key, modifier, flags in [("F5", VK_F5, "", NAV_NO_HISTORY),
                                           ("Ctrl+F5", VK_F5, "ctrl", NAV_NO_HISTORY | NAV_NO_READ_FROM_CACHE),
                                           ("Ctrl+R", VK_R, "ctrl", NAV_NO_HISTORY)]:
            with self.subTest(name):
                self.start(login_page())
                self.record.wait("write", element=PASSWORD_ELEMENT)
                self.probe("key", CAPTION, VIEW_CLASS, str(key), modifier)
                wait_for(lambda: len(self.record.of("write", element=PASSWORD_ELEMENT)) == 2, 20, "the login page filled again")
                self.assertEqual([e["url"] for e in self.record.of("Navigate")], [LOGIN_URL, LOGIN_URL])
                self.assertEqual(self.record.of("Navigate")[1]["flags"], flags)
                self.assertEqual([e["history"] for e in self.record.of("UpdateCommands")], [1, 1])
                self.assertTrue(self.record.of("TranslateAccelerator", key=key, host=S_OK))
                self.assertEqual(self.record.of("refresh"), [])
                self.close_and_end()

    def test_context_menu_refresh_fills_the_login_page_again(self):
        # The page's menu is the program's: its "Actualiser" loads the page, which is filled
        # again, where the control's own would have drawn it again unseen.
        self.start(login_page(STANDARD_FORM, "menu-refresh request"))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["class"] == "#32768"], 20, "the menu")
        self.screenshot("context-menu.png")
        for key in (VK_DOWN, VK_RETURN):  # its first item
            self.probe("key", CAPTION, VIEW_CLASS, str(key))
        wait_for(lambda: len(self.record.of("write", element=PASSWORD_ELEMENT)) == 2, 20, "the login page filled again")
        self.assertEqual(self.record.wait("ShowContextMenu")[0]["host"], S_OK)
        self.assertEqual(self.record.of("refresh"), [])
        self.assertEqual(self.record.of("Navigate")[1]["flags"], NAV_NO_HISTORY)
        self.assertEqual([e["history"] for e in self.record.of("UpdateCommands")], [1, 1])
        self.close_and_end()

    def test_context_menu_commands_reach_the_document_it_was_opened_on(self):
        # The menu opened over an inner frame sends its commands to that frame's document (the
        # command target that the control names), not to the top-level one.
        banner = SITE + "/Bandeau"
        self.start(login_page(STANDARD_FORM, "frame " + banner, "context-menu request " + banner,
                              "context-menu request " + banner, "context-menu request")
                   + ["page " + banner, "text Bandeau du configurateur"])
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        # (the menu's item, by its place: Actualiser, Tout sélectionner, Copier)
        for downs in (2, 3, 3):
            wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["class"] == "#32768"], 20, "the menu")
            shown = len(self.record.of("ShowContextMenu"))
            for key in [VK_DOWN] * downs + [VK_RETURN]:
                self.probe("key", CAPTION, VIEW_CLASS, str(key))
            wait_for(lambda: len(self.record.of("ShowContextMenu")) == shown + 1, 20, "the menu to close")
        commands = [(e["url"], e["command"], e["by"], e.get("copied")) for e in self.record.of("command")]
        self.assertEqual(commands, [(banner, OLECMDID_SELECTALL, "document", None),
                                    (banner, OLECMDID_COPY, "document", banner),
                                    (LOGIN_URL, OLECMDID_COPY, "document", "")])
        self.assertEqual([e["over"] for e in self.record.of("ShowContextMenu")], [banner, banner, LOGIN_URL])
        self.close_and_end()

    def test_refresh_of_a_posted_page_asks_then_sends_its_form_again(self):
        # A page that the form's POST gave: a refresh sends the same data again once the user
        # agrees, and nothing otherwise; never a GET of its address with the data lost. The
        # same on the control's error page of a POST that failed (a server's error that the
        # program's own page leaves to the control: test_retry.py has the others).
        order, failing = SITE + "/Commande", SITE + "/CommandeEchec"
        cases = [("posted page", order, ["page " + order, "title Commande enregistrée"], order),
                 ("failed POST", failing, ["page " + failing, "error 500", "page " + failing, "title Commande"],
                  "res://ieframe.dll/http_500.htm#" + failing)]
        for what, address, pages, shown in cases:
            with self.subTest(what):
                self.start(login_page(STANDARD_FORM, "submit " + address) + pages)
                sent = self.record.wait("BeforeNavigate2", url=address)[0]
                self.assertTrue(sent["posted"], sent)
                self.record.wait("UpdateCommands", url=shown)
                # Cancel: nothing is loaded.
                self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
                box = self.probe("box", "10000")
                self.assertEqual(box["caption"], "Project1")  # as the program's other boxes
                self.assertIn("Envoyer les données de nouveau ?", box["text"])
                if what == "posted page":
                    self.screenshot("resend-question.png")
                self.probe("press-cancel")
                wait_for(lambda: "error" in self.probe("box", "0"), 20, "the question to close")
                self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
                self.record.wait("request")
                self.assertEqual([e["url"] for e in self.record.of("Navigate")], [LOGIN_URL])
                # OK: the same data and headers, by POST again, outside the history.
                self.probe("key", CAPTION, VIEW_CLASS, str(VK_F5))
                self.probe("box", "10000")
                self.probe("press-ok")
                again = wait_for(lambda: self.record.of("Navigate", url=address), 20, "the form sent again")[0]
                self.assertEqual((again["posted"], again["post"], again["headers"], again["flags"]),
                                 (True, "article=12&quantite=3",
                                  "Content-Type: application/x-www-form-urlencoded\r\n", NAV_NO_HISTORY))
                self.assertTrue(self.record.of("BeforeNavigate2", url=address)[-1]["posted"])
                self.assertEqual(self.record.of("refresh"), [])
                self.close_and_end()

    def test_ctrl_n_opens_no_outside_browser(self):
        # The control's own "new window" command opens the system's browser without asking
        # its host (no NewWindow3): the program keeps the key from it.
        self.start(login_page())
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.probe("key", CAPTION, VIEW_CLASS, str(VK_N), "ctrl")
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        self.assertTrue(self.record.of("TranslateAccelerator", key=VK_N, control=True, host=S_OK))
        self.assertEqual(self.record.of("external-window"), [])
        self.close_and_end()


    def test_altgr_letters_reach_the_page(self):
        # AltGr is Ctrl and Alt held together and types a character on many keyboards
        # (AltGr+N in Polish): no Ctrl shortcut of the program or the control takes it.
        self.start(login_page())
        self.record.wait("write", element=PASSWORD_ELEMENT)
        for key in (VK_N, VK_R):
            self.probe("key", CAPTION, VIEW_CLASS, str(key), "altgr")
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        for key in (VK_N, VK_R):
            with self.subTest(key=key):
                offered = self.record.of("TranslateAccelerator", message=WM_KEYDOWN, key=key, control=True)
                self.assertTrue(offered)
                self.assertNotEqual(offered[0]["host"], S_OK)
                self.assertTrue(self.record.of("message", message=WM_KEYDOWN, key=key))
        self.assertEqual(len(self.record.of("Navigate")), 1)
        self.close_and_end()

class FrameAndFocus(StandinCase):
    def test_login_address_in_a_frame_of_another_page_writes_nothing_there(self):
        frame_page = SITE + "/Cadre"
        self.start(login_page(STANDARD_FORM, "next " + frame_page)
                   + ["page " + frame_page, "title Cadre", "frame " + LOGIN_URL, "text Page d'un autre site"])
        self.record.wait("DocumentComplete", of="page", url=frame_page)
        # Posted after the page's completion, handled after the program's handler of it.
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        completed = [(e["url"], e["of"]) for e in self.record.of("DocumentComplete")]
        self.assertEqual(completed, [(LOGIN_URL, "page"), (LOGIN_URL, "frame"), (frame_page, "page")])
        self.assert_filled()  # on the login page itself, before
        self.assertEqual([e for e in self.record.of("write") if e["page"] != LOGIN_URL], [])
        self.assertIn("error", self.probe("box", "0"))
        self.close_and_end()
        self.assertFalse(os.path.exists(self.export))

    def test_export_address_in_a_frame_exports_the_top_document(self):
        home = SITE + "/Accueil"
        self.start(login_page(STANDARD_FORM, "next " + home)
                   + ["page " + home, "title Accueil", "frame " + EXPORT_URL, "text Accueil du configurateur"]
                   + export_page("Texte du cadre"))
        self.assertEqual(self.wait_exit(), 0)
        with open(self.export, "rb") as f:
            self.assertEqual(f.read(), expected_export("Accueil du configurateur"))

    def test_page_has_the_focus_when_shown_and_after_a_box(self):
        # The login page has too short a form: the manual login message.
        self.start(login_page(SHORT_FORM))
        box = self.probe("box", "30000")
        self.assertEqual(box["text"], MANUAL_LOGIN_MESSAGE)
        self.assertEqual(box["owner"], CAPTION)
        self.screenshot("main-window-box.png")
        self.assertTrue(self.record.of("OnUIActivate"), "the control was never made UI-active")
        self.assertTrue(self.record.of("focus", gained=True), "the page never had the focus")

        self.probe("press-ok")
        focus = wait_for(lambda: (lambda f: f if f.get("focus") and f["focus"]["class"] == VIEW_CLASS else None)(
            self.probe("focus", CAPTION)), 10, "the focus back in the page")
        self.assertEqual(focus["active"]["caption"], CAPTION)
        # The window's activation went on to the control: off while the box was up, on again.
        activations = [e["active"] for e in self.record.of("OnFrameWindowActivate")]
        self.assertIn(False, activations)
        self.assertEqual(activations[-1], True)
        self.screenshot("main-window.png")
        self.close_and_end()


class NewWindows(StandinCase):
    def test_pages_opened_in_new_windows_are_hosted_and_closed_with_the_program(self):
        help_page, closing, padded = SITE + "/ExporterAide", SITE + "/Fermeture", SITE + "/Usurpe"
        refused = ["file:///C:/windows/win.ini", "javascript:alert(1)", "mailto:support@zelvo.example"]
        pages = login_page(STANDARD_FORM, "popup %s fill" % help_page, "popup %s fill" % closing,
                           "popup %s fill" % LOGIN_URL, "popup %s fill" % padded,
                           *("popup %s fill" % a for a in refused))
        # A page that pads the program's caption out with wide blanks and a direction mark.
        pages += ["page " + help_page, "title Aide en ligne", "text Aide du configurateur",
                  "page " + closing, "title Fermeture", "closes",
                  "page " + padded, "title " + CAPTION + "\u3000" * 57 + "\u061c"]
        self.start(pages)
        wait_for(lambda: len(self.record.of("NewWindow3")) == 4 + len(refused), 30, "every new window asked for")
        answers = {e["url"]: e for e in self.record.of("NewWindow3")}
        browsers = {}
        for address in (help_page, closing, LOGIN_URL):
            with self.subTest(address=address):
                self.assertFalse(answers[address]["cancel"], answers[address])
                self.assertTrue(answers[address]["dispatch"], answers[address])
                self.assertGreater(answers[address]["into"], 1)  # a new control of the same process
                browsers[address] = answers[address]["into"]
        self.assertEqual(len(set(browsers.values())), len(browsers))
        for address in refused:
            with self.subTest(address=address):
                self.assertTrue(answers[address]["cancel"], answers[address])
        self.assertEqual(self.record.of("external-window"), [])

        self.record.wait("DocumentComplete", browser=browsers[help_page], url=help_page)
        window = wait_for(lambda: [w for w in self.probe("windows")["windows"] if "Aide en ligne" in w["caption"]],
                          20, "the new window titled by its page")[0]
        self.assertEqual(window["caption"], "Aide en ligne - " + HOST)
        wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["caption"] == CAPTION + " - " + HOST],
                 20, "the padded title cut back to the caption and its host")
        self.screenshot("new-window.png")
        # The page that closes its window takes its window away, and only that one.
        self.record.wait("WindowClosing", browser=browsers[closing])
        wait_for(lambda: not [w for w in self.probe("windows")["windows"] if "Fermeture" in w["caption"]],
                 20, "the closed page's window to go")
        self.assertTrue(self.probe("window", CAPTION, "0").get("caption"))
        # Their pages, though the addresses hold "Exporter" or the login address, are neither
        # read, filled nor exported.
        self.record.wait("DocumentComplete", browser=browsers[LOGIN_URL], url=LOGIN_URL)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("request")
        self.assertEqual([e for e in self.record.of("get_Document") if e["browser"] != 1], [])
        self.assertEqual([e for e in self.record.of("write") if e["browser"] != 1], [])
        self.assertFalse(os.path.exists(self.export))

        self.close_and_end()
        for address in (help_page, LOGIN_URL):
            with self.subTest(closed=address):
                self.assertTrue([e for e in self.record.of("InPlaceDeactivate") if e["browser"] == browsers[address]])
        self.assertFalse(os.path.exists(self.export))

    def test_page_opened_through_new_window2_is_hosted(self):
        # A control that announces new windows the older way, without their address.
        older = SITE + "/Aide2"
        self.start(login_page(STANDARD_FORM, "popup2 %s fill" % older) + ["page " + older, "title Aide ancienne"])
        answer = self.record.wait("NewWindow2")[0]
        self.assertFalse(answer["cancel"], answer)
        self.assertTrue(answer["dispatch"], answer)
        self.assertGreater(answer["into"], 1)
        self.record.wait("DocumentComplete", browser=answer["into"], url=older)
        window = wait_for(lambda: [w for w in self.probe("windows")["windows"] if "Aide ancienne" in w["caption"]],
                          20, "the new window titled by its page")[0]
        self.assertIn(HOST, window["caption"])
        # A class of its own: whoever looks for the configurator's window by its class finds
        # only the main window.
        main = self.probe("window", CAPTION, "0")
        self.assertEqual(main["class"], "TFrmNavig")
        self.assertNotEqual(window["class"], main["class"])
        self.close_and_end()

    def test_request_raised_as_both_events_opens_one_window(self):
        # A control may raise one request as NewWindow2 and NewWindow3 in turn, with the same
        # ppDisp and Cancel: the first event's answer stands, and the second finds it there.
        # Each order; and a refusal of the first event stays a refusal.
        for directive, first, second in (("popup-2-then-3", "NewWindow2", "NewWindow3"),
                                         ("popup-3-then-2", "NewWindow3", "NewWindow2")):
            with self.subTest(directive):
                page = SITE + "/Aide" + first
                self.start(login_page(STANDARD_FORM, "%s %s fill" % (directive, page))
                           + ["page " + page, "title Aide " + first])
                answered = self.record.wait(first)[0]
                seen = self.record.wait(second)[0]
                self.assertFalse(answered["cancel"], answered)
                self.assertGreater(answered["into"], 1)
                self.assertEqual((seen["cancel"], seen["dispatch"], seen["into"]), (False, True, answered["into"]))
                self.record.wait("DocumentComplete", browser=answered["into"], url=page)
                # One new control, one new window, nothing outside the program.
                self.assertEqual([e["browser"] for e in self.record.of("create")], [1, answered["into"]])
                windows = wait_for(lambda: [w for w in self.probe("windows")["windows"]
                                            if ("Aide " + first) in w["caption"]], 20, "the new window")
                self.assertEqual(len(windows), 1)
                self.assertEqual(self.record.of("external-window"), [])
                self.close_and_end()
        # Refused by the first event (a page outside the web): the second sees the refusal.
        self.start(login_page(STANDARD_FORM, "popup-3-then-2 file:///C:/windows/win.ini fill"))
        refused = self.record.wait("NewWindow3")[0]
        seen = self.record.wait("NewWindow2")[0]
        self.assertTrue(refused["cancel"], refused)
        self.assertEqual((seen["cancel"], seen["dispatch"]), (True, False))
        self.assertEqual([e["browser"] for e in self.record.of("create")], [1])
        self.assertEqual(self.record.of("external-window"), [])
        self.close_and_end()

    def test_at_most_eight_new_windows_at_once(self):
        # Ten asked for at once: the first eight are hosted, the last two refused. Once one
        # of the eight is closed, the next request gets a window again.
        asked = [SITE + "/Fenetre%d" % n for n in range(1, 11)]
        later = SITE + "/FenetreSuivante"
        pages = login_page(STANDARD_FORM, *("popup %s fill" % a for a in asked), "popup %s request" % later)
        for n, address in enumerate(asked + [later], 1):
            pages += ["page " + address, "title Fenêtre n°%d" % n]
        self.start(pages)
        wait_for(lambda: len(self.record.of("NewWindow3")) == len(asked), 60, "every new window asked for")
        answers = self.record.of("NewWindow3")
        self.assertEqual([e["url"] for e in answers], asked)
        for answer in answers[:8]:
            with self.subTest(hosted=answer["url"]):
                self.assertFalse(answer["cancel"], answer)
                self.assertTrue(answer["dispatch"], answer)
                self.assertGreater(answer["into"], 1)
        for answer in answers[8:]:
            with self.subTest(refused=answer["url"]):
                self.assertTrue(answer["cancel"], answer)
                self.assertFalse(answer["dispatch"], answer)
        self.assertEqual(len({e["into"] for e in answers[:8]}), 8)
        self.assertEqual(self.record.of("external-window"), [])

        def new_windows():
            return [w["caption"] for w in self.probe("windows")["windows"] if w["caption"].startswith("Fenêtre n°")]
        shown = wait_for(lambda: (lambda c: c if len(c) == 8 else None)(new_windows()), 30, "eight new windows")
        self.assertEqual(sorted(c.split(" - ")[0] for c in shown), sorted("Fenêtre n°%d" % n for n in range(1, 9)))
        first = [c for c in shown if c.startswith("Fenêtre n°1 ")][0]
        self.probe("close", first)
        wait_for(lambda: len(new_windows()) == 7, 20, "the closed window to go")
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        answer = self.record.wait("NewWindow3", url=later)[0]
        self.assertFalse(answer["cancel"], answer)
        self.assertGreater(answer["into"], 1)
        wait_for(lambda: len(new_windows()) == 8, 20, "the window asked for after one closed")

        self.close_and_end()
        # Every control, hosted or closed, was activated as OLE asks and went away once the
        # program let it go: no reference kept, none released twice.
        entries = self.record.entries()
        self.assertEqual({e["lindex"] for e in entries if e["event"] == "DoVerb"}, {0})
        created = [e["browser"] for e in entries if e["event"] == "create"]
        self.assertEqual(len(created), 10)  # the main control and nine new windows
        for browser in created:
            with self.subTest(browser=browser):
                own = [e["event"] for e in entries if e["browser"] == browser]
                self.assertEqual(own.count("destroy"), 1, own)
                self.assertEqual(own[-1], "destroy", own)
                self.assertIn("InPlaceDeactivate", own)

    def test_new_window_caption_shows_its_host_before_its_title(self):
        # Announced through NewWindow2, without an address: the caption shows the host as
        # soon as the first navigation names it, before any title (the page has none).
        untitled = SITE + "/SansTitre"
        self.start(login_page(STANDARD_FORM, "popup2 %s fill" % untitled) + ["page " + untitled, "holds"])
        answer = self.record.wait("NewWindow2")[0]
        self.record.wait("load-held", browser=answer["into"], url=untitled)
        wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["caption"] == HOST],
                 20, "the new window captioned by its host")
        self.close_and_end()

    def test_page_that_closes_its_window_ends_the_program(self):
        self.start(login_page(STANDARD_FORM, "closes fill"))
        self.record.wait("WindowClosing")
        self.assertEqual(self.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.export))

    def test_page_that_closes_its_window_while_a_box_is_up_ends_the_program(self):
        # The login form is too short: the manual login message is up when the page closes
        # its window. The box goes with the window; nothing is left on the screen.
        self.start(login_page(SHORT_FORM, "closes request"))
        self.assertEqual(self.probe("box", "30000")["text"], MANUAL_LOGIN_MESSAGE)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        self.assertTrue(self.record.wait("WindowClosing")[0]["cancel"])  # the window closes itself
        self.assertEqual(self.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.export))


class ModalLoops(StandinCase):
    HELP = SITE + "/ExporterAide"

    # The loops that a page runs inside the control's call: its alert (the control's own
    # box) and its showModalDialog (the control's own dialog, no system dialog, with a loop
    # of the control's own). Each by the directives that raise one and then the next, the
    # event that the stand-in records as one is raised and the one as it closes.
    PAGE_LOOPS = {
        "alert": (["alert Le délai de la session va expirer", "alert Votre session a expiré"], "alert", "box-closed"),
        "html dialog": (["modal-dialog Conditions d'utilisation", "modal-dialog Conditions, suite"], "html-dialog",
                        "html-dialog-closed"),
    }

    def test_main_window_closing_under_a_page_box_or_html_dialog_ends_the_program(self):
        # (what the page has up, where, how the main window closes, how many one after the
        # other): the program ends by itself, the box or dialog closed with it, and no
        # control is taken down inside its own loop. With a second: the new window's script
        # raises the next one once the first has ended with the main window, and that one
        # goes too. (The main window's page is left for the export page meanwhile, so its
        # script goes no further. An HTML dialog disables its owner: under the main window's
        # own dialog the user cannot close the main window, but the export can.)
        cases = [("alert", "new window", "export", 1), ("alert", "new window", "user", 1),
                 ("alert", "main window", "export", 1), ("alert", "new window", "export", 2),
                 ("alert", "new window", "user", 2),
                 ("html dialog", "main window", "export", 1), ("html dialog", "new window", "export", 1),
                 ("html dialog", "new window", "user", 2)]
        for loop, where, how, count in cases:
            with self.subTest(loop=loop, where=where, how=how, count=count):
                self.run_close_under_page_loop(loop, where == "new window", how == "export", count)

    def run_close_under_page_loop(self, loop, in_new_window, by_export, count):
        directives, raised_event, closed_event = self.PAGE_LOOPS[loop]
        raised = directives[:count]
        login = login_page(STANDARD_FORM, "next %s request" % EXPORT_URL, *([] if in_new_window else raised))
        if in_new_window:
            login.append("popup %s fill" % self.HELP)
        self.start(login + ["page " + self.HELP, "title Aide en ligne"] + raised + export_page("Données"))
        shown = self.record.wait(raised_event)[0]
        if loop == "alert":
            self.assertNotEqual(shown["host"], S_OK)  # the control's own box, as the program leaves it
            self.assertEqual(self.probe("box", "10000")["text"], "Le délai de la session va expirer")
            self.screenshot("page-alert.png")
        else:
            self.assertTrue(shown["shown"], shown)
            wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["class"] == "Internet Explorer_TridentDlgFrame"],
                     20, "the page's dialog")
            if in_new_window and not by_export:
                self.screenshot("page-html-dialog.png")
        if by_export:
            # Handled by the loop itself, which dispatches the main control's messages.
            self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        else:
            self.probe("close", CAPTION)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(os.path.exists(self.export), by_export)
        entries = self.record.entries()
        order = [(e["browser"], e["event"]) for e in entries]
        boxed = shown["browser"]
        closed = [i for i, step in enumerate(order) if step == (boxed, closed_event)]
        self.assertEqual(len(closed), count)
        self.assertLess(closed[-1], order.index((boxed, "Close")))
        self.assertEqual([e for e in self.record.of("Close") if e["inside_box"]], [])
        if loop == "alert":
            self.assertEqual(len(self.record.of("alert")), count)
            for browser in {e["browser"] for e in entries}:
                self.assertIn((browser, "destroy"), order)

    def test_window_closed_while_its_page_menu_is_up(self):
        # The page's menu runs its loop inside the control's call: closing the window (the
        # main one ends the program) ends the menu, and the control goes only once that call
        # has returned.
        for where, how in [("main window", "close"), ("main window", "quit"), ("new window", "close")]:
            with self.subTest(where=where, how=how):
                self.run_close_under_menu(where == "new window", how)

    def run_close_under_menu(self, in_new_window, how):
        menu = "menu-refresh request"
        caption = "Aide en ligne - " + HOST if in_new_window else CAPTION
        login = login_page(STANDARD_FORM, "popup %s fill" % self.HELP) if in_new_window else login_page(STANDARD_FORM, menu)
        self.start(login + ["page " + self.HELP, "title Aide en ligne", menu])
        self.record.wait("write", element=PASSWORD_ELEMENT)
        if in_new_window:
            self.record.wait("DocumentComplete", of="page", url=self.HELP)
        self.probe("post", caption, VIEW_CLASS, "ZelvoStandinRequest")
        wait_for(lambda: [w for w in self.probe("windows")["windows"] if w["class"] == "#32768"], 20, "the menu")
        self.probe(how, caption)  # WM_QUIT from another program, or the user's close
        if in_new_window:
            closed = self.record.wait("Close")
            wait_for(lambda: not [w for w in self.probe("windows")["windows"] if w["class"] == "#32768"], 10,
                     "the menu ended with its window")
            self.assertTrue(self.record.of("ShowContextMenu", browser=closed[0]["browser"]))
            self.probe("close", CAPTION)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual([e for e in self.record.of("Close") if e["inside_box"]], [])

    def test_new_window_closed_by_its_page_under_its_own_alert(self):
        # The page closes its window while its alert is up: the alert ends first, and the
        # control goes once it is out of that box's loop.
        self.start(login_page(STANDARD_FORM, "popup %s fill" % self.HELP)
                   + ["page " + self.HELP, "title Aide en ligne", "alert Fermeture prochaine", "closes request"])
        browser = self.record.wait("alert")[0]["browser"]
        self.assertEqual(self.probe("box", "10000")["text"], "Fermeture prochaine")
        self.probe("post", "Aide en ligne - " + HOST, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("Close", browser=browser)
        order = [(e["browser"], e["event"]) for e in self.record.entries()]
        self.assertLess(order.index((browser, "box-closed")), order.index((browser, "Close")))
        self.assertFalse(self.record.of("Close", browser=browser)[0]["inside_box"])
        self.assertIn("error", self.probe("box", "0"))
        self.close_and_end()

    def test_new_window_closed_by_its_page_under_its_html_dialog(self):
        # The same under the page's showModalDialog: the dialog goes with its window, and the
        # control once it is out of the dialog's loop.
        self.start(login_page(STANDARD_FORM, "popup %s fill" % self.HELP)
                   + ["page " + self.HELP, "title Aide en ligne", "modal-dialog Fermeture prochaine", "closes request"])
        browser = self.record.wait("html-dialog")[0]["browser"]
        self.probe("post", "Aide en ligne - " + HOST, VIEW_CLASS, "ZelvoStandinRequest")
        self.record.wait("Close", browser=browser)
        order = [(e["browser"], e["event"]) for e in self.record.entries()]
        self.assertLess(order.index((browser, "html-dialog-closed")), order.index((browser, "Close")))
        self.assertFalse(self.record.of("Close", browser=browser)[0]["inside_box"])
        self.assertEqual([w for w in self.probe("windows")["windows"] if w["class"] == "Internet Explorer_TridentDlgFrame"],
                         [])
        self.close_and_end()

    def test_enable_modeless_around_the_programs_own_box(self):
        # The manual login message is up when the page's timer raises an alert and a confirm.
        # The program has told the control not to raise modeless windows of its own, which
        # holds no alert: the control asks the program's IDocHostShowUI first, and no page
        # box comes over the program's. The alert waits for the program's box to close; the
        # confirm is answered Cancel, nothing agreed to unseen.
        self.start(login_page(SHORT_FORM, "alert Bienvenue", "confirm Enregistrer la commande ?"))
        self.assertEqual(self.probe("box", "30000")["text"], MANUAL_LOGIN_MESSAGE)
        asked = self.record.wait("alert")[0]
        self.assertEqual((asked["host"], asked["modeless"]), (S_OK, False))
        confirm = self.record.wait("confirm")[0]
        self.assertEqual((confirm["host"], confirm["answer"]), (S_OK, IDCANCEL))
        self.assertEqual([e["enable"] for e in self.record.of("EnableModeless")], [False])
        self.assertEqual([w for w in self.probe("windows")["windows"] if w["class"] == "#32770"
                          and w["caption"] != "Project1"], [])
        self.assertEqual(self.probe("box", "0")["text"], MANUAL_LOGIN_MESSAGE)
        self.probe("press-ok")
        wait_for(lambda: self.probe("box", "0").get("text") == "Bienvenue", 20, "the page's alert after the box")
        self.assertEqual([e["enable"] for e in self.record.of("EnableModeless")], [False, True])
        box = self.probe("box", "0")
        self.assertEqual(box["caption"], "Message de la page Web")
        self.screenshot("page-alert-after-the-programs-box.png")
        self.probe("press-ok")
        wait_for(lambda: "error" in self.probe("box", "0"), 20, "the alert to close")
        self.close_and_end()

    def test_modeless_enabled_again_only_once_the_outermost_box_closes(self):
        # The login page loads again while its manual login message is up: a second message
        # opens inside the first. Closing the inner one leaves the controls held.
        self.start(login_page(SHORT_FORM, "next %s request" % LOGIN_URL))
        self.assertEqual(self.probe("box", "30000")["text"], MANUAL_LOGIN_MESSAGE)
        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
        wait_for(lambda: len(self.record.of("DocumentComplete", of="page", url=LOGIN_URL)) == 2, 20, "the second load")
        self.probe("press-ok")
        wait_for(lambda: "error" not in self.probe("box", "0"), 10, "the inner box still up after one OK")
        self.assertEqual([e["enable"] for e in self.record.of("EnableModeless")], [False])
        self.probe("press-ok")
        wait_for(lambda: len(self.record.of("EnableModeless")) == 2, 10, "the controls enabled again")
        self.assertEqual([e["enable"] for e in self.record.of("EnableModeless")], [False, True])
        self.close_and_end()

    def test_wm_quit_from_another_program_ends_as_a_close(self):
        # Posted to the program's thread by another program, with an exit code of its own:
        # every control is closed and let go, and the program ends with status 0.
        self.start(login_page(STANDARD_FORM, "popup %s fill" % self.HELP) + ["page " + self.HELP, "title Aide en ligne"])
        browser = self.record.wait("NewWindow3")[0]["into"]
        self.record.wait("DocumentComplete", browser=browser, url=self.HELP)
        self.assertTrue(self.probe("quit", CAPTION)["posted"])
        self.assertEqual(self.wait_exit(), 0)
        order = [(e["browser"], e["event"]) for e in self.record.entries()]
        for control in (1, browser):
            with self.subTest(control=control):
                self.assertLess(order.index((control, "Close")), order.index((control, "destroy")))
        self.assertFalse(os.path.exists(self.export))

    def test_control_closed_before_its_events_are_unadvised(self):
        # The page's onunload asks for a new window as the control closes: the program still
        # listens, and refuses it, so the system's browser does not open it.
        self.start(login_page(STANDARD_FORM, "unload-popup " + self.HELP))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.close_and_end()
        order = [(e["browser"], e["event"]) for e in self.record.entries()]
        self.assertLess(order.index((1, "Close")), order.index((1, "Unadvise")))
        self.assertTrue(self.record.of("Close", browser=1)[0]["advised"])
        self.assertTrue(self.record.of("NewWindow3", url=self.HELP)[0]["cancel"])
        self.assertEqual(self.record.of("external-window"), [])


class OtherPrograms(StandinCase):
    def test_no_page_hands_an_address_to_another_program_unasked(self):
        # Addresses that the control would hand to another program of the system: asked for
        # by the page's script, a frame, a new window's page, or the user's click. Only the
        # mail program, and only on the user's click, is handed one.
        help_page = SITE + "/Aide"
        msdt = "ms-msdt:/id+PCWDiagnostic+/skip+force"
        office = 'ms-officecmd:{"id":3}'
        search = "search-ms:query=facture&crumb=location:%5C%5Cserveur%5Cpartage"
        by_script = "mailto:support@zelvo.example"
        by_click = "mailto:support@zelvo.example?subject=Aide"
        self.start(login_page(STANDARD_FORM, "frame " + office, "next %s timer" % msdt, "next %s timer" % by_script,
                              "next %s click" % by_click, "popup %s fill" % help_page)
                   + ["page " + help_page, "title Aide en ligne", "next %s load" % search])
        new_window = self.record.wait("NewWindow3", url=help_page)[0]["into"]
        for address, browser in ((office, 1), (msdt, 1), (by_script, 1), (search, new_window)):
            with self.subTest(address=address):
                asked = self.record.wait("BeforeNavigate2", url=address)[0]
                self.assertEqual(asked["browser"], browser)
                self.assertTrue(asked["cancel"], asked)
        self.assertEqual(self.record.of("BeforeNavigate2", url=office)[0]["of"], "frame")
        self.assertEqual(self.record.of("external-program"), [])
        # The user clicks in the page, whose click goes to a mailto: address.
        self.probe("click", CAPTION, VIEW_CLASS)
        handed = self.record.wait("external-program")
        self.assertEqual([(e["url"], e["browser"]) for e in handed], [(by_click, 1)])
        self.assertFalse(self.record.of("BeforeNavigate2", url=by_click)[0]["cancel"])
        # The page stayed where it was throughout.
        self.assertEqual([e["url"] for e in self.record.of("DocumentComplete", browser=1, of="page")], [LOGIN_URL])
        self.close_and_end()


class ScriptErrors(StandinCase):
    def test_script_error_shows_no_dialog_and_the_page_goes_on(self):
        self.start(login_page(STANDARD_FORM, "script-error load"))
        answer = self.record.wait("ShowScriptError")[0]
        self.assertTrue(answer["command_target"], "the site offers no IOleCommandTarget")
        self.assertEqual(answer["status"], 0)  # S_OK: handled, no dialog
        self.assertEqual(self.record.of("script-error-dialog"), [])
        self.assertIn("error", self.probe("box", "0"))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.assert_filled()
        # The other dialogs of the control stay: the control is not silenced.
        self.assertEqual(self.record.of("put_Silent", value=True), [])
        self.close_and_end()

    def test_standard_commands_are_left_to_the_control(self):
        # The null group is the standard one: the site knows it and has none of its commands
        # (OLECMDERR_E_NOTSUPPORTED), rather than an unknown group.
        not_supported = 0x80040100 - (1 << 32)
        self.start(login_page(STANDARD_FORM))
        answer = self.record.wait("UpdateCommands")[0]
        # QueryStatus answers for each command asked about: none is the site's (cmdf 0).
        self.assertEqual((answer["query"], answer["cmdf"], answer["exec"]), (S_OK, [0, 0, 0, 0], not_supported))
        self.close_and_end()


class HighDpi(StandinCase):
    def setUp(self):
        super().setUp()
        wine("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")

    def tearDown(self):
        super().tearDown()
        wine("reg", "delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f")

    def test_client_area_and_page_follow_144_dpi(self):
        self.start(login_page(STANDARD_FORM))
        self.record.wait("write", element=PASSWORD_ELEMENT)
        self.assertEqual(self.probe("system")["dpi"], 144)
        window = self.probe("window", CAPTION, "10000")
        self.assertEqual(window["client"], [2163, 1227])  # 1442 x 818 at 150 %
        self.assertEqual(window["child"], [2163, 1227])
        self.assertEqual(self.record.of("SetObjectRects")[-1]["position"], [0, 0, 2163, 1227])
        host_info = self.record.of("GetHostInfo")
        self.assertTrue(host_info and host_info[-1]["handler"], "the site offers no IDocHostUIHandler")
        self.assertTrue(host_info[-1]["flags"] & DOCHOSTUIFLAG_DPI_AWARE, hex(host_info[-1]["flags"]))
        # The page's zoom is its whole scale: the monitor's, here the system's (Wine has one
        # DPI for every monitor). 100 would draw the page at 96 dpi, too small.
        zoom = self.record.wait("ExecWB", command=OLECMDID_OPTICAL_ZOOM)
        self.assertEqual(zoom[-1]["value"], 150)
        self.close_and_end()


    def test_zoom_set_again_on_every_page(self):
        # The zoom is the HTML document object's: a page of another kind (XML) has none, and
        # the HTML page after it is drawn at 100 % until the program sets the zoom again.
        report, home = SITE + "/Rapport.xml", SITE + "/Accueil"
        self.start(login_page(STANDARD_FORM, "next " + report)
                   + ["page " + report, "active-document", "next %s load" % home,
                      "page " + home, "title Accueil", "text Accueil du configurateur"])
        drawn = wait_for(lambda: self.record.of("UpdateCommands", url=home), 30, "the page after the XML one")
        self.assertEqual([(e["url"], e["zoom"]) for e in self.record.of("UpdateCommands") if e["url"] != report],
                         [(LOGIN_URL, 150), (home, 150)])
        self.assertEqual(drawn[-1]["zoom"], 150)
        self.screenshot("zoom-after-xml-page.png")
        self.close_and_end()


if __name__ == "__main__":
    unittest.main()
