"""Benchmarks of Project1 against a bare WebKitGTK window on the same engine, page and
display. Prints each figure with its ratio; run through ./dev.sh bench."""

import os
import select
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
RENAME_WATCH = os.path.join(BUILD, "rename_watch")
RUNS = int(os.environ.get("ZELVO_BENCH_RUNS", "7"))
# Each capture size is run this many times; each figure and each ratio is given as its
# median and its spread (lowest to highest), so that one run of the bench says where the
# program stands although the machine's load makes single figures swing.
CAPTURE_RUNS = int(os.environ.get("ZELVO_BENCH_CAPTURE_RUNS", "5"))
SIZES = [int(mb) for mb in os.environ.get("ZELVO_BENCH_SIZES", "1 10 50").split()]
# The program writes its files in pieces of at most this many bytes; the floors are
# written the same way, since one write of many megabytes costs the kernel far more (and
# far more unevenly) than the same bytes in pieces.
WRITE_PIECE = 1 << 20
BASE = LOGIN_URL.rsplit("/", 1)[0]


def reported(configurator, since, key):
    """The figures reported after `since` once `key` is among them (its value may be 0)."""
    found = measures(configurator, since)
    return found if key in found else None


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
            m = wait_for(lambda: reported(configurator, start, "rempli"), 30, "the fill")["rempli"]
            program_ms.append(m - start * 1000)
            stop(p)
            start = time.time()
            b = subprocess.Popen([BARE, LOGIN_URL], stdout=subprocess.DEVNULL)
            m = wait_for(lambda: reported(configurator, start, "charge"), 30, "the load")["charge"]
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
    watch = None
    try:
        if os.path.exists(export):
            os.remove(export)
        # The moment of the rename that puts the file in place, as a watch woken by it saw
        # it: not the moment this loop notices the file (it also samples memory), nor the
        # file's change time, which the system takes from a clock that ticks every few ms.
        watch = subprocess.Popen([RENAME_WATCH, workdir, os.path.basename(export)], stdout=subprocess.PIPE)
        watched = Lines(watch)
        if watched.next(10, "the rename watch") != "ready":
            raise AssertionError("the rename watch did not start")
        start = time.time()
        p = subprocess.Popen([PROGRAM, export, settings])
        program_memory = Sampler(p)
        wait_sampling(lambda: os.path.exists(export), 300, "the export file", program_memory)
        written = int(watched.next(10, "the rename watch")) / 1e9
        loaded = wait_for(lambda: reported(configurator, start, "charge"), 30, "the export page's load")["charge"]
        while p.poll() is None:
            program_memory.sample()
            time.sleep(0.005)
        capture_ms = written * 1000 - loaded
        own_render = measures(configurator, start).get("render_ms", float("nan"))
        expected = text.replace("\n", "\r\n").encode("cp1252") + b"\r\n"
        with open(export, "rb") as f:
            correct = f.read() == expected

        start = time.time()
        b = subprocess.Popen([BARE, BASE + "/ExporterDonnees?mesure=1"], stdout=subprocess.PIPE)
        bare_memory = Sampler(b)
        # innerText of a small page can take 0 ms: what counts is that it was reported.
        reference = wait_sampling(lambda: reported(configurator, start, "innertext_ms"), 300, "innerText",
                                  bare_memory)
        # When the engine told the bare window that the page had loaded, after the page's
        # own mark of its render (before it, when negative): any program learns of the
        # load no sooner.
        said = Lines(b)
        told = said.next(10, "the bare window's load").split()
        answered = said.next(10, "the bare window's first answer").split()
        if told[0] != "loaded" or answered[0] != "answered":
            raise AssertionError("the bare window said %r, %r" % (told, answered))
        rendered = reference["charge"] + reference["render_ms"]
        delivery_ms = int(told[1]) / 1e6 - rendered
        answer_ms = int(answered[1]) / 1e6 - rendered
        settle = time.monotonic() + 1
        while time.monotonic() < settle:
            bare_memory.sample()
            time.sleep(0.005)
        stop(b)
        write_ms, flushed_ms = floors(workdir, expected)
        return (capture_ms, own_render, reference["render_ms"], reference["innertext_ms"], write_ms, correct,
                program_memory.peak, bare_memory.peak, flushed_ms, delivery_ms, answer_ms)
    finally:
        if watch is not None:
            stop(watch)
        configurator.stop()


class Lines:
    """The lines that a process writes on its output, each waited for with a time limit."""

    def __init__(self, process):
        self.fd, self.data = process.stdout.fileno(), b""

    def next(self, timeout, what):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.data:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("timed out waiting for " + what)
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise AssertionError("no more output while waiting for " + what)
            self.data += chunk
        line, self.data = self.data.split(b"\n", 1)
        return line.decode().strip()


def write_in_pieces(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view[:WRITE_PIECE]):]


def floors(workdir, data):
    """A plain write of `data` into a new file, and the same write as a program does that
    must leave the file whole on disk: a new file flushed, renamed into place, and its
    folder flushed. Both in the program's pieces."""
    plain = os.path.join(workdir, "plain.txt")
    for name in (plain, plain + ".tmp"):
        if os.path.exists(name):
            os.remove(name)
    t0 = time.perf_counter()
    fd = os.open(plain, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    write_in_pieces(fd, data)
    os.close(fd)
    write_ms = (time.perf_counter() - t0) * 1000
    os.remove(plain)
    t0 = time.perf_counter()
    fd = os.open(plain + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    write_in_pieces(fd, data)
    os.fsync(fd)
    os.close(fd)
    os.rename(plain + ".tmp", plain)
    folder = os.open(workdir, os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)
    flushed_ms = (time.perf_counter() - t0) * 1000
    os.remove(plain)
    return write_ms, flushed_ms


def spread(values, unit="", digits=1):
    """Median and spread of `values`: "median [lowest-highest]"."""
    form = "%%.%df" % digits
    return ("%s%s [%s-%s]" % (form % statistics.median(values), unit, form % min(values), form % max(values)))


def verdict(ratio, target):
    return "meets" if ratio <= target else "MISSES"


def main():
    workdir = tempfile.mkdtemp(prefix="zelvo-bench-")
    print("Benchmarks: Project1 against a bare WebKitGTK window (same engine, page, display)")
    print("machine: %d cores, load average %.1f; runs for start-up: %d (median), of each capture: %d"
          % (os.cpu_count(), os.getloadavg()[0], RUNS, CAPTURE_RUNS))
    p, b = startup(workdir)
    print("\n1. Start-up, from process start")
    print("   Project1 to the login form filled:     %8.1f ms" % p)
    print("   bare window to the same page loaded:   %8.1f ms" % b)
    print("   ratio %.3f (target <= 1.10: %s)" % (p / b, verdict(p / b, 1.10)))
    if os.environ.get("ZELVO_BENCH_ONLY") == "startup":
        return

    print("\n2. Export capture: from the export page's load to the export file renamed into place,")
    print("   against what the engine does anyway: render the first frame after the load, then read")
    print("   innerText (both measured in the page, in the bare window), plus a write of the bytes in")
    print("   pieces of at most 1 MiB, plain and flushed to disk as Project1 must write it.")
    print("   %d runs of each size; each figure and ratio is its median [lowest-highest]." % CAPTURE_RUNS)
    results = {}
    for mb in SIZES:
        runs = [capture(workdir, mb) for _ in range(CAPTURE_RUNS)]
        results[mb] = runs
        column = lambda i: [r[i] for r in runs]  # noqa: E731
        capture_ms, own, render, inner, write = (column(i) for i in range(5))
        flushed, delivery, answer = column(8), column(9), column(10)
        work = [c - o for c, o in zip(capture_ms, own)]
        print("\n   %d MB: export file %s" % (mb, "exact in every run" if all(column(5)) else "WRONG in some run"))
        print("     Project1, load to file in place:  %s" % spread(capture_ms, " ms"))
        print("     its page's render after the load:  %s" % spread(own, " ms"))
        print("     bare window's render:              %s" % spread(render, " ms"))
        print("     innerText (bare window):           %s" % spread(inner, " ms"))
        print("     write in pieces, plain:            %s" % spread(write, " ms"))
        print("     write in pieces, flushed:          %s" % spread(flushed, " ms"))
        print("     the load told to the bare window:  %s after its render" % spread(delivery, " ms"))
        print("     its first script answered:         %s after its render" % spread(answer, " ms"))
        ratio = [c / (r + i + w) for c, r, i, w in zip(capture_ms, render, inner, write)]
        print("     ratio to render + innerText + write: %s (target <= 1.2: %s)"
              % (spread(ratio, digits=3), verdict(statistics.median(ratio), 1.2)))
        floor = [i + f for i, f in zip(inner, flushed)]
        work_ratio = [w / f for w, f in zip(work, floor)]
        if mb == 1:
            goal = " (target <= 10 ms: %s)" % verdict(statistics.median(work), 10)
        else:
            goal = ""
        print("     Project1's own work after its page's render: %s%s" % (spread(work, " ms"), goal))
        goal = "" if mb == 1 else " (target <= 2: %s)" % verdict(statistics.median(work_ratio), 2)
        print("       floor innerText + flushed write: %s; ratio to it %s%s"
              % (spread(floor, " ms"), spread(work_ratio, digits=2), goal))
        plain_ratio = [w / (i + p) for w, i, p in zip(work, inner, write)]
        print("       ratio to innerText + plain write: %s" % spread(plain_ratio, digits=2))
    if 10 in results and 50 in results:
        own_work = {mb: statistics.median([r[0] - r[1] for r in results[mb]]) for mb in (10, 50)}
        growth = own_work[50] / own_work[10]
        print("\n   growth 50 MB / 10 MB of Project1's own work (medians): %.2f (target <= 5.5: %s)"
              % (growth, verdict(growth, 5.5)))

    print("\n3. Peak memory (process and its engine processes), on the export page")
    for mb in SIZES:
        pm = [r[6] / 1024 for r in results[mb]]
        bm = [r[7] / 1024 for r in results[mb]]
        ratio = [p / b for p, b in zip(pm, bm)]
        print("   %4d MB page: Project1 %s, bare window %s, ratio %s (target <= 1.10: %s)" % (
            mb, spread(pm, " MiB"), spread(bm, " MiB"), spread(ratio, digits=3), verdict(statistics.median(ratio), 1.10)))
    print("\nload average at the end: %.1f (1 min), %.1f (5 min)" % os.getloadavg()[:2])


if __name__ == "__main__":
    main()
