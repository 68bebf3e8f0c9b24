#!/usr/bin/env python3
"""Times whole conversions in the page (headless Chromium, both builds)
beside zandora-cli on the same generated books.

  web_bench.py SITE CLI TEMPLATE SIZE_MB... [--reps N]

For each size a book is made by make_book.py; the page's time runs from
«Преобразовать» to «Готово» (the file is already in the worker), the
command line's is its whole run with one deflate thread and with all."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "web"))
import webdriver  # noqa: E402


def page_seconds(browser, url, book):
    browser.open(url)
    browser.wait("return document.getElementById('mode').textContent;", what="the converter")
    browser.send_keys("#book", book)
    browser.wait("return !document.getElementById('start').disabled && "
                 "document.getElementById('name').value !== '';", timeout=600, what="the book")
    start = time.monotonic()
    browser.click("#start")
    status = browser.wait("""
        const s = document.getElementById('status');
        return (s.textContent.startsWith('Готово') || s.classList.contains('error')) &&
               !document.getElementById('start').disabled ? s.textContent : null;""",
                          timeout=1800, what="the conversion")
    seconds = time.monotonic() - start
    if not status.startswith("Готово"):
        log = browser.run("return document.getElementById('log').textContent;")
        return None, log
    return seconds, status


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
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zandora-web-bench-")
    browser = webdriver.Browser(shutil.which("chromium"), shutil.which("chromedriver"))
    servers = {"mt": webdriver.Server(os.path.join(root, "scripts", "serve-web"), args.site, True),
               "st": webdriver.Server(os.path.join(root, "scripts", "serve-web"), args.site, False)}
    try:
        print("| book | page, threaded | page, single thread | CLI, 1 thread | CLI, all cores |")
        print("|---|---|---|---|---|")
        for size in args.sizes:
            book = os.path.join(work, f"book{size:g}.txt")
            subprocess.run([sys.executable, os.path.join(here, "make_book.py"), book,
                            str(int(size * 1024 * 1024))], check=True)
            cells = []
            for build in ("mt", "st"):
                runs = []
                for _ in range(args.reps):
                    seconds, status = page_seconds(browser, servers[build].url, book)
                    if seconds is None:
                        runs = None
                        cells.append(f"failed: {status[-120:]}")
                        break
                    runs.append(seconds)
                if runs:
                    cells.append(f"{statistics.median(runs):.2f} s")
            for threads in (1, 0):
                runs = [cli_seconds(args.cli, args.template, book, threads, work) for _ in range(args.reps)]
                cells.append(f"{statistics.median(runs):.2f} s")
            print(f"| {size:g} MiB | " + " | ".join(cells) + " |", flush=True)
    finally:
        for server in servers.values():
            server.close()
        browser.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
