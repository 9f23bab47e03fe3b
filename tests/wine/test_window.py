"""The real Project1.exe under Wine on a virtual display of its own: the window's size at the
display's DPI, its place, that nothing maximises it, and the manifest that the system reads
for it. No page loads here (Wine has no HTML engine); nothing needs the configurator."""

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from winharness import BUILD, PROGRAM, end, make_prefix, probe, start_program, wine, wine_json, windows_path
from harness import CAPTION, settings_file  # on the path that winharness sets

MAXIMISE = os.environ.get("ZELVO_MAXIMISE", os.path.join(BUILD, "tests", "maximise.exe"))

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


def set_dpi(dpi):
    wine("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")


def setUpModule():
    make_prefix()


class Window(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelvo-window-")
        settings_file(os.path.join(self.dir, "zelvo.ini"))
        self.process = None

    def tearDown(self):
        end(self.process)
        set_dpi(96)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self):
        self.process = start_program(windows_path(os.path.join(self.dir, "export.txt")),
                                     windows_path(os.path.join(self.dir, "zelvo.ini")))
        return probe("window", CAPTION, "30000")

    def close(self):
        probe("close", CAPTION)
        self.assertEqual(self.process.wait(30), 0)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "export.txt")))

    def test_client_area_is_scaled_to_the_dpi_and_the_window_stays_on_the_screen(self):
        # The display is 1920 x 1080 with no task bar: at 144 dpi the scaled window (2163 x
        # 1227 inside) does not fit, so it fills the screen instead of running off it.
        for dpi, client in ((96, [1442, 818]), (120, [1803, 1023]), (144, None)):
            with self.subTest(dpi=dpi):
                set_dpi(dpi)
                window = self.start()
                left, top, right, bottom = window["rect"]
                screen_width, screen_height = window["screen"]
                self.assertEqual(window["child"], window["client"])  # the browser fills it
                if client:
                    self.assertEqual(window["client"], client)
                    self.assertLessEqual(abs((left + right) - screen_width), 1)
                    self.assertLessEqual(abs((top + bottom) - screen_height), 1)
                else:
                    self.assertEqual([left, top, right, bottom], [0, 0, screen_width, screen_height])
                    self.assertGreater(window["client"][0], 1803)
                self.close()

    def test_maximised_from_outside_it_comes_back_to_its_normal_size(self):
        window = self.start()
        self.assertFalse(wine_json(MAXIMISE, CAPTION)["zoomed"])
        after = probe("window", CAPTION, "10000")
        self.assertEqual(after["rect"], window["rect"])
        self.assertEqual(after["client"], [1442, 818])
        self.assertEqual(after["child"], [1442, 818])
        self.close()


class Manifest(unittest.TestCase):
    def test_manifest_declares_per_monitor_dpi_awareness(self):
        manifest = probe("resources", windows_path(PROGRAM))["manifest"]
        root = ElementTree.fromstring(manifest.encode("utf-8"))
        self.assertEqual(root.tag, "{%s}assembly" % ASM_V1)
        settings = root.find("{%s}application/{%s}windowsSettings" % (ASM_V3, ASM_V3))
        self.assertIsNotNone(settings, manifest)
        awareness = settings.find("{%s}dpiAwareness" % SETTINGS_2016)
        self.assertIsNotNone(awareness, manifest)
        # Windows 10 1703 and later take the first form they know.
        self.assertEqual([v.strip() for v in awareness.text.split(",")][0], "PerMonitorV2")
        fallback = settings.find("{%s}dpiAware" % SETTINGS_2005)
        self.assertIsNotNone(fallback, manifest)
        self.assertEqual(fallback.text.strip().lower(), "true/pm")

        level = root.find("{%s}trustInfo/{%s}security/{%s}requestedPrivileges/{%s}requestedExecutionLevel"
                          % (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
        self.assertEqual(level.get("level"), "asInvoker")
        controls = [identity for identity in root.iter("{%s}assemblyIdentity" % ASM_V1)
                    if identity.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([c.get("version") for c in controls], ["6.0.0.0"])


if __name__ == "__main__":
    unittest.main()
