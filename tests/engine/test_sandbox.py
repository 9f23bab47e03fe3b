"""The engine's web process, which runs the configurator's pages, is confined: it runs in a
mount namespace of its own (the engine's bubblewrap sandbox), not in the program's."""

import os
import unittest

from harness import EngineTest, settings_file, wait_for, web_processes


def is_web_process(pid):
    """The engine's web process itself, not the sandbox launcher that names it."""
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[0].endswith(b"/WebKitWebProcess")


def mount_namespace(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


class Sandbox(EngineTest):
    credentials = ("jean.dupont", "s3cret")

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
