"""Settings and export paths that are not plain files, as a host can give them."""

import os
import stat
import subprocess
import threading
import unittest

from harness import SAMPLE_EXPORT, EngineTest, settings_file, wait_dialog, web_processes

UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."
EXPORT_BYTES = SAMPLE_EXPORT.replace("\n", "\r\n").encode("cp1252") + b"\r\n"
NOT_WRITTEN = "Erreur : le fichier d'export n'a pas pu être écrit."


def rss_kib(pid):
    """Resident memory of the program and its web processes."""
    total = 0
    for p in [pid] + web_processes(pid):
        try:
            with open("/proc/%d/status" % p) as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
        except OSError:
            pass
    return total


class SettingsPaths(EngineTest):
    def test_settings_paths_that_are_no_file_give_the_update_message(self):
        self.start_configurator()
        os.mkfifo(self.path("fifo.ini"))
        with open(self.path("gros.ini"), "wb") as f:
            f.write(b"[General]\r\nVersion=1\r\n" + b";" * (2 * 1024 * 1024))
        for name, path in (("fifo", self.path("fifo.ini")), ("endless_device", "/dev/zero"),
                           ("oversized", self.path("gros.ini"))):
            with self.subTest(settings=name):
                program = self.start_program(self.path("export.txt"), path)
                dialog = wait_dialog(program)
                self.assertEqual(dialog.text, UPDATE_MESSAGE)
                # Nothing is read without end: the program's memory stays that of a window.
                self.assertLess(rss_kib(program.process.pid), 1024 * 1024)
                dialog.press_ok()
                self.assertEqual(program.wait(10), 0)


class ExportPaths(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def run_export(self, export):
        self.start_configurator("--simulate-user")
        settings_file(self.path("zelvo.ini"))
        program = self.start_program(export, self.path("zelvo.ini"))
        self.assertEqual(program.wait(60), 0)

    def test_a_link_at_the_export_path_has_its_target_written(self):
        os.mkdir(self.path("cible"))
        with open(self.path("cible/export.txt"), "wb") as f:
            f.write(b"ancien")
        os.symlink(self.path("cible/export.txt"), self.path("lien.txt"))
        self.run_export(self.path("lien.txt"))
        self.assertTrue(os.path.islink(self.path("lien.txt")))
        with open(self.path("cible/export.txt"), "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)
        self.assertEqual(sorted(os.listdir(self.path("cible"))), ["export.txt"])

    def test_an_existing_export_file_keeps_its_mode(self):
        with open(self.path("export.txt"), "wb") as f:
            f.write(b"ancien")
        os.chmod(self.path("export.txt"), 0o640)
        self.run_export(self.path("export.txt"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("export.txt")).st_mode), 0o640)
        with open(self.path("export.txt"), "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)

    def test_a_fifo_at_the_export_path_is_written_to(self):
        os.mkfifo(self.path("export.fifo"))
        received = []
        reader = threading.Thread(target=lambda: received.append(open(self.path("export.fifo"), "rb").read()))
        reader.start()
        self.run_export(self.path("export.fifo"))
        reader.join(30)
        self.assertEqual(received, [EXPORT_BYTES])
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("export.fifo")).st_mode))
        self.assertFalse([n for n in os.listdir(self.workdir) if ".tmp" in n])

    def test_paths_the_code_page_cannot_write_reach_their_files(self):
        # Folder names as bytes: one outside the code page, one that is no UTF-8 at all
        # (a POSIX file name is any bytes).
        self.start_configurator("--simulate-user")
        for name, folder in (("outside_the_code_page", "导出".encode("utf-8")),
                             ("not_utf8", b"export-\xff\xfe-\xc3")):
            with self.subTest(folder=name):
                base = os.path.join(os.fsencode(self.workdir), folder)
                os.mkdir(base)
                settings_file(os.path.join(base, b"zelvo.ini"))
                program = self.start_program(os.path.join(base, b"export.txt"), os.path.join(base, b"zelvo.ini"))
                # The version was read from that file (no update box holds the program)
                # and the export reached the same folder.
                self.assertEqual(program.wait(60), 0)
                with open(os.path.join(base, b"export.txt"), "rb") as f:
                    self.assertEqual(f.read(), EXPORT_BYTES)
                self.assertEqual(sorted(os.listdir(base)), [b"export.txt", b"zelvo.ini"])
        made = sorted(n for n in os.listdir(os.fsencode(self.workdir)) if not n.startswith(b"configurator-"))
        self.assertEqual(made, sorted(["导出".encode("utf-8"), b"export-\xff\xfe-\xc3"]))

    def test_a_loop_of_links_at_the_export_path_is_reported(self):
        os.symlink("boucle.txt", self.path("export.txt"))
        os.symlink("export.txt", self.path("boucle.txt"))
        self.start_configurator("--simulate-user")
        settings_file(self.path("zelvo.ini"))
        program = self.start_program(self.path("export.txt"), self.path("zelvo.ini"))
        dialog = wait_dialog(program, 30)
        self.assertEqual(dialog.text, NOT_WRITTEN)
        shot = os.environ.get("ZELVO_SCREENSHOT_DIR")
        if shot:
            subprocess.run(["import", "-window", "root", os.path.join(shot, "export-not-written.png")], check=False)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(os.readlink(self.path("export.txt")), "boucle.txt")
        self.assertEqual(os.readlink(self.path("boucle.txt")), "export.txt")


if __name__ == "__main__":
    unittest.main()
