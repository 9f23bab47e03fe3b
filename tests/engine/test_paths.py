"""Settings and export paths that are not plain files, as a host can give them."""

import errno
import os
import pwd
import stat
import subprocess
import sys
import threading
import time
import unittest

import gi
from harness import (CAPTION, HOST, PROGRAM, SAMPLE_EXPORT, EngineTest, Program, expected_export, main, mapped_user,
                     settings_file, wait_dialog, wait_for, web_processes, window_named)
from gi.repository import Atspi  # noqa: E402  (its version chosen by the harness)

UPDATE_MESSAGE = "Veuillez mettre à jour le module Zelvo."
EXPORT_BYTES = expected_export(SAMPLE_EXPORT)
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


class HostProgram(Program):
    """The program as a host starts it: with descriptors of its own, or through a command
    (`prefix`) that runs it elsewhere."""

    def __init__(self, args, prefix=(), **popen):
        popen.setdefault("stdout", subprocess.DEVNULL)
        popen.setdefault("stderr", subprocess.DEVNULL)
        self.process = subprocess.Popen([*prefix, PROGRAM, *args], env=dict(os.environ), start_new_session=True,
                                        **popen)


class ExportRun(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def start_export(self, export, prefix=(), **popen):
        """The program on the stand-in's export (the configurator started once a test)."""
        if not self.configurator:
            self.start_configurator("--simulate-user")
        settings_file(self.path("zelvo.ini"))
        program = HostProgram([export, self.path("zelvo.ini")], prefix, **popen)
        self.programs.append(program)
        return program

    def run_export(self, export, prefix=(), **popen):
        self.assertEqual(self.start_export(export, prefix, **popen).wait(60), 0)

    def own_files(self):
        return sorted(n for n in os.listdir(self.workdir) if not n.startswith("configurator-") and n != "zelvo.ini")

    def assert_window_answers(self, program, screenshot):
        """The window answers the accessibility bus, and follows a new size that it is given."""
        pid = program.process.pid

        def extents():
            try:
                window = window_named(pid, CAPTION)
                return window and Atspi.Component.get_extents(window, Atspi.CoordType.SCREEN)
            except gi.repository.GLib.Error:
                return None  # no answer in time

        first = wait_for(extents, 10, "the window to answer")
        x_window = self.screen.wait_window()
        self.screen.resize(x_window, first.width - 120, first.height - 80)
        wait_for(lambda: (lambda e: e and (e.width, e.height) == (first.width - 120, first.height - 80))(extents()),
                 10, "the window to take its new size")
        shot = os.environ.get("ZELVO_SCREENSHOT_DIR")
        if shot:
            subprocess.run(["import", "-window", "root", os.path.join(shot, screenshot)], check=False)


class ExportPaths(ExportRun):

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

    def test_a_descriptor_of_the_host_receives_the_text(self):
        # The host holds the file open (for reading) and names its descriptor: it reads the
        # text there, also when the file has no name any more; no file is made.
        for removed in (False, True):
            with self.subTest(removed=removed):
                with open(self.path("tenu.txt"), "wb") as f:
                    f.write(b"un ancien texte, plus long que le nouveau ? non : " + b"x" * 400)
                held = os.open(self.path("tenu.txt"), os.O_RDONLY)
                try:
                    if removed:
                        os.unlink(self.path("tenu.txt"))
                    self.run_export("/dev/fd/%d" % held, pass_fds=(held,))
                    self.assertEqual(os.pread(held, 1 << 16, 0), EXPORT_BYTES)
                finally:
                    os.close(held)
                self.assertEqual(self.own_files(), [] if removed else ["tenu.txt"])
                if not removed:
                    os.unlink(self.path("tenu.txt"))

    def fifo_at_the_export_path(self):
        """A named pipe as the export path: the export path, the program's descriptors, how the
        reader opens the pipe, and how the test lets a reader still waiting go."""
        fifo = self.path("export.fifo")
        os.mkfifo(fifo)

        def let_go():
            # The program has ended: a reader still waiting for a writer is let go.
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass

        return fifo, {}, lambda: open(fifo, "rb"), let_go

    def pipe_on_standard_output(self):
        """The host's pipe as the program's standard output, named as the export path."""
        readable, writable = os.pipe()
        return "/dev/stdout", {"stdout": writable}, lambda: os.fdopen(readable, "rb"), lambda: os.close(writable)

    def test_a_pipe_at_the_export_path_receives_the_text(self):
        # The reader gets the whole text; the pipe stays a pipe and no file is made beside it.
        for name, pipe, files in (("fifo_at_the_export_path", self.fifo_at_the_export_path, ["export.fifo"]),
                                  ("standard_output_into_a_pipe", self.pipe_on_standard_output, [])):
            with self.subTest(name):
                export, descriptors, opened, let_go = pipe()
                try:
                    received = []

                    def read():
                        with opened() as f:
                            received.append(f.read())

                    # A daemon: a reader that no writer ever comes to keeps no test waiting.
                    reader = threading.Thread(target=read, daemon=True)
                    reader.start()
                    try:
                        self.run_export(export, **descriptors)
                    finally:
                        let_go()
                    reader.join(30)
                    self.assertEqual(received, [EXPORT_BYTES])
                    self.assertEqual(self.own_files(), files)
                    self.assertFalse([n for n in os.listdir(self.workdir) if ".tmp" in n])
                    for n in files:
                        self.assertTrue(stat.S_ISFIFO(os.stat(self.path(n)).st_mode))
                finally:
                    # Gone whatever happened, so that a failure here leaves the next case
                    # its own folder as it was.
                    for n in files:
                        if os.path.lexists(self.path(n)):
                            os.unlink(self.path(n))

    def test_standard_output_into_the_hosts_own_file(self):
        # The host's shell sends the program's output after its own lines, and its next
        # lines after the export: `>>` onto a log, and `>` after a header.
        for name, script in (
                ("appended", 'echo avant >> "$0"; "$@" >> "$0"; echo "après" >> "$0"'),
                ("after_a_header", '{ echo avant; "$@"; echo "après"; } > "$0"')):
            with self.subTest(redirection=name):
                log = self.path("journal.txt")
                with open(log, "wb") as f:
                    f.write("ligne du hôte\n".encode("utf-8") if name == "appended" else b"ancien journal\n")
                self.run_export("/dev/stdout", prefix=("sh", "-c", script, log))
                with open(log, "rb") as f:
                    kept = "ligne du hôte\n".encode("utf-8") if name == "appended" else b""
                    self.assertEqual(f.read(), kept + b"avant\n" + EXPORT_BYTES + "après\n".encode("utf-8"))
                self.assertEqual(self.own_files(), ["journal.txt"])
                os.unlink(log)

    def test_a_full_disk_takes_the_text_in_place(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to mount a small disk")
        # A disk of 64 KiB in a mount namespace of the test's own, where the program runs.
        disk = self.path("disque")
        os.mkdir(disk)
        holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c",
                                   'mount -t tmpfs -o size=64k tmpfs "$1" && echo ok && exec sleep 120', "sh", disk],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        if holder.stdout.readline() != b"ok\n":
            self.skipTest("no mount namespace here")
        inside = "/proc/%d/root%s" % (holder.pid, disk)
        with open(os.path.join(inside, "export.txt"), "wb") as f:
            f.write(b"o" * 8192)
        before = os.stat(os.path.join(inside, "export.txt")).st_ino
        # The rest of the disk is filled: no room for a second copy beside the old file.
        with open(os.path.join(inside, "plein"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"f" * 4096)
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOSPC)
        self.assertEqual(os.statvfs(inside).f_bavail, 0)

        self.run_export(os.path.join(disk, "export.txt"), prefix=("nsenter", "-t", str(holder.pid), "-m", "--"))

        with open(os.path.join(inside, "export.txt"), "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)
        self.assertEqual(os.stat(os.path.join(inside, "export.txt")).st_ino, before)
        self.assertEqual(sorted(os.listdir(inside)), ["export.txt", "plein"])
        self.assertEqual(os.listdir(disk), [])  # outside the namespace nothing was mounted

    def test_an_export_file_keeps_its_acl_and_its_attributes(self):
        path = self.path("export.txt")
        with open(path, "wb") as f:
            f.write(b"ancien")
        os.chmod(path, 0o640)
        # Another user, where the test's user namespace knows one (a user who is not root
        # runs the tests in one that knows only them); otherwise an entry of their own.
        named = "nobody" if mapped_user(65534) else pwd.getpwuid(os.getuid()).pw_name
        subprocess.run(["setfacl", "-m", "u:%s:rw" % named, path], check=True)
        subprocess.run(["setfattr", "-n", "user.origine", "-v", "module Zelvo", path], check=True)
        attributes = {name: os.getxattr(path, name) for name in os.listxattr(path)}
        mode = stat.S_IMODE(os.stat(path).st_mode)

        self.run_export(path)

        with open(path, "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)
        self.assertEqual({name: os.getxattr(path, name) for name in os.listxattr(path)}, attributes)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)
        acl = subprocess.run(["getfacl", "-cp", path], check=True, capture_output=True, text=True).stdout.split()
        # The owning group keeps its own bits; the ACL's mask is no group's.
        for entry in ("user:%s:rw-" % named, "group::r--", "mask::rw-"):
            self.assertIn(entry, acl)
        self.assertEqual(self.own_files(), ["export.txt"])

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
        program = self.start_with_settings()
        dialog = wait_dialog(program, 30)
        self.assertEqual(dialog.text, NOT_WRITTEN)
        shot = os.environ.get("ZELVO_SCREENSHOT_DIR")
        if shot:
            subprocess.run(["import", "-window", "root", os.path.join(shot, "export-not-written.png")], check=False)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)
        self.assertEqual(os.readlink(self.path("export.txt")), "boucle.txt")
        self.assertEqual(os.readlink(self.path("boucle.txt")), "export.txt")


# Another process's read lease on a file (a file server's): it says when a writer asks for
# it, and gives it up when it is told to.
LEASE_HOLDER = """
import fcntl, os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGIO})
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_RDLCK)
print("held", flush=True)
signal.sigwait({signal.SIGIO})
print("asked", flush=True)
sys.stdin.readline()
fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
print("given up", flush=True)
"""


class ExportUnderALease(ExportRun):
    def test_the_window_answers_while_a_lease_on_the_export_file_is_given_up(self):
        path = self.path("export.txt")
        with open(path, "wb") as f:
            f.write(b"ancien")
        holder = subprocess.Popen([sys.executable, "-c", LEASE_HOLDER, path], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        if holder.stdout.readline() != b"held\n":
            self.skipTest("no lease can be taken here")
        program = self.start_export(path)
        asked = []
        reader = threading.Thread(target=lambda: asked.append(holder.stdout.readline()), daemon=True)
        reader.start()
        wait_for(lambda: asked, 60, "the export to ask for the lease")
        self.assertEqual(asked, [b"asked\n"])
        # The holder keeps its lease while the window is looked at: the window answers.
        self.assert_window_answers(program, "export-under-a-lease.png")
        self.assertTrue(program.running())
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"ancien")
        holder.stdin.write(b"\n")
        holder.stdin.flush()
        self.assertEqual(holder.stdout.readline(), b"given up\n")
        self.assertEqual(program.wait(30), 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), EXPORT_BYTES)
        self.assertEqual(self.own_files(), ["export.txt"])


LINE = "A-100;Clé à molette « spéciale »;3;été\n"


class SlowReader:
    """A host that takes the export from a pipe 8 KiB at a time, every half second, until
    it is told to take the rest at once."""

    def __init__(self, fifo):
        self.received = bytearray()
        self.hurry = threading.Event()
        self.thread = threading.Thread(target=self.read, args=(fifo,), daemon=True)
        self.thread.start()

    def read(self, fifo):
        with open(fifo, "rb", buffering=0) as f:
            while True:
                if not self.hurry.is_set():
                    time.sleep(0.5)
                chunk = f.read(8192 if not self.hurry.is_set() else 1 << 20)
                if not chunk:
                    return
                self.received += chunk


class ExportToPipeReaders(ExportRun):
    """A large export into a pipe whose reader is slow, or takes nothing."""

    def start_large_export(self, *options):
        text = LINE * (1024 * 1024 // len(LINE.encode("utf-8")))
        self.expected = expected_export(text)
        with open(self.path("export-source.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        self.start_configurator("--simulate-user", "--export-text-file", self.path("export-source.txt"), *options)
        os.mkfifo(self.path("export.fifo"))

    def start_slow_export(self, *options):
        self.start_large_export(*options)
        self.reader = SlowReader(self.path("export.fifo"))
        self.addCleanup(self.reader.thread.join, 30)
        self.addCleanup(self.reader.hurry.set)
        program = self.start_export(self.path("export.fifo"))
        wait_for(lambda: self.reader.received, 60, "the export to begin")
        return program

    def assert_still_writing(self, program):
        self.assertTrue(program.running())
        self.assertLess(len(self.reader.received), len(self.expected))

    def finish(self, program):
        self.reader.hurry.set()
        self.assertEqual(program.wait(60), 0)
        self.reader.thread.join(30)
        self.assertTrue(self.reader.received == self.expected, "the pipe did not receive the export")

    def test_the_window_answers_while_a_slow_reader_takes_the_export(self):
        program = self.start_slow_export()
        self.assert_window_answers(program, "export-slow-reader.png")
        self.assert_still_writing(program)
        self.finish(program)

    def test_the_window_closed_during_the_export_goes_and_the_export_completes(self):
        program = self.start_slow_export()
        self.screen.request_close(self.screen.wait_window())
        wait_for(lambda: self.screen.find(CAPTION) is None, 10, "the window to go")
        self.assert_still_writing(program)
        self.finish(program)


    def test_new_windows_go_with_the_main_window_while_the_export_is_written(self):
        # The page after the login opens a page in a new window, then the export page.
        program = self.start_slow_export("--after-login", "/Ouvrir?cible=%2FNeutre&suite=1")
        new_window = "Neutre - " + HOST
        self.screen.wait_window(new_window)
        self.screen.request_close(self.screen.wait_window())
        wait_for(lambda: self.screen.find(CAPTION) is None, 10, "the window to go")
        wait_for(lambda: self.screen.find(new_window) is None, 10, "the new window to go with it")
        self.assert_still_writing(program)
        self.finish(program)

    def test_a_reader_that_takes_nothing_still_ends_the_write(self):
        self.start_large_export()
        # It holds the pipe open and never reads: past the bound, the write gives up.
        holder = os.open(self.path("export.fifo"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, holder)
        program = self.start_export(self.path("export.fifo"))
        dialog = wait_dialog(program, 60)
        self.assertEqual(dialog.text, NOT_WRITTEN)
        dialog.press_ok()
        self.assertEqual(program.wait(10), 0)


if __name__ == "__main__":
    main()
