"""Benchmarks of Project1 against a bare WebKitGTK window on the same engine, page and
display. Prints each figure with its ratio; run through ./dev.sh bench."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "engine"))

from harness import LOGIN_URL, Configurator, settings_file, wait_for, web_processes  # noqa: E402

BUILD = os.environ.get("ZELVO_BUILD_DIR", os.path.join(os.path.dirname(HERE), "build"))
PROGRAM = os.path.join(BUILD, "Project1")
BARE = os.path.join(BUILD, "bare_window")
RUNS = int(os.environ.get("ZELVO_BENCH_RUNS", "7"))
BASE = LOGIN_URL.rsplit("/", 1)[0]


def measures(configurator, since):
    """The figures that the pages reported after `since` (seconds since the epoch)."""
    found = {}
    for r in configurator.requests():
        if r["path"] == "/Mesure" and r["time"] >= since:
            for pair in r["body"].split("&"):
                key, _, value = pair.partition("=")
                found[key] = float(value)
    return found


def tree(pid):
    return [pid] + web_processes(pid) + network_processes(pid)


def network_processes(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if b"WebKitNetworkProcess" in command and parent == pid:
                found.append(int(entry))
    return found


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


class Sampler:
    """Peak of the summed resident memory of a process and its engine processes."""

    def __init__(self, process):
        self.process, self.peak = process, 0

    def sample(self):
        if self.process.poll() is None:
            self.peak = max(self.peak, rss_kib(tree(self.process.pid)))


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_sampling(condition, timeout, what, sampler=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if sampler:
            sampler.sample()
        value = condition()
        if value:
            return value
        time.sleep(0.005)
    raise AssertionError("timed out waiting for " + what)


def startup(workdir):
    configurator = Configurator(workdir, "--bench")
    settings = os.path.join(workdir, "zelvo.ini")
    settings_file(settings)
    program_ms, bare_ms = [], []
    try:
        for _ in range(RUNS):
            start = time.time()
            p = subprocess.Popen([PROGRAM, os.path.join(workdir, "export.txt"), settings])
            m = wait_for(lambda: measures(configurator, start).get("rempli"), 30, "the fill")
            program_ms.append(m - start * 1000)
            stop(p)
            start = time.time()
            b = subprocess.Popen([BARE, LOGIN_URL])
            m = wait_for(lambda: measures(configurator, start).get("charge"), 30, "the load")
            bare_ms.append(m - start * 1000)
            stop(b)
    finally:
        configurator.stop()
    return statistics.median(program_ms), statistics.median(bare_ms)


def export_text(megabytes):
    line = "A-100;Clé à molette « spéciale »;3;été\n"
    count = megabytes * 1024 * 1024 // len(line.encode("utf-8"))
    return line * count


def capture(workdir, megabytes):
    text = export_text(megabytes)
    text_file = os.path.join(workdir, "export-%d.txt" % megabytes)
    with open(text_file, "w", encoding="utf-8") as f:
        f.write(text)
    configurator = Configurator(workdir, "--bench", "--simulate-user", "--export-text-file", text_file,
                                "--lifetime", "600")
    settings = os.path.join(workdir, "zelvo.ini")
    settings_file(settings)
    export = os.path.join(workdir, "export.txt")
    try:
        if os.path.exists(export):
            os.remove(export)
        start = time.time()
        p = subprocess.Popen([PROGRAM, export, settings])
        program_memory = Sampler(p)
        wait_sampling(lambda: os.path.exists(export), 300, "the export file", program_memory)
        # The rename that puts the file in place sets its change time: that, and not the
        # moment this loop notices the file (it also samples memory), is when it was there.
        written = os.stat(export).st_ctime_ns / 1e9
        loaded = wait_for(lambda: measures(configurator, start).get("charge"), 30, "the export page's load")
        while p.poll() is None:
            program_memory.sample()
            time.sleep(0.005)
        capture_ms = written * 1000 - loaded
        own_render = measures(configurator, start).get("render_ms", float("nan"))
        expected = text.replace("\n", "\r\n").encode("cp1252") + b"\r\n"
        with open(export, "rb") as f:
            correct = f.read() == expected

        start = time.time()
        b = subprocess.Popen([BARE, BASE + "/ExporterDonnees?mesure=1"])
        bare_memory = Sampler(b)
        wait_sampling(lambda: measures(configurator, start).get("innertext_ms"), 300, "innerText", bare_memory)
        reference = measures(configurator, start)
        settle = time.monotonic() + 1
        while time.monotonic() < settle:
            bare_memory.sample()
            time.sleep(0.005)
        stop(b)
        plain = os.path.join(workdir, "plain.txt")
        t0 = time.perf_counter()
        with open(plain, "wb") as f:
            f.write(expected)
        write_ms = (time.perf_counter() - t0) * 1000
        # The same write as a program does that must leave the file whole on disk: a new
        # file flushed, renamed into place, and its folder flushed.
        os.remove(plain)
        t0 = time.perf_counter()
        with open(plain + ".tmp", "wb") as f:
            f.write(expected)
            f.flush()
            os.fsync(f.fileno())
        os.rename(plain + ".tmp", plain)
        folder = os.open(workdir, os.O_RDONLY)
        os.fsync(folder)
        os.close(folder)
        flushed_ms = (time.perf_counter() - t0) * 1000
        return (capture_ms, own_render, reference["render_ms"], reference["innertext_ms"], write_ms, correct,
                program_memory.peak, bare_memory.peak, flushed_ms)
    finally:
        configurator.stop()


def verdict(ratio, target):
    return "meets" if ratio <= target else "MISSES"


def main():
    workdir = tempfile.mkdtemp(prefix="zelvo-bench-")
    print("Benchmarks: Project1 against a bare WebKitGTK window (same engine, page, display)")
    print("machine: %d cores; runs for start-up: %d (median)" % (os.cpu_count(), RUNS))
    p, b = startup(workdir)
    print("\n1. Start-up, from process start")
    print("   Project1 to the login form filled:     %8.1f ms" % p)
    print("   bare window to the same page loaded:   %8.1f ms" % b)
    print("   ratio %.3f (target <= 1.10: %s)" % (p / b, verdict(p / b, 1.10)))
    if os.environ.get("ZELVO_BENCH_ONLY") == "startup":
        return

    print("\n2. Export capture: from the export page's load to the export file renamed into place,")
    print("   against what the engine does anyway: render the first frame after the load, then read")
    print("   innerText (both measured in the page, in the bare window), plus a plain write of the bytes.")
    print("   The render time of Project1's own page (measured in the page) is shown beside it.")
    print("   %6s  %11s  %13s  %13s  %10s  %8s  %6s  %s" % ("size", "Project1 ms", "its render ms", "bare render ms",
                                                          "innerText", "write ms", "ratio", "file"))
    results = {}
    for mb in (1, 10, 50):
        results[mb] = capture(workdir, mb)
        c, own, render, inner, write, correct, _, _, flushed = results[mb]
        ratio = c / (render + inner + write)
        print("   %4d MB  %11.1f  %13.1f  %13.1f  %10.1f  %8.1f  %6.3f  %s (target <= 1.2: %s)" % (
            mb, c, own, render, inner, write, ratio, "exact" if correct else "WRONG", verdict(ratio, 1.2)))
        work = c - own
        goal = "" if mb == 1 else " (target <= 3: %s)" % verdict(work / (inner + write), 3)
        print("           Project1's own work, after its page's render: %.1f ms, ratio %.2f to innerText + write%s"
              % (work, work / (inner + write), goal))
        print("           and %.2f to innerText + the same write flushed to disk as Project1 must (%.1f ms)"
              % (work / (inner + flushed), flushed))
    growth = results[50][0] / results[10][0]
    own_growth = (results[50][0] - results[50][1]) / (results[10][0] - results[10][1])
    print("   growth 50 MB / 10 MB: %.2f from the load, %.2f of Project1's own work (target <= 5.5: %s)"
          % (growth, own_growth, verdict(own_growth, 5.5)))

    print("\n3. Peak memory (process and its engine processes), on the export page")
    for mb in (1, 10, 50):
        pm, bm = results[mb][6:8]
        print("   %4d MB page: Project1 %8.1f MiB, bare window %8.1f MiB, ratio %.3f (target <= 1.10: %s)" % (
            mb, pm / 1024, bm / 1024, pm / bm, verdict(pm / bm, 1.10)))


if __name__ == "__main__":
    main()
