"""Downloads against the close of the main window: files still arriving when the export
closes it, a chooser that must not hold the program's work, and boxes that nobody is left
to answer."""

import os
import subprocess
import time
import unittest
import urllib.parse
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import (CAPTION, HOST, SAMPLE_EXPORT, Dialog, EngineTest, _application, buttons,  # noqa: E402
                     expected_export, mapped_user, name_field, nodes, press, wait_for, window_named)
from configurator import DOWNLOAD_CSV, SLOW_DOWNLOAD  # noqa: E402

CHOOSER_TITLE = "Enregistrer le fichier"
PROGRESS_TITLE = "Téléchargement en cours"
FAILED = "Le fichier n'a pas pu être enregistré."
ONE_WAITING = "Un autre téléchargement attend : il sera proposé ensuite."
TWO_WAITING = "2 autres téléchargements attendent : ils seront proposés ensuite."
MANUAL_LOGIN = "Une erreur est survenue, veuillez vous identifier manuellement"
SCREENSHOTS = os.environ.get("ZELVO_SCREENSHOTS")


def alerts(pid):
    """Message boxes being shown (the file chooser is a dialog, not an alert)."""
    app = _application(pid)
    found = []
    for i in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(i)
        try:
            if window.get_role() == Atspi.Role.ALERT and window.get_state_set().contains(Atspi.StateType.SHOWING):
                found.append(window)
        except gi.repository.GLib.Error:
            continue
    return found


def wait_alert(program, timeout=20):
    return Dialog(wait_for(lambda: program.running() and alerts(program.process.pid), timeout, "a message box")[0])


def showing(pid, title):
    """The program's windows titled `title` that are shown."""
    app = _application(pid)
    found = []
    for i in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(i)
        try:
            if window.get_name() == title and window.get_state_set().contains(Atspi.StateType.SHOWING):
                found.append(window)
        except gi.repository.GLib.Error:
            continue
    return found


def field_text(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def labels_now(node):
    """The labels shown, or none while the tree changes under the read (the wait reads again)."""
    try:
        return labels(node)
    except gi.repository.GLib.Error:
        return []


def labels(node):
    return [n.get_name() for n in nodes(node, Atspi.Role.LABEL)
            if n.get_name() and n.get_state_set().contains(Atspi.StateType.SHOWING)]


def release(name):
    """Lets the stand-in's requests that wait for `name` go on."""
    request = urllib.request.Request("http://%s:8020/Declencher?nom=%s" % (HOST, name), data=b"", method="POST")
    with urllib.request.urlopen(request, timeout=5) as response:
        response.read()


def slow_download(cut=None, coding=None):
    query = "attendre=suite" + ("&coupure=" + cut if cut else "") + ("&codage=" + coding if coding else "")
    return "/TelechargementLent?" + query


def contents(path):
    with open(path, "rb") as f:
        return f.read()


class Downloads(EngineTest):
    credentials = ("jean.dupont", "s3cret")
    own_home = True

    def screenshot(self, name):
        if SCREENSHOTS:
            subprocess.run(["import", "-window", "root", os.path.join(SCREENSHOTS, name + ".png")], check=False)

    def start(self, download, *options):
        """The page after login downloads `download` (or each of several at once), then opens
        the export page once the test releases "export"."""
        downloads = [download] if isinstance(download, str) else list(download or ())
        page = "/AttendreExport" + ("?" if downloads else "") + "&".join(
            "fichier=" + urllib.parse.quote(d, safe="") for d in downloads)
        self.start_configurator("--simulate-user", "--after-login", page, *options)
        return self.start_with_settings()

    def chooser(self, program):
        return wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE), 30, "the file chooser")

    def choose(self, program, target):
        chooser = self.chooser(program)
        Atspi.EditableText.set_text_contents(name_field(chooser), target)
        press(chooser, "Enregistrer")
        wait_for(lambda: window_named(program.process.pid, CHOOSER_TITLE) is None, 10, "the chooser to close")

    def assert_exported(self):
        with open(self.path("export.txt"), "rb") as f:
            self.assertEqual(f.read(), expected_export(SAMPLE_EXPORT))

    def leftovers(self, target):
        folder, name = os.path.split(target)
        return [n for n in os.listdir(folder) if n.startswith(name)]

    def close_while_saving(self, program, target, by="export"):
        """Chooses `target`, has the main window closed while the file is half there, by the
        export or by the user, and gives the progress window."""
        self.choose(program, target)
        wait_for(lambda: self.leftovers(target), 20, "the download to start writing")
        if by == "export":
            release("export")
            wait_for(lambda: os.path.exists(self.path("export.txt")), 20, "the export file")
            # Written while the rest of the file is still held back by the stand-in.
            self.assert_exported()
        else:
            self.screen.request_close(self.screen.wait_window())
        progress = wait_for(lambda: window_named(program.process.pid, PROGRESS_TITLE), 10, "the progress window")
        wait_for(lambda: self.screen.find(CAPTION) is None, 10, "the main window to close")
        self.assertTrue(program.running())
        return progress

    def each(self, cases, run):
        """Runs `run(case, folder)` for each case on a configurator and a folder of its own."""
        for case in cases:
            with self.subTest(case=case):
                folder = self.path(case)
                os.makedirs(folder)
                try:
                    run(case, folder)
                finally:
                    for program in self.programs:
                        program.kill()
                    self.configurator.stop()
                self.assert_credentials_only_in_login_post()
                self.configurator = None
                if os.path.exists(self.path("export.txt")):
                    os.remove(self.path("export.txt"))

    def test_a_download_running_when_the_main_window_closes_arrives_whole(self):
        def run(by, folder):
            program = self.start(slow_download())
            target = os.path.join(folder, "lent.bin")
            progress = self.close_while_saving(program, target, by)
            time.sleep(0.5)
            self.screenshot("progress-" + by)
            self.assertIn("lent.bin", labels(progress))
            self.assertEqual(buttons(progress), ["Annuler"])
            bars = nodes(progress, Atspi.Role.PROGRESS_BAR)
            self.assertEqual(len(bars), 1)
            self.assertLess(bars[0].get_value_iface().get_current_value(), 1.0)
            release("suite")
            self.assertEqual(program.wait(30), 0)
            with open(target, "rb") as f:
                self.assertTrue(f.read() == SLOW_DOWNLOAD, "the saved file differs from the one sent")
            self.assertEqual(self.leftovers(target), ["lent.bin"])
            self.assertEqual(os.path.exists(self.path("export.txt")), by == "export")

        self.each(("export", "user"), run)

    def test_cancelling_in_the_progress_window_removes_the_partial_file(self):
        def run(how, folder):
            program = self.start(slow_download())
            target = os.path.join(folder, "lent.bin")
            progress = self.close_while_saving(program, target)
            if how == "Annuler":
                press(progress, "Annuler")
            else:
                self.screen.request_close(self.screen.wait_window(PROGRESS_TITLE))
            self.assertEqual(program.wait(20), 0)
            self.assertEqual(self.leftovers(target), [])
            self.assert_exported()

        self.each(("Annuler", "window closed"), run)

    def test_a_download_cut_by_the_server_says_so_in_the_progress_window(self):
        def run(cut, folder):
            program = self.start(slow_download(cut))
            target = os.path.join(folder, "lent.bin")
            progress = self.close_while_saving(program, target)
            release("suite")
            wait_for(lambda: FAILED in labels(progress), 20, "the failure in the progress window")
            self.screenshot("progress-failed-" + cut)
            # The window stays until the user has seen the failure.
            time.sleep(1)
            self.assertTrue(program.running())
            self.assertEqual(self.leftovers(target), [])
            self.assertEqual(buttons(progress), ["Fermer"])
            press(progress, "Fermer")
            self.assertEqual(program.wait(10), 0)

        # A reset, and a clean close before the announced length.
        self.each(("reinit", "nette"), run)

    def test_an_open_chooser_does_not_hold_the_export_and_closes_with_the_window(self):
        program = self.start("/Telecharger")
        self.chooser(program)
        time.sleep(0.5)
        self.screenshot("chooser")
        release("export")
        wait_for(lambda: os.path.exists(self.path("export.txt")), 20, "the export file")
        self.assertEqual(program.wait(15), 0)
        self.assert_exported()
        saved = [os.path.join(d, f) for d, _, files in os.walk(self.workdir) for f in files if f.endswith(".csv")]
        self.assertEqual(saved, [])

    def test_a_chooser_that_opens_while_the_capture_waits_for_the_page_does_not_stall_it(self):
        # A new window asks for a download while the export page keeps its web process busy,
        # so that the capture is waiting for the page when the chooser opens.
        self.start_configurator("--simulate-user", "--after-login", "/FenetreTelechargement",
                                "--next", "/ExporterOccupe")
        program = self.start_with_settings()
        self.chooser(program)
        self.assertFalse(os.path.exists(self.path("export.txt")))
        wait_for(lambda: os.path.exists(self.path("export.txt")), 40, "the export file, the chooser still open")
        self.assertEqual(program.wait(15), 0)
        with open(self.path("export.txt"), "rb") as f:
            # That page does not keep its line breaks.
            self.assertEqual(f.read(), expected_export(SAMPLE_EXPORT.replace("\n", " ")))
        saved = [os.path.join(d, f) for d, _, files in os.walk(self.workdir) for f in files if f.endswith(".csv")]
        self.assertEqual(saved, [])

    def test_one_chooser_at_a_time_the_others_wait_their_turn(self):
        sent = {"export-zelvo.csv": DOWNLOAD_CSV.encode("utf-8"), "lent.bin": SLOW_DOWNLOAD}
        pid = None

        def the_chooser(note):
            """The one chooser shown, once it says `note` (None: that nothing waits)."""
            shown = showing(pid, CHOOSER_TITLE)
            if len(shown) != 1:
                return None
            said = [text for text in labels_now(shown[0]) if "attend" in text]
            return shown[0] if said == ([note] if note else []) else None

        # Three at once, two of them with the same name.
        program = self.start(("/Telecharger", "/TelechargementLent", "/Telecharger?encore=1"))
        pid = program.process.pid
        names = []
        for note in (TWO_WAITING, ONE_WAITING, None):
            chooser = wait_for(lambda: the_chooser(note), 30, "the chooser saying %r" % note)
            self.assertEqual(len(showing(pid, CHOOSER_TITLE)), 1)
            if note == TWO_WAITING:
                self.screenshot("chooser-waiting")
            names.append(field_text(name_field(chooser)))
            if note:
                press(chooser, "Annuler")
        self.assertEqual(sorted(names), ["export-zelvo.csv", "export-zelvo.csv", "lent.bin"])
        # The last one is saved.
        target = self.path(names[-1])
        Atspi.EditableText.set_text_contents(name_field(chooser), target)
        press(chooser, "Enregistrer")
        wait_for(lambda: os.path.exists(target) and contents(target) == sent[names[-1]], 30, "the last file")
        self.assertEqual(showing(pid, CHOOSER_TITLE), [])
        release("export")
        self.assertEqual(program.wait(20), 0)
        self.assert_exported()
        self.assertEqual([n for n in os.listdir(self.workdir) if ".part" in n], [])

    def test_closing_the_main_window_ends_an_open_chooser(self):
        cases = {"alone": ("/Telecharger",), "another waiting": ("/Telecharger", "/TelechargementLent")}

        def run(name, folder):
            program = self.start(cases[name])
            chooser = self.chooser(program)
            if len(cases[name]) > 1:
                wait_for(lambda: ONE_WAITING in labels_now(chooser), 30, "the note that another download waits")
            # The user closes the main window, not the chooser, which is modal to it.
            self.screen.request_close(self.screen.wait_window())
            self.assertEqual(program.wait(15), 0)
            self.assertFalse(os.path.exists(self.path("export.txt")))
            saved = [f for _, _, files in os.walk(self.workdir) for f in files if f in ("export-zelvo.csv", "lent.bin")
                     or ".part" in f]
            self.assertEqual(saved, [])

        self.each(cases, run)

    def test_an_existing_file_is_replaced_only_when_the_user_says_so(self):
        kept = {"Remplacer": SLOW_DOWNLOAD, "Annuler": b"ancien"}

        def run(answer, folder):
            target = os.path.join(folder, "lent.bin")
            with open(target, "wb") as f:
                f.write(b"ancien")
            program = self.start("/TelechargementLent")
            chooser = self.chooser(program)
            Atspi.EditableText.set_text_contents(name_field(chooser), target)
            press(chooser, "Enregistrer")
            question = wait_alert(program)
            self.assertEqual(question.labels[0], "Un fichier nommé « lent.bin » existe déjà. Voulez-vous le remplacer ?")
            self.screenshot("replace")
            press(question.node, answer)
            if answer == "Remplacer":
                wait_for(lambda: self.leftovers(target) == ["lent.bin"] and os.path.getsize(target) == len(SLOW_DOWNLOAD),
                         30, "the replaced file")
            else:
                # Back in the chooser, which still waits for a name.
                wait_for(lambda: not alerts(program.process.pid), 10, "the question to close")
                self.assertIsNotNone(window_named(program.process.pid, CHOOSER_TITLE))
            release("export")
            self.assertEqual(program.wait(20), 0)
            self.assertEqual(self.leftovers(target), ["lent.bin"])
            with open(target, "rb") as f:
                self.assertTrue(f.read() == kept[answer])

        self.each(kept, run)

    def test_a_name_as_long_as_file_systems_take_is_saved(self):
        # The engine's own name for the file while it arrives is longer still.
        folder = self.path("long")
        os.mkdir(folder)
        target = os.path.join(folder, "n" * 251 + ".bin")
        program = self.start(slow_download())
        self.choose(program, target)
        wait_for(lambda: os.listdir(folder) or alerts(program.process.pid), 20, "the download to start writing")
        release("suite")
        wait_for(lambda: os.listdir(folder) == [os.path.basename(target)] or alerts(program.process.pid), 30,
                 "the saved file")
        self.assertEqual(alerts(program.process.pid), [])
        self.assertTrue(contents(target) == SLOW_DOWNLOAD, "the saved file differs from the one sent")
        release("export")
        self.assertEqual(program.wait(20), 0)

    def test_no_box_is_left_open_once_the_export_has_closed_the_window(self):
        cases = {
            "manual login": (None, ("--login-variant", "short", "--submit-after", "500"), MANUAL_LOGIN),
            "failed download": (slow_download("reinit"), (), FAILED),
        }

        def run(name, folder):
            download, options, text = cases[name]
            program = self.start(download, *options)
            if download:
                target = os.path.join(folder, "lent.bin")
                self.choose(program, target)
                wait_for(lambda: self.leftovers(target), 20, "the download to start writing")
                release("suite")
            box = wait_alert(program, 30)
            self.assertEqual(box.text, text)
            release("export")
            # Nobody answers the box: the program ends by itself.
            self.assertEqual(program.wait(20), 0)
            self.assert_exported()

        self.each(cases, run)

    def test_the_choosers_own_error_box_closes_with_the_window(self):
        program = self.start("/Telecharger")
        chooser = self.chooser(program)
        # A folder that is not there: the chooser says so in a box of its own.
        Atspi.EditableText.set_text_contents(name_field(chooser), self.path("absent/fichier.csv"))
        press(chooser, "Enregistrer")
        wait_alert(program)
        release("export")
        self.assertEqual(program.wait(20), 0)
        self.assert_exported()
        output = program.process.stdout.read().decode("utf-8", "replace")
        self.assertNotIn("CRITICAL", output)

    def save_over(self, program, target, answer="Remplacer"):
        """Chooses `target`, which exists, and answers the question about replacing it."""
        chooser = self.chooser(program)
        Atspi.EditableText.set_text_contents(name_field(chooser), target)
        press(chooser, "Enregistrer")
        question = wait_alert(program)
        press(question.node, answer)
        return question

    def test_a_file_replaced_stays_as_it_was_until_the_new_one_has_arrived_whole(self):
        # How the transfer ends, and whether the new file takes the old one's place.
        cases = {
            "arrives": (None, None, True),
            "arrives compressed": (None, "gzip", True),
            "arrives in chunks": (None, "morceaux", True),
            "reset": ("reinit", None, False),
            "closed before its length": ("nette", None, False),
            "compressed, reset": ("reinit", "gzip", False),
            "a chunk cut short": ("moitie", "morceaux", False),
        }

        def run(name, folder):
            cut, coding, arrives = cases[name]
            target = os.path.join(folder, "lent.bin")
            with open(target, "wb") as f:
                f.write(b"ancien")
            # Bits that no new file gets by default: the file replaced keeps them.
            os.chmod(target, 0o640)
            program = self.start(slow_download(cut, coding))
            question = self.save_over(program, target)
            self.assertEqual(question.title, "Project1")
            self.assertEqual(question.labels[1], "Il ne sera remplacé que lorsque le fichier téléchargé sera arrivé en entier.")
            wait_for(lambda: len(self.leftovers(target)) > 1, 20, "the download to start writing")
            self.assertEqual(contents(target), b"ancien")
            release("suite")
            if arrives:
                wait_for(lambda: self.leftovers(target) == ["lent.bin"] and contents(target) != b"ancien", 30,
                         "the new file")
                self.assertTrue(contents(target) == SLOW_DOWNLOAD, "the saved file differs from the one sent")
                self.assertEqual(oct(os.stat(target).st_mode & 0o7777), oct(0o640))
            else:
                box = wait_alert(program, 30)
                self.assertEqual((box.title, box.text), ("Project1", FAILED))
                self.screenshot("failed-" + name.replace(" ", "-").replace(",", ""))
                self.assertEqual(self.leftovers(target), ["lent.bin"])
                self.assertEqual(contents(target), b"ancien")
            release("export")
            self.assertEqual(program.wait(20), 0)
            self.assert_exported()

        self.each(cases, run)

    def test_a_file_replaced_keeps_its_other_names_owner_rights_and_attributes(self):
        def attributes(path):
            return {name: os.getxattr(path, name) for name in os.listxattr(path)}

        def run(name, folder):
            target = os.path.join(folder, "lent.bin")
            with open(target, "wb") as f:
                f.write(b"ancien")
            os.chmod(target, 0o640)
            if name == "other names":
                os.link(target, os.path.join(folder, "autre.bin"))
            else:
                # Another owner and group (where the test may give them: as root), an ACL
                # that lets one more user read it (one that the test's user namespace knows:
                # a user who is not root runs the tests in one that knows only them), an
                # attribute of the user's own.
                if os.geteuid() == 0:
                    os.chown(target, 65534, 65534)
                named = 65534 if mapped_user(65534) else os.getuid()
                subprocess.run(["setfacl", "-m", "u:%d:rw" % named, target], check=True)
                os.setxattr(target, "user.origine", "hôte".encode())
            before = os.stat(target)
            kept = attributes(target)
            program = self.start("/TelechargementLent")
            self.save_over(program, target)
            wait_for(lambda: self.leftovers(target) == ["lent.bin"] and contents(target) != b"ancien", 30,
                     "the replaced file")
            self.assertTrue(contents(target) == SLOW_DOWNLOAD, "the saved file differs from the one sent")
            now = os.stat(target)
            self.assertEqual((now.st_mode, now.st_uid, now.st_gid), (before.st_mode, before.st_uid, before.st_gid))
            self.assertEqual(attributes(target), kept)
            if name == "other names":
                self.assertTrue(contents(os.path.join(folder, "autre.bin")) == SLOW_DOWNLOAD,
                                "the other name kept the old text")
                self.assertEqual(sorted(os.listdir(folder)), ["autre.bin", "lent.bin"])
            release("export")
            self.assertEqual(program.wait(20), 0)
            self.assert_exported()

        self.each(("other names", "owner, ACL and attributes"), run)

    def test_a_file_replaced_then_cancelled_stays_as_it_was(self):
        target = self.path("lent.bin")
        with open(target, "wb") as f:
            f.write(b"ancien")
        program = self.start(slow_download())
        self.save_over(program, target)
        wait_for(lambda: len(self.leftovers(target)) > 1, 20, "the download to start writing")
        release("export")
        progress = wait_for(lambda: window_named(program.process.pid, PROGRESS_TITLE), 20, "the progress window")
        self.assertEqual(contents(target), b"ancien")
        press(progress, "Annuler")
        self.assertEqual(program.wait(20), 0)
        self.assertEqual(self.leftovers(target), ["lent.bin"])
        self.assertEqual(contents(target), b"ancien")
        self.assert_exported()

    def test_a_name_that_is_a_link_never_empties_the_file_it_leads_to(self):
        # Whether the transfer arrives whole; the link is replaced by the file only then.
        cases = {"arrives": None, "reset": "reinit"}

        def run(name, folder):
            precious = os.path.join(folder, "precieux.txt")
            with open(precious, "wb") as f:
                f.write(b"precieux")
            link = os.path.join(folder, "lent.bin")
            os.symlink("precieux.txt", link)
            program = self.start(slow_download(cases[name]))
            question = self.save_over(program, link)
            self.assertIn("C'est un lien", question.labels[1])
            if name == "arrives":
                self.screenshot("replace-link")
            wait_for(lambda: len(self.leftovers(link)) > 1, 20, "the download to start writing")
            self.assertEqual((os.readlink(link), contents(precious)), ("precieux.txt", b"precieux"))
            release("suite")
            if cases[name]:
                wait_alert(program, 30)
                self.assertEqual(os.readlink(link), "precieux.txt")
            else:
                wait_for(lambda: not os.path.islink(link), 30, "the file in the link's place")
                self.assertTrue(contents(link) == SLOW_DOWNLOAD, "the saved file differs from the one sent")
            self.assertEqual(contents(precious), b"precieux")
            self.assertEqual(sorted(os.listdir(folder)), ["lent.bin", "precieux.txt"])
            release("export")
            self.assertEqual(program.wait(20), 0)

        self.each(cases, run)


if __name__ == "__main__":
    unittest.main()
