#!/usr/bin/env python3
"""Times how soon a run answers a stop request:

  stop_latency.py CLI BOOK AT[,AT...] [ARG...]

Starts CLI -n Book ARG... BOOK in the book's folder once for each AT (seconds
after the start), sends SIGTERM then and measures the time until the program
has exited. Prints one line a run (the latency, the exit status, what is left
in Midlets/, the last line it printed) and the median and the largest
latency. Midlets/ is removed before each run.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time


def main():
    cli, book = sys.argv[1], os.path.abspath(sys.argv[2])
    offsets = [float(at) for at in sys.argv[3].split(",")]
    extra = sys.argv[4:]
    folder = os.path.dirname(book)
    midlets = os.path.join(folder, "Midlets")
    latencies = []
    for at in offsets:
        shutil.rmtree(midlets, ignore_errors=True)
        run = subprocess.Popen([cli, "-n", "Book"] + extra + [book], cwd=folder,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(at)
        sent = time.monotonic()
        run.send_signal(signal.SIGTERM)
        out, err = run.communicate()
        latency = time.monotonic() - sent
        latencies.append(latency)
        left = sorted(os.listdir(midlets)) if os.path.isdir(midlets) else []
        lines = (out + err).decode(errors="replace").strip().splitlines()
        print("at %5.2f s: answered after %6.0f ms, exit %d, left %s, %s"
              % (at, latency * 1000, run.returncode, left, lines[-1] if lines else ""))
    print("median %.0f ms, largest %.0f ms" % (statistics.median(latencies) * 1000, max(latencies) * 1000))


if __name__ == "__main__":
    main()
