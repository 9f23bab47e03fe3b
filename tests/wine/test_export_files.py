"""The real Project1.exe under Wine writing its export file on the stand-in control's pages:
given relative paths, after a dialog of the control (a file input's, "Enregistrer sous") has
moved the process's current folder, as the system's file dialogs do; into a file that has
two names; and into a pipe whose reader is slow, the window alive meanwhile."""

import json
import os
import select
import subprocess
import tempfile
import time
import unittest

from test_standin import (EXPORT_URL, RECORD_FILE, SITE, STANDARD_FORM, VIEW_CLASS, Record, StandinCase,  # noqa: F401
                          export_page, login_page, setUpModule)
from winharness import PROBE, WINE, end, start_program, windows_path
from harness import CAPTION, expected_export, settings_file, wait_for  # on the path that winharness sets


def said(process, timeout):
    """The next line that `process` prints (unbuffered), as JSON; fails after `timeout`."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        ready, _, _ = select.select([process.stdout], [], [], max(0, deadline - time.monotonic()))
        byte = process.stdout.read(1) if ready else b""
        if not byte:
            raise AssertionError("the pipe's reader said nothing more; so far: %r" % line)
        line += byte
    return json.loads(line)


class ExportFiles(StandinCase):
    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="zelvo-standin-")
        self.dirs.append(self.dir)
        self.folder = self.path("dossier de départ")
        os.mkdir(self.folder)
        settings_file(os.path.join(self.folder, "réglages zelvo.ini"))

    def start_job(self, pages, export, settings, current_folder):
        """Starts the program on `pages`, in `current_folder` with the two paths as given."""
        self.record = Record(self.path(RECORD_FILE))
        with open(self.path("scenario.txt"), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(pages) + "\n")
        self.environment = dict(os.environ, LC_ALL="fr_FR.UTF-8",
                                ZELVO_STANDIN_SCENARIO=windows_path(self.path("scenario.txt")),
                                ZELVO_STANDIN_RECORD=windows_path(self.record.path))
        here = os.getcwd()
        os.chdir(current_folder)
        try:
            self.process = start_program(export, settings, environment=self.environment)
        finally:
            os.chdir(here)

    def run_job(self, pages, export, settings, current_folder):
        """Runs the program on `pages`, started in `current_folder` with the two paths as
        given, to its end."""
        self.start_job(pages, export, settings, current_folder)
        self.assertEqual(self.wait_exit(), 0)
        # The settings were read: the login page was filled.
        self.assert_filled()

    def test_a_relative_export_path_is_the_start_folders_file_after_a_dialog_moved_the_folder(self):
        browsed = self.path("dossier parcouru")
        os.mkdir(browsed)
        pages = login_page(STANDARD_FORM, "changes-folder " + windows_path(browsed), "next " + EXPORT_URL) + export_page("abc")
        self.run_job(pages, "export zelvo.txt", "réglages zelvo.ini", self.folder)

        # The folder did move before the export, and the export is in the folder the program
        # started in, nowhere else.
        self.assertTrue(self.record.of("folder-changed", changed=True))
        with open(os.path.join(self.folder, "export zelvo.txt"), "rb") as f:
            self.assertEqual(f.read(), expected_export("abc"))
        self.assertEqual(os.listdir(browsed), [])

    def test_every_name_of_a_hard_linked_export_file_gets_the_text(self):
        export = os.path.join(self.folder, "export zelvo.txt")
        with open(export, "wb") as f:
            f.write(b"ancien contenu")
        os.link(export, os.path.join(self.folder, "autre nom.txt"))
        self.run_job(login_page(STANDARD_FORM, "next " + EXPORT_URL) + export_page("abc"), windows_path(export),
                     windows_path(os.path.join(self.folder, "réglages zelvo.ini")), self.dir)

        for name in ("export zelvo.txt", "autre nom.txt"):
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertEqual(f.read(), expected_export("abc"), name)
        self.assertEqual(sorted(os.listdir(self.folder)), ["autre nom.txt", "export zelvo.txt", "réglages zelvo.ini"])

    def test_the_window_lives_while_a_slow_reader_takes_the_export(self):
        # Many times the pipe's buffer, so that the program waits for its reader, which
        # takes nothing until the test lets it: meanwhile the window answers, and the user's
        # close (or WM_QUIT from another program) hides it at once while the write goes on
        # to its end, after which no page opens a window.
        text = "\n".join("ligne %d de l'export" % line for line in range(4000))
        expected = expected_export(text)
        for how in ("answers", "closed meanwhile", "quit meanwhile"):
            with self.subTest(how=how):
                name = r"\\.\pipe\zelvo-lent-%d-%s" % (os.getpid(), how.replace(" ", "-"))
                release = self.path("lacher-" + how)
                taken = self.path("lu-" + how)
                reader = subprocess.Popen([WINE, PROBE, "pipe-reader", name, windows_path(release), windows_path(taken)],
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.environment_of(),
                                          bufsize=0)
                try:
                    self.assertEqual(said(reader, 60), {"listening": True})
                    later = SITE + "/Aide"
                    pages = (login_page(STANDARD_FORM, "next " + EXPORT_URL) + export_page(text) +
                             ["popup %s request" % later, "page " + later, "title Aide"])
                    self.start_job(pages, name, os.path.join(self.folder, "réglages zelvo.ini"), self.dir)
                    self.assertEqual(said(reader, 60), {"connected": True})
                    if how == "answers":
                        self.assertEqual(self.probe("answers", CAPTION, "5000"), {"answered": True})
                        # No page raises a box of its own meanwhile.
                        self.assertEqual(self.record.of("EnableModeless")[-1]["enable"], False)
                    else:
                        # The user's close, or WM_QUIT from another program.
                        self.probe("close" if how == "closed meanwhile" else "quit", CAPTION)
                        wait_for(lambda: not [w for w in self.probe("windows")["windows"] if w["caption"] == CAPTION],
                                 10, "the window to go")
                        self.assertIsNone(self.process.poll())
                        self.probe("post", CAPTION, VIEW_CLASS, "ZelvoStandinRequest")
                        answer = self.record.wait("NewWindow3", url=later)[0]
                        self.assertTrue(answer["cancel"], answer)
                        self.assertEqual(self.record.of("external-window"), [])
                    open(release, "w").close()
                    self.assertEqual(json.loads(reader.communicate(timeout=60)[0].decode().splitlines()[-1]),
                                     {"read": len(expected)})
                finally:
                    end(reader)
                    reader.stdout.close()
                with open(taken, "rb") as f:
                    self.assertTrue(f.read() == expected, "the pipe's reader did not get the export's text")
                self.assertEqual(self.wait_exit(), 0)

    def boxes(self):
        return [w for w in self.probe("windows")["windows"] if w["class"] == "#32770"]

    def test_an_export_page_loaded_again_under_the_export_box_starts_no_other_export(self):
        # Once the export has begun, nothing that loads after it starts another: the page
        # loads the export page again, from a timer, under the box of an export that could
        # not be written (a folder that is missing), and during a write to a pipe whose
        # reader takes nothing until the write has given up: the loads held meanwhile are not
        # let out into the box. One box, and the reader gets no second text.
        again = ["next %s timer" % EXPORT_URL]
        pages = login_page(STANDARD_FORM, "next " + EXPORT_URL) + (export_page("abc") + again) * 60
        for how in ("missing folder", "pipe"):
            with self.subTest(how=how):
                reader = None
                if os.path.exists(self.path(RECORD_FILE)):
                    os.remove(self.path(RECORD_FILE))
                try:
                    if how == "pipe":
                        export = r"\\.\pipe\zelvo-fige-%d" % os.getpid()
                        release, taken = self.path("lacher-fige"), self.path("lu-fige")
                        reader = subprocess.Popen([WINE, PROBE, "pipe-reader", export, windows_path(release),
                                                   windows_path(taken)], stdout=subprocess.PIPE,
                                                  stderr=subprocess.DEVNULL, env=self.environment_of(), bufsize=0)
                        self.assertEqual(said(reader, 60), {"listening": True})
                        # Larger than the pipe's buffer, so that the write waits for its reader.
                        pages = login_page(STANDARD_FORM, "next " + EXPORT_URL) + (export_page("x" * 20000) + again) * 60
                    else:
                        export = windows_path(self.path("absent", "export zelvo.txt"))
                    self.start_job(pages, export, os.path.join(self.folder, "réglages zelvo.ini"), self.dir)
                    box = self.probe("box", "40000")
                    self.assertEqual(box["text"], "Erreur : le fichier d'export n'a pas pu être écrit.")
                    loads = lambda: len(self.record.of("DocumentComplete", of="page", url=EXPORT_URL))
                    first = loads()
                    wait_for(lambda: loads() >= first + 2, 20, "the export page loaded again under the box")
                    time.sleep(1)
                    self.assertEqual(len(self.boxes()), 1, self.probe("windows"))
                    self.screenshot("export-again-under-the-box-%s.png" % how.replace(" ", "-"))
                    # The page's text was read once.
                    self.assertEqual(len(self.record.of("invoke", name="InnerText")), 1)
                    self.probe("press-ok")
                    self.assertEqual(self.wait_exit(), 0)
                    if reader:
                        open(release, "w").close()
                        got = json.loads(reader.communicate(timeout=60)[0].decode().splitlines()[-1])["read"]
                        self.assertLess(got, 20002)
                    else:
                        self.assertFalse(os.path.exists(self.path("absent")))
                finally:
                    if reader:
                        end(reader)
                        reader.stdout.close()

    def environment_of(self):
        """The environment of the test's Wine programs, before the program has started."""
        return dict(os.environ, LC_ALL="fr_FR.UTF-8")


if __name__ == "__main__":
    unittest.main()
