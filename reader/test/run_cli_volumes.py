#!/usr/bin/env python3
"""Makes a book of several volumes with the book builder and reads each with
the harness's volume scenario.

Usage: run_cli_volumes.py CLI TEMPLATE SOURCE -- HARNESS_COMMAND...

SOURCE is converted under the smallest volume limit the book builder names
for it (asked with a limit of 1 byte), so that it needs three volumes or
more. Exits with 77 (a skip) when the command line has not been built.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit("usage: run_cli_volumes.py CLI TEMPLATE SOURCE -- HARNESS_COMMAND...")
    cli, template, source = sys.argv[1:4]
    harness = sys.argv[5:]
    if not os.path.exists(cli):
        print("zandora-cli is not built; build it to run this test")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        base = [cli, "-t", template, "-C", work, "-n", "Sample"]
        refused = subprocess.run(base + ["--max-jar-size", "1", source], capture_output=True, text=True)
        found = re.search(r"наименьший предел для этой книги — (\d+) байт", refused.stdout + refused.stderr)
        if refused.returncode == 0 or not found:
            sys.exit("a limit of 1 byte was not refused with the smallest limit: " + refused.stdout + refused.stderr)
        subprocess.run(base + ["-q", "--max-jar-size", found.group(1), source], check=True)
        jars = sorted(glob.glob(os.path.join(work, "Midlets", "*.jar")))
        if len(jars) < 3:
            sys.exit("expected three volumes or more, found %s" % jars)
        for jar in jars:
            subprocess.run(harness + ["volume", jar], check=True)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit("failed: %s" % " ".join(map(str, e.cmd)))
