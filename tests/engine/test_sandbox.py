"""The engine's web process, which runs the configurator's pages, is confined: it runs in a
mount namespace of its own (the engine's bubblewrap sandbox), not in the program's. Where
the sandbox cannot start, the program runs without it, says so on standard error and does
its whole job."""

import os
import socket
import stat
import subprocess
import threading
import unittest

from harness import (CAPTION, PROGRAM, SAMPLE_EXPORT, EngineTest, Program, expected_export, settings_file, wait_for, web_processes,
                     window_named)
from gi.repository import Gio, GLib  # noqa: E402

BUBBLEWRAP = "/usr/bin/bwrap"
NO_SANDBOX = ("Configurateur web Zelvo : le bac \u00e0 sable du navigateur int\u00e9gr\u00e9 ne peut pas "
              "d\u00e9marrer sur ce syst\u00e8me ; les pages s'ouvrent sans lui.")

DBUS_PROXY = "/usr/bin/xdg-dbus-proxy"

# Ways for the sandbox to fail: the script that stands in for bubblewrap or the engine's
# D-Bus proxy, its mode, and which it stands in for.
BROKEN_BUBBLEWRAP = [
    ("fails", "#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n", 0o755, BUBBLEWRAP),
    ("not executable", "", 0o644, BUBBLEWRAP),
    ("hangs", "#!/bin/sh\nexec sleep 60\n", 0o755, BUBBLEWRAP),
    ("no D-Bus proxy", "", 0o644, DBUS_PROXY),
    ("a D-Bus proxy that fails", "#!/bin/sh\nexit 1\n", 0o755, DBUS_PROXY),
]


class InPrivateMounts(Program):
    """The program in a mount namespace of its own, where `replacement` stands in for
    `target` (bubblewrap unless told); nothing outside the namespace sees the change."""

    def __init__(self, replacement, *args, target=BUBBLEWRAP):
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", replacement, target, PROGRAM, *args]
        if os.geteuid() != 0:
            # A user who is not root mounts in a user namespace of their own, and the program
            # then runs as them again, as tests/own-network.sh runs the test.
            command[1:1] = ["--user", "--map-root-user"]
            command[command.index(PROGRAM):command.index(PROGRAM)] = [
                "unshare", "--user", "--map-user=%d" % os.getuid(), "--map-group=%d" % os.getgid(), "--"]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)


class InEnvironment(Program):
    """The program with `changes` made to the test's environment (None removes a name)."""

    def __init__(self, changes, *args):
        env = dict(os.environ)
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)


def is_web_process(pid):
    """The engine's web process itself, not the sandbox launcher that names it."""
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[0].endswith(b"/WebKitWebProcess")


def mount_namespace(pid):
    return os.readlink("/proc/%d/ns/mnt" % pid)


def network_processes(pid):
    """The engine's network processes that descend from `pid` (they run unconfined, with the
    program's environment as it was when the engine started them)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if not f.read().split(b"\0")[0].endswith(b"/WebKitNetworkProcess"):
                    continue
            p = int(entry)
            while p > 1:
                with open("/proc/%d/stat" % p) as f:
                    p = int(f.read().rsplit(")", 1)[1].split()[1])
                if p == pid:
                    found.append(int(entry))
                    break
        except (OSError, IndexError, ValueError):
            continue
    return found


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(item.decode().split("=", 1) for item in f.read().split(b"\0") if b"=" in item)


def accessibility_bus():
    """The accessibility bus's address, as the session bus gives it."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                          GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def closed_port():
    """A loopback TCP port that nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SilentBus:
    """A Unix socket that takes every connection and never says a word, as a bus that hangs
    does."""

    def __init__(self, path):
        self.path = path
        self.listening = socket.socket(socket.AF_UNIX)
        self.listening.bind(path)
        self.listening.listen(16)
        self.held = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listening.accept()
            except OSError:
                return
            self.held.append(connection)

    def close(self):
        self.listening.shutdown(socket.SHUT_RDWR)
        self.listening.close()
        self.thread.join(10)
        for connection in self.held:
            connection.close()


class Sandbox(EngineTest):
    credentials = ("jean.dupont", "s3cret")

    def read_export(self):
        with open(self.path("export.txt"), "rb") as f:
            return f.read()

    def each(self, cases, start, check):
        """For each case, `start(case, folder, export, settings)` starts the program on a
        configurator of its own, and `check(case, program, export)` looks at its run."""
        for case in cases:
            with self.subTest(case[0]):
                folder = self.path(case[0].replace(" ", "-"))
                os.mkdir(folder)
                self.start_configurator("--simulate-user")
                settings = os.path.join(folder, "zelvo.ini")
                settings_file(settings)
                export = os.path.join(folder, "export.txt")
                program = start(case, folder, export, settings)
                self.programs.append(program)
                try:
                    check(case, program, export)
                finally:
                    program.kill()
                    self.configurator.stop()
                    self.assert_credentials_only_in_login_post()
                    self.configurator = None

    def test_without_a_working_bubblewrap_the_whole_job_runs_unconfined_and_says_so(self):
        def start(case, folder, export, settings):
            name, script, mode, target = case
            replacement = os.path.join(folder, os.path.basename(target))
            with open(replacement, "w") as f:
                f.write(script)
            os.chmod(replacement, mode)
            return InPrivateMounts(replacement, export, settings, target=target)

        self.each(BROKEN_BUBBLEWRAP, start, lambda case, program, export: self.check_job(program, export, False))

    def test_a_bus_that_leads_nowhere_never_stops_the_program(self):
        session = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        socket_path = session[len("unix:path="):].split(",")[0]
        # A folder whose name the address must escape, holding a link to the real bus.
        escaped = self.path("bus partout")
        os.mkdir(escaped)
        os.symlink(socket_path, os.path.join(escaped, "bus"))
        cases = [
            # name, changes to the environment, whether the pages run confined
            ("session bus nowhere", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}, True),
            ("accessibility bus nowhere", {"AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/bus"}, True),
            ("a socket that refuses", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.refusing_socket()}, True),
            ("nowhere first, then the bus", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus;" + session}, True),
            ("a relative path", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=nulle-part/bus"}, True),
            # A bus that answers, but whose folder the engine's proxy cannot mount.
            ("an escaped folder", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + escaped.replace(" ", "%20") + "/bus"},
             False),
            # No search path: every program of the probe is named by its absolute path.
            ("no search path", {"PATH": "/nowhere"}, True),
            # A socket that takes the connection and never answers.
            ("a session bus that never answers", {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.silent_bus()}, True),
            ("an accessibility bus that never answers", {"AT_SPI_BUS_ADDRESS": "unix:path=" + self.silent_bus()},
             True),
        ]

        def start(case, folder, export, settings):
            return InEnvironment(case[1], export, settings)

        self.each(cases, start, lambda case, program, export: self.check_job(program, export, case[2]))

    def silent_bus(self):
        if not hasattr(self, "silent"):
            self.silent = SilentBus(self.path("muet.sock"))
            self.addCleanup(self.silent.close)
        return self.silent.path

    def test_a_bus_address_keeps_its_first_entry_that_answers(self):
        session = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        accessibility = accessibility_bus()
        dead = "tcp:host=127.0.0.1,port=%d" % closed_port()
        silent = "unix:path=" + self.silent_bus()
        cases = [
            # name, the variable, its value, what the engine's processes get
            ("session bus after a dead TCP entry", "DBUS_SESSION_BUS_ADDRESS", dead + ";" + session, session),
            ("session bus between silent ones", "DBUS_SESSION_BUS_ADDRESS", silent + ";" + session + ";" + silent,
             session),
            ("accessibility bus after a dead TCP entry", "AT_SPI_BUS_ADDRESS", dead + ";" + accessibility,
             accessibility),
            ("accessibility bus after a silent one", "AT_SPI_BUS_ADDRESS", silent + ";" + accessibility, accessibility),
        ]

        for name, variable, value, kept in cases:
            with self.subTest(name):
                self.start_configurator()
                folder = self.path(name.replace(" ", "-"))
                os.mkdir(folder)
                settings_file(os.path.join(folder, "zelvo.ini"))
                program = InEnvironment({variable: value}, os.path.join(folder, "export.txt"),
                                        os.path.join(folder, "zelvo.ini"))
                self.programs.append(program)
                try:
                    network = wait_for(lambda: network_processes(program.process.pid) or not program.running(), 30,
                                       "the engine's network process")
                    self.assertTrue(program.running(), "the program ended with status %s" % program.process.returncode)
                    self.assertEqual(environment_of(network[0]).get(variable), kept)
                    # The program is on the accessibility bus, as its window shows.
                    wait_for(lambda: window_named(program.process.pid, CAPTION), 30,
                             "the window on the accessibility bus")
                    self.screen.request_close(self.screen.wait_window())
                    self.assertEqual(program.wait(20), 0)
                finally:
                    program.kill()
                    self.configurator.stop()
                    self.configurator = None

    def refusing_socket(self):
        """A Unix socket that nothing listens on any more."""
        path = self.path("ferme.sock")
        s = socket.socket(socket.AF_UNIX)
        s.bind(path)
        s.close()
        return path

    def check_job(self, program, export, confined):
        pages = wait_for(lambda: [p for p in web_processes(program.process.pid) if is_web_process(p)] or
                         not program.running(), 30, "the web process")
        self.assertTrue(program.running(), "the program ended with status %s" % program.process.returncode)
        # Confined, the web process has mounts of its own; without the sandbox it shares the
        # program's.
        own = mount_namespace(program.process.pid)
        for pid in pages:
            self.assertEqual(mount_namespace(pid) != own, confined)
        self.assertEqual(program.wait(60), 0)
        with open(export, "rb") as f:
            self.assertEqual(f.read(), expected_export(SAMPLE_EXPORT))
        output = program.process.stdout.read().decode("utf-8", "replace").splitlines()
        self.assertEqual(output.count(NO_SANDBOX), 0 if confined else 1, output)

    def test_with_a_working_bubblewrap_the_sandbox_is_on_without_a_word(self):
        self.assertTrue(os.stat(BUBBLEWRAP).st_mode & stat.S_IXUSR)
        self.start_configurator("--simulate-user")
        program = self.start_with_settings()
        pages = wait_for(lambda: [p for p in web_processes(program.process.pid) if is_web_process(p)], 30,
                         "the web process")
        for pid in pages:
            self.assertNotEqual(mount_namespace(pid), mount_namespace(program.process.pid))
        self.assertEqual(program.wait(60), 0)
        self.assertEqual(self.read_export(), expected_export(SAMPLE_EXPORT))
        output = program.process.stdout.read().decode("utf-8", "replace")
        self.assertNotIn("bac \u00e0 sable", output)

    def test_web_process_runs_in_its_own_mount_namespace(self):
        self.start_configurator()
        program = self.start_with_settings()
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
