"""Drives the real Project1 against the stand-in configurator, on the display that
with-display.sh provides: starts both, reads the program's dialogs the way a screen reader
does (AT-SPI), answers them, and looks at the window through the X server."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from Xlib import X, Xatom, display as xdisplay, protocol  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PROGRAM = os.environ.get("ZELVO_PROGRAM", os.path.join(ROOT, "build", "Project1"))
CONFIGURATOR = os.path.join(ROOT, "standin", "configurator.py")
HOST = os.environ.get("ZELVO_CONFIGURATOR_HOST", "127.0.0.1")
LOGIN_URL = "http://%s:8020/Login" % HOST
CAPTION = "Configurateur web Zelvo"

sys.path.insert(0, os.path.join(ROOT, "standin"))
from configurator import SAMPLE_EXPORT  # noqa: E402,F401  (the text of the stand-in's export page)
from export_bytes import expected_export  # noqa: E402,F401


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out after %ss waiting for %s" % (timeout, what))


def mapped_user(uid):
    """Whether `uid` is a user of this process's user namespace."""
    with open("/proc/self/uid_map") as f:
        for line in f:
            inside, _, count = (int(n) for n in line.split())
            if inside <= uid < inside + count:
                return True
    return False


def settings_file(path, version="1", user_id="jean.dupont", password="s3cret", encoding="cp1252"):
    lines = []
    if version is not None:
        lines += ["[General]", "Version=" + version]
    if user_id is not None or password is not None:
        lines.append("[Utilisateur]")
        if user_id is not None:
            lines.append("Identifiant=" + user_id)
        if password is not None:
            lines.append("MDP=" + password)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode(encoding))


def stop_process(process, seconds):
    """Asks the process to end, and kills it if it has not within `seconds`."""
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Configurator:
    """The stand-in configurator on 127.0.0.1:8020, recording every request."""

    def __init__(self, workdir, *options):
        own = tempfile.mkdtemp(prefix="configurator-", dir=workdir)
        self.record = os.path.join(own, "requests.jsonl")
        ready = os.path.join(own, "ready")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", CONFIGURATOR, "--host", HOST, "--record", self.record,
             "--ready-file", ready, "--lifetime", "120", *options])
        wait_for(lambda: os.path.exists(ready) or self.process.poll() is not None, 10, "the configurator")
        if self.process.poll() is not None:
            raise AssertionError("the stand-in configurator did not start (port 8020 taken?)")

    def requests(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def paths(self):
        return [(r["method"], r["path"]) for r in self.requests()]

    def form(self, path):
        """The fields of the last POST to `path`, decoded."""
        posts = [r for r in self.requests() if r["method"] == "POST" and r["path"] == path]
        return dict(urllib.parse.parse_qsl(posts[-1]["body"], keep_blank_values=True)) if posts else None

    def busy(self, page):
        """Whether `page` has told that its script starts to keep it busy."""
        return any(r["method"] == "POST" and r["path"] == "/Occupation" and r["body"] == page
                   for r in self.requests())

    def stop(self):
        stop_process(self.process, 5)


class Program:
    def __init__(self, *args):
        env = dict(os.environ)
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("Project1 did not end within %ss" % timeout)

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def web_processes(pid):
    """The engine's web processes that descend from `pid`."""
    parents, commands = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                commands[int(entry)] = f.read()
        except (OSError, IndexError, ValueError):
            continue
    found = []
    for child, command in commands.items():
        if b"WebKitWebProcess" not in command:
            continue
        p = parents.get(child)
        while p and p > 1:
            if p == pid:
                found.append(child)
                break
            p = parents.get(p)
    return found


def texts_shown(pid):
    """Every accessible name and text that the program shows, web content included."""
    app = _application(pid)
    found = []
    for node in _walk(app):
        try:
            if node.get_name():
                found.append(node.get_name())
            text = node.get_text_iface()
            if text is not None:
                found.append(text.get_text(0, -1))
        except gi.repository.GLib.Error:
            continue
    return found


# --- Dialogs, read through the accessibility bus -----------------------------------------

def _application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def _walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        # The tree is read while pages change: a child whose page has just gone is skipped,
        # and the caller's wait reads the tree again.
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from _walk(child, depth + 1)


def _dialogs(pid):
    app = _application(pid)
    if app is None:
        return []
    found = []
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        try:
            if window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG) and \
                    window.get_state_set().contains(Atspi.StateType.SHOWING):
                found.append(window)
        except gi.repository.GLib.Error:
            continue
    return found


def window_named(pid, title):
    """The program's window titled `title`, while it is shown."""
    app = _application(pid)
    if app is None:
        return None
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        try:
            if window.get_name() == title and window.get_state_set().contains(Atspi.StateType.SHOWING):
                return window
        except gi.repository.GLib.Error:
            continue
    return None


def nodes(node, role):
    return [n for n in _walk(node) if n.get_role() == role]


def all_nodes(pid):
    """The program's nodes, or none while the tree changes under the read (a wait reads again)."""
    try:
        return list(_walk(_application(pid)))
    except gi.repository.GLib.Error:
        return []


def node_named(pid, role, name):
    """The program's first node of `role` named `name`, or None."""
    for node in all_nodes(pid):
        try:
            if node.get_role() == role and node.get_name() == name:
                return node
        except gi.repository.GLib.Error:
            continue
    return None


def buttons(node):
    """The buttons that the window shows."""
    return [n.get_name() for n in nodes(node, Atspi.Role.PUSH_BUTTON)
            if n.get_state_set().contains(Atspi.StateType.SHOWING)]


def press(node, name):
    for n in nodes(node, Atspi.Role.PUSH_BUTTON):
        if n.get_name() == name:
            Atspi.Action.do_action(n, 0)
            return
    raise AssertionError("no button '%s' among %s" % (name, buttons(node)))


def name_field(node):
    """The file chooser's field for the file's name."""
    for n in nodes(node, Atspi.Role.TEXT):
        if n.get_state_set().contains(Atspi.StateType.EDITABLE):
            return n
    raise AssertionError("the file chooser has no name field")


class Dialog:
    def __init__(self, node):
        self.node = node
        self.title = node.get_name()
        self.labels = [n.get_name() for n in _walk(node) if n.get_role() == Atspi.Role.LABEL and n.get_name()]
        self.text = "\n".join(self.labels)

    def press_ok(self):
        for n in _walk(self.node):
            if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name() == "OK":
                Atspi.Action.do_action(n, 0)
                return
        raise AssertionError("the dialog has no OK button")


def wait_dialog(program, timeout=20):
    nodes = wait_for(lambda: program.running() and _dialogs(program.process.pid), timeout, "a dialog")
    return Dialog(nodes[0])


def window_titles(pid):
    app = _application(pid)
    if app is None:
        return []
    return [app.get_child_at_index(i).get_name() for i in range(app.get_child_count())]


# --- The window, seen through the X server -----------------------------------------------

class Screen:
    def __init__(self):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root
        self.net_wm_name = self.display.intern_atom("_NET_WM_NAME")
        self.utf8 = self.display.intern_atom("UTF8_STRING")

    def close(self):
        self.display.close()

    def title(self, window):
        prop = window.get_full_property(self.net_wm_name, self.utf8)
        if prop:
            return prop.value.decode("utf-8") if isinstance(prop.value, bytes) else str(prop.value)
        name = window.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else name

    def find(self, title):
        for window in self.root.query_tree().children:
            try:
                attrs = window.get_attributes()
                if attrs.map_state == X.IsViewable and self.title(window) == title:
                    return window
            except Exception:
                continue
        return None

    def wait_window(self, title=CAPTION, timeout=20):
        return wait_for(lambda: self.find(title), timeout, "the window '%s'" % title)

    def geometry(self, window):
        g = window.get_geometry()
        return g.x, g.y, g.width, g.height

    def motif_hints(self, window):
        atom = self.display.intern_atom("_MOTIF_WM_HINTS")
        prop = window.get_full_property(atom, X.AnyPropertyType)
        return list(prop.value) if prop else None

    def icon_sizes(self, window):
        atom = self.display.intern_atom("_NET_WM_ICON")
        prop = window.get_full_property(atom, Xatom.CARDINAL)
        values, sizes = (list(prop.value) if prop else []), []
        while len(values) >= 2:
            width, height = values[0], values[1]
            sizes.append((width, height))
            values = values[2 + width * height:]
        return sizes

    def resize(self, window, width, height):
        window.configure(width=width, height=height)
        self.display.sync()

    def request_close(self, window):
        """What a window manager sends when the user clicks the close button."""
        protocols = self.display.intern_atom("WM_PROTOCOLS")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.display.sync()


# The status of a run in which every test was skipped, for CTest to report it as skipped.
SKIPPED_STATUS = 77


class _Result(unittest.TextTestResult):
    """Notes whether any test or subtest ran to an outcome other than a skip."""

    ran = False

    def addSuccess(self, test):
        self.ran = True
        super().addSuccess(test)

    def addSubTest(self, test, subtest, err):
        if err is None:
            self.ran = True
        super().addSubTest(test, subtest, err)

    def addExpectedFailure(self, test, err):
        self.ran = True
        super().addExpectedFailure(test, err)


class _Runner(unittest.TextTestRunner):
    resultclass = _Result


def main():
    """unittest.main, but a run in which every test was skipped ends with SKIPPED_STATUS."""
    program = unittest.main(testRunner=_Runner, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED_STATUS if result.skipped and not result.ran else 0)


class EngineTest(unittest.TestCase):
    """A fresh folder for each test, and a check after it that no credential reached the
    configurator outside the login form's own submission."""

    credentials = ()
    # A home of the test's own, in its folder: whatever might be saved by default, and the
    # file chooser's first folder, are there, where the test looks.
    own_home = False

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="zelvo-engine-")
        self.configurator = None
        self.programs = []
        self.screen = Screen()
        if self.own_home:
            self.real_home = os.environ.get("HOME")
            os.environ["HOME"] = self.path("maison")
            os.mkdir(os.environ["HOME"])

    def tearDown(self):
        if self.own_home:
            if self.real_home is None:
                os.environ.pop("HOME", None)
            else:
                os.environ["HOME"] = self.real_home
        for program in self.programs:
            program.kill()
        self.screen.close()
        if self.configurator:
            self.configurator.stop()
            self.assert_credentials_only_in_login_post()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def start_configurator(self, *options):
        self.configurator = Configurator(self.workdir, *options)
        return self.configurator

    def start_program(self, *args):
        program = Program(*args)
        self.programs.append(program)
        return program

    def start_with_settings(self, export=None):
        """The program as the host starts it, on the test's settings file of the sample user,
        exporting to the test's export.txt (or to `export`)."""
        settings_file(self.path("zelvo.ini"))
        return self.start_program(export or self.path("export.txt"), self.path("zelvo.ini"))

    def assert_credentials_only_in_login_post(self):
        # The message says where a credential went, never the credential itself.
        secrets = [(kind, secret) for kind, secret in zip(("identifier", "password"), self.credentials) if secret]

        def hidden(text):
            for kind, secret in secrets:
                text = text.replace(secret, "<%s>" % kind)
            return text

        for r in self.configurator.requests():
            if r["method"] == "POST" and r["path"] == "/Login":
                continue
            where = hidden(urllib.parse.unquote_plus(urllib.parse.urlsplit(r["path"]).path))
            for field in ("path", "body", "referer"):
                text = urllib.parse.unquote_plus(r[field])
                for kind, secret in secrets:
                    if secret in text:
                        self.fail("the %s reached the %s of %s %s" % (kind, field, r["method"], where))
