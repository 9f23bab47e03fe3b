"""The real Project1.exe under Wine, on the display that with-display.sh provides, against
the stand-in configurator. Wine has no HTML engine here: the window, the boxes, the
resources and the navigation request run; no page document ever loads."""

import os
import shutil
import subprocess
import tempfile
import unittest

from winharness import PROGRAM, end, make_prefix, probe, start_program, windows_path
from harness import CAPTION, Configurator, settings_file, wait_for  # on the path that winharness sets

PARAMETER_MESSAGE = "Verifiez vos paramétres !\n1. Fichier temp."
UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."

WS_MAXIMIZEBOX = 0x00010000
WS_MINIMIZEBOX = 0x00020000
WS_THICKFRAME = 0x00040000
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_EX_APPWINDOW = 0x00040000


def setUpModule():
    make_prefix()


class WindowsProgram(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-wine-")
        self.programs = []
        self.configurator = None

    def tearDown(self):
        for program in self.programs:
            end(program)
        if self.configurator:
            self.configurator.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def start(self, *args, environment=None):
        program = start_program(*args, environment=environment)
        self.programs.append(program)
        return program

    def start_with_settings(self, **settings):
        # Paths with blanks, as the host passes them: each arrives as one argument.
        self.configurator = Configurator(self.dir)
        os.mkdir(self.path("dossier avec blancs"))
        settings_file(self.path("dossier avec blancs/réglages zelvo.ini"), **settings)
        return self.start(windows_path(self.path("dossier avec blancs/export zelvo.txt")),
                          windows_path(self.path("dossier avec blancs/réglages zelvo.ini")))

    def test_wrong_argument_counts_show_the_parameter_message(self):
        # An empty argument is none: a host whose export path is empty gives just one.
        for args in ([], ["export.txt"], ["a", "b", "c"], ["", "settings.ini"]):
            with self.subTest(args=args):
                program = self.start(*args)
                box = probe("box", "30000")
                self.assertEqual(box["text"], PARAMETER_MESSAGE)
                self.assertEqual(box["caption"], "Project1")
                self.assertEqual(box["buttons"], ["OK"])
                self.assertFalse(box["icon"])
                self.assertIsNone(box["owner"])  # no window was created
                self.assertIn("error", probe("window", CAPTION, "0"))
                probe("press-ok")
                self.assertEqual(program.wait(30), 0)

    def test_fixed_texts_read_the_same_under_other_system_code_pages(self):
        # Wine takes the system's ANSI code page from the locale: UTF-8 and double-byte 932.
        self.configurator = Configurator(self.dir)
        for locale in ("hi_IN.UTF-8", "ja_JP.UTF-8"):
            with self.subTest(locale=locale):
                environment = dict(os.environ, LC_ALL=locale)
                program = self.start(environment=environment)
                self.assertEqual(probe("box", "30000")["text"], PARAMETER_MESSAGE)
                probe("press-ok")
                self.assertEqual(program.wait(30), 0)

                settings = self.path("zelvo-%s.ini" % locale)
                settings_file(settings, version="2")
                program = self.start(windows_path(self.path("export.txt")), windows_path(settings),
                                     environment=environment)
                self.assertEqual(probe("box", "30000")["text"], UPDATE_MESSAGE)
                probe("press-ok")
                self.assertEqual(program.wait(30), 0)
                self.assertFalse(os.path.exists(self.path("export.txt")))

    def test_refused_version_shows_the_update_message_and_ends(self):
        program = self.start_with_settings(version="2")
        box = probe("box", "30000")
        self.assertEqual(box["text"], UPDATE_MESSAGE)
        self.assertEqual(box["caption"], "Project1")
        self.assertEqual(box["owner"], CAPTION)
        probe("press-ok")
        self.assertEqual(program.wait(30), 0)
        self.assertFalse(os.path.exists(self.path("dossier avec blancs/export zelvo.txt")))

    def test_the_version_is_read_as_the_system_reads_the_file(self):
        # The system's reader takes a header up to its last ']', and a line without '=' as
        # a key that hides the later one of its name: "1" is in neither file.
        self.configurator = Configurator(self.dir)
        for content in (b"[General]]\r\nVersion=1\r\n", b"[General]\r\nVersion\r\nVersion=1\r\n"):
            with self.subTest(content=content):
                settings = self.path("zelvo.ini")
                with open(settings, "wb") as f:
                    f.write(content)
                program = self.start(windows_path(self.path("export.txt")), windows_path(settings))
                self.assertEqual(probe("box", "30000")["text"], UPDATE_MESSAGE)
                probe("press-ok")
                self.assertEqual(program.wait(30), 0)

    def test_window_opens_the_login_page_and_a_close_by_the_user_writes_nothing(self):
        program = self.start_with_settings()
        window = probe("window", CAPTION, "30000")
        wait_for(lambda: ("GET", "/Login") in self.configurator.paths(), 30, "the login page request")
        self.assertIn("error", probe("box", "0"))  # the version was accepted: no message

        self.assertEqual(window["client"], [1442, 818])
        self.assertEqual(window["child"], [1442, 818])  # the browser fills the client area
        left, top, right, bottom = window["rect"]
        screen_width, screen_height = window["screen"]
        self.assertLessEqual(abs((left + right) - screen_width), 1)
        self.assertLessEqual(abs((top + bottom) - screen_height), 1)
        style = window["style"]
        for flag in (WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_THICKFRAME):
            self.assertTrue(style & flag, hex(flag))
        self.assertFalse(style & WS_MAXIMIZEBOX)
        self.assertTrue(window["exstyle"] & WS_EX_APPWINDOW)

        # Neither the system menu's command nor anything else maximises it; the border does
        # resize it, and the browser follows.
        self.assertFalse(probe("maximize", CAPTION)["zoomed"])
        resized = probe("resize", CAPTION, "1000", "700")
        self.assertEqual(resized["child"], resized["client"])
        self.assertLess(resized["client"][0], 1000)

        subprocess.run(["import", "-window", "root", self.path("window.png")], check=False)
        probe("close", CAPTION)
        self.assertEqual(program.wait(30), 0)
        self.assertFalse(os.path.exists(self.path("dossier avec blancs/export zelvo.txt")))
        self.assertEqual(self.configurator.paths().count(("GET", "/Login")), 1)

    def test_browser_that_cannot_be_created_is_reported_and_no_window_shown(self):
        settings_file(self.path("zelvo.ini"))
        # Without the system's browser libraries the control cannot be made.
        without_browser = dict(os.environ, WINEDLLOVERRIDES="mscoree=;ieframe,shdocvw=d")
        program = self.start(windows_path(self.path("export.txt")), windows_path(self.path("zelvo.ini")),
                             environment=without_browser)
        box = probe("box", "30000")
        self.assertTrue(box["text"].startswith("Le navigateur intégré ne peut pas être créé : "), box["text"])
        self.assertTrue(box["icon"])  # the standard error box
        self.assertIsNone(box["owner"])
        self.assertIn("error", probe("window", CAPTION, "0"))
        probe("press-ok")
        self.assertEqual(program.wait(30), 0)

    def test_program_file(self):
        resources = probe("resources", windows_path(PROGRAM))
        self.assertEqual(resources["version"], {"file": "1.0.0.0", "product": "1.0.0.0"})
        manifest = resources["manifest"]
        self.assertIn('level="asInvoker"', manifest)
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', manifest)
        self.assertEqual(resources["icons"], [[16, 16, 32], [32, 32, 32], [48, 48, 32]])
        self.assertEqual(resources["icon_loads"], [True, True, True])

        # One file: it imports only the system's own libraries.
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", PROGRAM], capture_output=True, text=True,
                              check=True).stdout
        imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        system = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
                  "comctl32.dll", "wininet.dll", "msvcrt.dll"}
        self.assertTrue(imports, dump)
        self.assertLessEqual(imports, system)
        self.assertIn("(Windows GUI)", dump)


if __name__ == "__main__":
    unittest.main()
