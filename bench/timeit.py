#!/usr/bin/env python3
"""Times whole commands: timeit.py REPS OUTPUT -- CMD...

Runs CMD REPS times, removing OUTPUT before each run (not timed), and prints
"min_ms median_ms output_bytes".
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    reps = int(sys.argv[1])
    output = sys.argv[2]
    cmd = sys.argv[sys.argv.index("--") + 1:]
    times = []
    for _ in range(reps):
        if os.path.exists(output):
            os.remove(output)
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    print("%.1f %.1f %d" % (min(times), statistics.median(times), os.path.getsize(output)))


if __name__ == "__main__":
    main()
