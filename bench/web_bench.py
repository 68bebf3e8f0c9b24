#!/usr/bin/env python3
"""Times whole conversions in the page (headless Chromium, both builds)
beside zandora-cli on the same generated books.

  web_bench.py SITE CLI TEMPLATE SIZE_MB... [--reps N] [--no-cancel] [--before SITE]

For each size a book is made by make_book.py; the page's time runs from
«Преобразовать» to «Готово» (the file is already in the worker), taken
by the page's own clock: from the click to the moment the status says
«Готово», the links in place. The command line's is its whole run with
one deflate thread and with all.
While the page converts, the resident memory of each Chromium renderer is
sampled every 50 ms; the table gives the largest seen (the page, its
worker and the module's threads live in one renderer). The last column
is how long «Отмена» takes to stop the run, clicked at a quarter of the
page's own time."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "web"))
import webdriver  # noqa: E402


def renderers(profile):
    """The renderer processes of the Chromium that uses profile (a renderer
    writes its arguments as one line, the profile among them)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read()
        except OSError:
            continue
        if b"--type=renderer" in args and f"--user-data-dir={profile}".encode() in args:
            found.append(pid)
    return found


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


class PeakWatch:
    """The largest resident size of any renderer while it runs."""

    def __init__(self, profile):
        self.profile = profile
        self.peak = 0.0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.stop.is_set():
            for pid in renderers(self.profile):
                self.peak = max(self.peak, rss_mib(pid))
            time.sleep(0.05)

    def close(self):
        self.stop.set()
        self.thread.join()
        return self.peak


def page_seconds(browser, url, book):
    browser.open(url)
    browser.wait("return document.getElementById('mode').textContent;", what="the converter")
    browser.send_keys("#book", book)
    browser.wait("return !document.getElementById('start').disabled && "
                 "document.getElementById('name').value !== '';", timeout=600, what="the book")
    # Polling from here would add up to its own interval and a round trip
    # through the driver; the page notes both moments itself.
    browser.run("""
        const status = document.getElementById('status');
        window.benchTimes = {};
        document.getElementById('start').addEventListener('click', () => {
          benchTimes.click = performance.now();
        }, { once: true });
        new MutationObserver((changes, observer) => {
          if (!status.textContent.startsWith('Готово')) return;
          benchTimes.done = performance.now();
          observer.disconnect();
        }).observe(status, { childList: true, characterData: true, subtree: true });""")
    watch = PeakWatch(browser.profile)
    browser.click("#start")
    status = browser.wait("""
        const s = document.getElementById('status');
        return (s.textContent.startsWith('Готово') || s.classList.contains('error')) &&
               !document.getElementById('start').disabled ? s.textContent : null;""",
                          timeout=1800, what="the conversion")
    times = browser.run("return window.benchTimes;")
    peak = watch.close()
    if not status.startswith("Готово"):
        log = browser.run("return document.getElementById('log').textContent;")
        return None, log, peak
    return (times["done"] - times["click"]) / 1000, status, peak


def cancel_seconds(browser, url, book, after):
    """From «Отмена», clicked after seconds of the run, to the page's word
    that the run is cancelled."""
    browser.open(url)
    browser.wait("return document.getElementById('mode').textContent;", what="the converter")
    browser.send_keys("#book", book)
    browser.wait("return !document.getElementById('start').disabled;", timeout=600, what="the book")
    browser.click("#start")
    time.sleep(after)
    start = time.monotonic()
    browser.click("#cancel")
    status = browser.wait("""
        const s = document.getElementById('status').textContent;
        return s.startsWith('Преобразование отменено') || s.startsWith('Готово') ? s : null;""",
                          timeout=600, what="the cancel")
    return time.monotonic() - start if status.startswith("Преобразование отменено") else None


def cli_seconds(cli, template, book, threads, work):
    out = tempfile.mkdtemp(dir=work)
    start = time.monotonic()
    subprocess.run([cli, "-q", "-C", out, "-t", template, "--threads", str(threads), book], check=True)
    seconds = time.monotonic() - start
    shutil.rmtree(out)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("site")
    parser.add_argument("cli")
    parser.add_argument("template")
    parser.add_argument("sizes", nargs="+", type=float)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--no-cancel", action="store_true", help="a page without «Отмена»")
    parser.add_argument("--before", metavar="SITE",
                        help="an earlier build of the page, timed in turn with SITE (A B A B …)")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zandora-web-bench-")
    browser = webdriver.Browser(shutil.which("chromium"), shutil.which("chromedriver"))
    sites = ([("before", args.before)] if args.before else []) + [("after" if args.before else "", args.site)]
    serve = os.path.join(root, "scripts", "serve-web")
    servers = {(label, build): webdriver.Server(serve, site, build == "mt")
               for label, site in sites for build in ("mt", "st")}
    try:
        print("| book | | page, threaded | page, single thread | CLI, 1 thread | CLI, all cores "
              "| renderer's peak, threaded / single | «Отмена», threaded / single |")
        print("|---|---|---|---|---|---|---|---|")
        for size in args.sizes:
            book = os.path.join(work, f"book{size:g}.txt")
            subprocess.run([sys.executable, os.path.join(here, "make_book.py"), book,
                            str(int(size * 1024 * 1024))], check=True)
            # Every page in turn, rep after rep, so that what else the
            # machine does falls on all of them alike.
            runs = {key: [] for key in servers}
            peaks = {key: 0.0 for key in servers}
            failed = {}
            for _ in range(args.reps):
                for key, server in servers.items():
                    if key in failed:
                        continue
                    seconds, status, seen = page_seconds(browser, server.url, book)
                    peaks[key] = max(peaks[key], seen)
                    if seconds is None:
                        failed[key] = f"failed: {status[-120:]}"
                    else:
                        runs[key].append(seconds)
            cli = []
            for threads in (1, 0):
                times = [cli_seconds(args.cli, args.template, book, threads, work) for _ in range(args.reps)]
                cli.append(f"{statistics.median(times):.2f} s")
            for label, _ in sites:
                cells, cancels = [], []
                for build in ("mt", "st"):
                    key = (label, build)
                    if key in failed:
                        cells.append(failed[key])
                        cancels.append("—")
                        continue
                    median = statistics.median(runs[key])
                    cells.append(f"{median:.3f} s")
                    if args.no_cancel:
                        cancels.append("—")
                        continue
                    stopped = cancel_seconds(browser, servers[key].url, book, median / 4)
                    cancels.append("ended first" if stopped is None else f"{stopped:.2f} s")
                peak = " / ".join(f"{peaks[(label, build)]:.0f} MiB" for build in ("mt", "st"))
                print(f"| {size:g} MiB | {label} | " + " | ".join(cells + cli) +
                      f" | {peak} | {' / '.join(cancels)} |", flush=True)
    finally:
        for server in servers.values():
            server.close()
        browser.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
