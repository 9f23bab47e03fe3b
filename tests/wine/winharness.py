"""What the tests of the real Project1.exe under Wine share: where the programs of the build
are, how a Windows program names a path, the Wine prefix's first start, and the probe that
reads windows and boxes through the Win32 API."""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "engine"))

WINE = os.path.join(HERE, "wine-run.sh")
BUILD = os.path.join(ROOT, "build-windows")
PROGRAM = os.environ.get("ZELVO_WIN_PROGRAM", os.path.join(BUILD, "Project1.exe"))
PROBE = os.environ.get("ZELVO_PROBE", os.path.join(BUILD, "tests", "probe.exe"))


def windows_path(path):
    """The path as a Windows program of this Wine prefix names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(*args, timeout=120):
    """Runs a Windows program to its end, its output unread; one that fails fails with what
    it wrote on its error output."""
    out = subprocess.run([WINE, *args], timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if out.returncode:
        raise AssertionError("%s ended with status %d: %s"
                             % (" ".join(args), out.returncode, out.stderr.decode("utf-8", "replace")[-2000:]))


def wine_json(*args, environment=None, timeout=60):
    """Runs a helper program of the tests; its last line of output is its answer, in JSON.
    A run that answers nothing (Wine or wine-run.sh failed before the program said a word)
    fails with what they said instead."""
    out = subprocess.run([WINE, *args], capture_output=True, timeout=timeout, env=environment)
    lines = out.stdout.decode("utf-8").strip().splitlines()
    if not lines:
        raise AssertionError("%s said nothing (status %d): %s"
                             % (" ".join(args), out.returncode, out.stderr.decode("utf-8", "replace")[-2000:]))
    return json.loads(lines[-1])


def probe(*args, environment=None, timeout=60):
    return wine_json(PROBE, *args, environment=environment, timeout=timeout)


def make_prefix():
    """Starts the prefix's desktop process on this test's display, the prefix being first
    copied from the one made once per run (wine-run.sh): every program of the test then
    runs beside it. Without Mono and Gecko, whose installers would wait for an answer."""
    environment = dict(os.environ, WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([WINE, "wineboot", "-i"], env=environment, check=True, timeout=240,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_program(*args, environment=None):
    """Project1.exe started under Wine with `args`, its output dropped."""
    return subprocess.Popen([WINE, PROGRAM, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=environment)


def end(process):
    """Kills the process unless it has ended already."""
    if process and process.poll() is None:
        process.kill()
        process.wait()
