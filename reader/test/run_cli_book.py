#!/usr/bin/env python3
"""Makes a book with the book builder and runs the reader harness on it.

Usage: run_cli_book.py CLI TEMPLATE SOURCE|--many-chapters -- HARNESS_COMMAND...

The book builder's command line converts SOURCE with TEMPLATE in a temporary
folder (with --many-chapters, a cp1251 book of 500 chapters with long titles
written here, read with the full-index scenario too); the midlet it writes is checked like the template and then read by
the harness (HARNESS_COMMAND gets the scenarios and the .jar appended). Exits
with 77 (a skip) when the command line has not been built.
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

SCENARIOS = "first-screen,read-through,chapters,menu,position,decoding"
MANY = "first-screen,full-index,percent"


def many_title(n):
    return "Глава %d: готов на всё ради тебя, сказал он в главе номер %d" % (n, n)


def check_many(jar):
    """The builder's Index.txt holds all 500 chapters with their whole titles."""
    index = zipfile.ZipFile(jar).read("Index.txt")
    pages, count = struct.unpack_from("<HH", index, 8)
    if count != 500:
        sys.exit("Index.txt lists %d chapters, not 500" % count)
    at = 12 + 2 * pages
    for n in range(1, 501):
        length = index[at + 4]
        title = index[at + 5:at + 5 + length].decode("cp1251")
        if title != many_title(n):
            sys.exit("chapter %d is %r" % (n, title))
        at += 5 + length


def many_chapters(path):
    lines = ["Книга о пятистах главах", ""]
    for n in range(1, 501):
        lines += ["", "", many_title(n),
                  "\tКороткий текст главы %d, в одно предложение." % n]
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251") + b"\r\n")


def main():
    if len(sys.argv) < 6 or sys.argv[4] != "--":
        sys.exit("usage: run_cli_book.py CLI TEMPLATE SOURCE -- HARNESS_COMMAND...")
    cli, template, source = sys.argv[1:4]
    harness = sys.argv[5:]
    if not os.path.exists(cli):
        print("zandora-cli is not built; build it to run this test")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        scenarios = SCENARIOS
        if source == "--many-chapters":
            source = os.path.join(work, "many.txt")
            many_chapters(source)
            scenarios = MANY
        subprocess.run([cli, "-q", "-t", template, "-C", work, "-n", "Sample", source], check=True)
        jars = glob.glob(os.path.join(work, "Midlets", "*.jar"))
        if len(jars) != 1:
            sys.exit("expected one midlet, found %s" % jars)
        check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_template.py")
        subprocess.run([sys.executable, check, jars[0], str(2 ** 31 - 1)], check=True)
        if scenarios == MANY:
            check_many(jars[0])
        subprocess.run(harness + [scenarios, jars[0]], check=True)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit("failed: %s" % " ".join(map(str, e.cmd)))
