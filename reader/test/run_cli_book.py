#!/usr/bin/env python3
"""Makes a book with the book builder and runs the reader harness on it.

Usage: run_cli_book.py CLI TEMPLATE SOURCE -- HARNESS_COMMAND...

The book builder's command line converts SOURCE with TEMPLATE in a temporary
folder; the midlet it writes is checked like the template and then read by
the harness (HARNESS_COMMAND gets the scenarios and the .jar appended). Exits
with 77 (a skip) when the command line has not been built.
"""
import glob
import os
import subprocess
import sys
import tempfile

SCENARIOS = "first-screen,read-through,chapters,menu,position,decoding"


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit("usage: run_cli_book.py CLI TEMPLATE SOURCE -- HARNESS_COMMAND...")
    cli, template, source = sys.argv[1:4]
    harness = sys.argv[5:]
    if not os.path.exists(cli):
        print("zandora-cli is not built; build it to run this test")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([cli, "-q", "-t", template, "-C", work, "-n", "Sample", source], check=True)
        jars = glob.glob(os.path.join(work, "Midlets", "*.jar"))
        if len(jars) != 1:
            sys.exit("expected one midlet, found %s" % jars)
        check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_template.py")
        subprocess.run([sys.executable, check, jars[0], str(2 ** 31 - 1)], check=True)
        subprocess.run(harness + [SCENARIOS, jars[0]], check=True)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit("failed: %s" % " ".join(map(str, e.cmd)))
