"""The engine's web process, which runs the configurator's pages, is confined: it runs in a
mount namespace of its own (the engine's bubblewrap sandbox), not in the program's. Where
the sandbox cannot start, the program runs without it, says so on standard error and does
its whole job."""

import os
import stat
import subprocess
import unittest

from harness import PROGRAM, SAMPLE_EXPORT, EngineTest, Program, settings_file, wait_for, web_processes

BUBBLEWRAP = "/usr/bin/bwrap"
NO_SANDBOX = ("Configurateur web Zelvo : le bac \u00e0 sable du navigateur int\u00e9gr\u00e9 ne peut pas "
              "d\u00e9marrer sur ce syst\u00e8me ; les pages s'ouvrent sans lui.")

# Ways for bubblewrap to fail: the script that stands in its place, and its mode.
BROKEN_BUBBLEWRAP = [
    ("fails", "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n", 0o755),
    ("not executable", "", 0o644),
    ("hangs", "#!/bin/sh\nexec sleep 60\n", 0o755),
]


class InPrivateMounts(Program):
    """The program in a mount namespace of its own, where `replacement` stands in for
    bubblewrap; nothing outside the namespace sees the change."""

    def __init__(self, replacement, *args):
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", replacement, BUBBLEWRAP, PROGRAM, *args]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)


def is_web_process(pid):
    """The engine's web process itself, not the sandbox launcher that names it."""
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[0].endswith(b"/WebKitWebProcess")


def mount_namespace(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


class Sandbox(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()

    def test_without_a_working_bubblewrap_the_whole_job_runs_unconfined_and_says_so(self):
        for name, script, mode in BROKEN_BUBBLEWRAP:
            with self.subTest(name):
                workdir = self.path(name.replace(" ", "-"))
                os.mkdir(workdir)
                replacement = os.path.join(workdir, "bwrap")
                with open(replacement, "w") as f:
                    f.write(script)
                os.chmod(replacement, mode)
                self.start_configurator("--simulate-user")
                settings_file(os.path.join(workdir, "zelvo.ini"))
                export = os.path.join(workdir, "export.txt")
                program = InPrivateMounts(replacement, export, os.path.join(workdir, "zelvo.ini"))
                self.programs.append(program)
                try:
                    self.check_unconfined_job(program, export)
                finally:
                    program.kill()
                    self.configurator.stop()
                    self.assert_credentials_only_in_login_post()
                    self.configurator = None

    def check_unconfined_job(self, program, export):
        pages = wait_for(lambda: [p for p in web_processes(program.process.pid) if is_web_process(p)] or
                         not program.running(), 30, "the web process")
        self.assertTrue(program.running(), "the program ended with status %s" % program.process.returncode)
        # The web process shares the program's mounts: it runs without the sandbox.
        own = mount_namespace(program.process.pid)
        for pid in pages:
            self.assertEqual(mount_namespace(pid), own)
        self.assertEqual(program.wait(60), 0)
        with open(export, "rb") as f:
            self.assertEqual(f.read(), SAMPLE_EXPORT.replace("\n", "\r\n").encode("cp1252") + b"\r\n")
        output = program.process.stdout.read().decode("utf-8", "replace").splitlines()
        self.assertEqual(output.count(NO_SANDBOX), 1, output)

    def test_with_a_working_bubblewrap_the_sandbox_is_on_without_a_word(self):
        self.assertTrue(os.stat(BUBBLEWRAP).st_mode & stat.S_IXUSR)
        self.start_configurator("--simulate-user")
        settings_file(self.path("zelvo.ini"))
        program = self.start_program(self.path("export.txt"), self.path("zelvo.ini"))
        pages = wait_for(lambda: [p for p in web_processes(program.process.pid) if is_web_process(p)], 30,
                         "the web process")
        for pid in pages:
            self.assertNotEqual(mount_namespace(pid), mount_namespace(program.process.pid))
        self.assertEqual(program.wait(60), 0)
        self.assertEqual(self.read_export(), SAMPLE_EXPORT.replace("\n", "\r\n").encode("cp1252") + b"\r\n")
        output = program.process.stdout.read().decode("utf-8", "replace")
        self.assertNotIn("bac \u00e0 sable", output)

    def test_web_process_runs_in_its_own_mount_namespace(self):
        self.start_configurator()
        settings_file(self.path("zelvo.ini"))
        program = self.start_program(self.path("export.txt"), self.path("zelvo.ini"))
        window = self.screen.wait_window()
        wait_for(lambda: ("GET", "/Login") in self.configurator.paths(), 20, "the login page request")
        pages = wait_for(lambda: [p for p in web_processes(program.process.pid) if is_web_process(p)], 20,
                         "the web process")
        own = mount_namespace(program.process.pid)
        for pid in pages:
            self.assertNotEqual(mount_namespace(pid), own)
            # The user's files are out of its sight.
            self.assertFalse(os.path.exists("/proc/%d/root%s" % (pid, self.workdir)))
        self.screen.request_close(window)
        self.assertEqual(program.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
