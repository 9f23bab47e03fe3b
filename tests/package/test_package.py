"""The Debian package: lintian finds no error in it; installed as root it puts the program
in its own folder with its web process extension, a link to it in /usr/bin, its desktop
entry and icons; the installed program runs with its extension loaded, and removing the
package takes everything away again."""

import configparser
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
INSTALLED = "/usr/bin/Project1"
os.environ["ZELVO_PROGRAM"] = INSTALLED  # the harness starts the installed program
sys.path.insert(0, os.path.join(ROOT, "tests", "engine"))
from harness import CAPTION, EngineTest, main, settings_file, wait_dialog, wait_for, web_processes  # noqa: E402

PACKAGE = os.environ.get("ZELVO_PACKAGE", "")
NAME = "zelvo-configurateur"
PARAMETER_MESSAGE = "Verifiez vos paramétres !\n1. Fichier temp."
PROGRAM_FILE = "/usr/lib/zelvo-configurateur/Project1"
EXTENSION = "/usr/lib/zelvo-configurateur/web-extensions/libzelvo_text_channel.so"
DESKTOP_ENTRY = "/usr/share/applications/zelvo-configurateur.desktop"
FILES = [
    PROGRAM_FILE,
    EXTENSION,
    DESKTOP_ENTRY,
    "/usr/share/icons/hicolor/16x16/apps/zelvo-configurateur.png",
    "/usr/share/icons/hicolor/32x32/apps/zelvo-configurateur.png",
    "/usr/share/icons/hicolor/48x48/apps/zelvo-configurateur.png",
    "/usr/share/icons/hicolor/scalable/apps/zelvo-configurateur.svg",
    "/usr/share/man/man1/Project1.1.gz",
]


def installed():
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", NAME], capture_output=True, text=True)
    return status.returncode == 0 and "install ok installed" in status.stdout


@unittest.skipUnless(os.geteuid() == 0, "installing a package needs root")
class Package(EngineTest):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(PACKAGE):
            raise AssertionError("no package at '%s': build it with ./dev.sh package" % PACKAGE)
        if os.path.exists(INSTALLED) and not installed():
            raise unittest.SkipTest("another program is installed as %s" % INSTALLED)
        subprocess.run(["dpkg", "-i", PACKAGE], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        if installed():
            subprocess.run(["dpkg", "-r", NAME], check=True, stdout=subprocess.DEVNULL)

    def test_1_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--no-tag-display-limit", PACKAGE], capture_output=True, text=True)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])

    def test_2_installed_files_and_desktop_entry(self):
        self.assertTrue(installed())
        for path in FILES:
            self.assertTrue(os.path.isfile(path), path)
        self.assertEqual(os.path.realpath(INSTALLED), PROGRAM_FILE)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_ENTRY, encoding="utf-8")
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Name"], CAPTION)
        self.assertEqual(desktop["NoDisplay"], "true")
        self.assertEqual(desktop["Icon"], NAME)
        self.assertEqual(desktop["StartupWMClass"], NAME)
        control = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n${Depends}", NAME], capture_output=True,
                                 text=True, check=True).stdout.splitlines()
        self.assertEqual(control[0], "1.0.0.0")
        for dependency in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "bubblewrap", "xdg-dbus-proxy"):
            self.assertIn(dependency, control[1])

    def test_3_installed_program_runs(self):
        program = self.start_program()
        dialog = wait_dialog(program)
        self.assertEqual(dialog.text, PARAMETER_MESSAGE)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)

        # The window's class names the desktop entry, so desktops show its name and icon.
        settings_file(self.path("zelvo.ini"))
        program = self.start_program(self.path("export.txt"), self.path("zelvo.ini"))
        window = self.screen.wait_window()
        self.assertEqual(window.get_wm_class()[0], NAME)
        # Its web process has the installed extension, through the link as well.
        wait_for(lambda: any(self.maps_extension(pid) for pid in web_processes(program.process.pid)), 20,
                 "the extension loaded in a web process")
        self.screen.request_close(window)
        self.assertEqual(program.wait(10), 0)

    def test_4_removal_takes_everything_away(self):
        subprocess.run(["dpkg", "-r", NAME], check=True, stdout=subprocess.DEVNULL)
        for path in FILES + [INSTALLED, os.path.dirname(EXTENSION)]:
            self.assertFalse(os.path.lexists(path), path)

    @staticmethod
    def maps_extension(pid):
        try:
            with open("/proc/%d/maps" % pid) as f:
                return EXTENSION in f.read()
        except OSError:
            return False


if __name__ == "__main__":
    main()
