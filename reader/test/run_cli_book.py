#!/usr/bin/env python3
"""Makes a book with the book builder and runs the reader harness on it.

Usage: run_cli_book.py CLI TEMPLATE SOURCE|--many-chapters|--largest|--row-fill=SOURCE -- HARNESS_COMMAND...

The book builder's command line converts SOURCE with TEMPLATE in a temporary
folder (with --many-chapters, a cp1251 book of 500 chapters with long titles
written here, read with the full-index scenario too; with --largest, the
largest book the reader is made for: 1,000 chapters with 95-character titles,
30 pictures of the screen's width, a paragraph of 40 KB of sentences and
one of 40 KB without a sentence end, read by the
scenarios of a small heap, whole titles, end notices, touch and seams);
with --row-fill=SOURCE, the book without soft hyphens and with them,
whose rows the row-fill scenario compares); the midlet it writes is
checked like the template and then read by the harness (HARNESS_COMMAND
gets the scenarios and the .jar appended). Exits with 77 (a skip) when the
command line has not been built.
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
LARGEST = "whole-titles,end-notice,touch,low-memory,seams,first-heading,midp2"
# Measured in a phone of its own, with nothing of the other scenarios left on its heap.
ALONE = "heap"
PICTURES = 30


def largest_title(n):
    """A title of exactly 95 characters."""
    head = "Глава %d. " % n
    words = "Очень длинное название главы о том, как ветер гулял над рекой, полем и старым садом у дома"
    return (head + words)[:95].rstrip().ljust(95, "!")


def largest_book(path, pictures):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_book import SENTENCES, png
    os.makedirs(pictures)
    for k in range(1, PICTURES + 1):
        with open(os.path.join(pictures, "pic%d.png" % k), "wb") as f:
            f.write(png(240, 120, (40 + 6 * k, 120, 200 - 5 * k)))
    # The first line is a chapter's heading, with no empty lines before it.
    lines = [largest_title(1)]
    for n in range(1, 1001):
        if n > 1:
            lines += ["", "", largest_title(n)]
        lines.append("\t" + " ".join(SENTENCES[(n + k) % len(SENTENCES)] for k in range(3)))
        if n % 33 == 0 and n // 33 <= PICTURES:
            lines.append("[[pic%d.png]]" % (n // 33))
        if n == 500:
            # One paragraph of 40 KB: the pages cut it at sentence ends.
            long = []
            k = 0
            while sum(len(x) + 1 for x in long) < 40000:
                long.append(SENTENCES[k % len(SENTENCES)])
                k += 1
            lines.append("\t" + " ".join(long))
        if n == 700:
            # One of 40 KB with no sentence end: the pages cut it where they
            # fill, inside a word or beside a blank.
            lines.append("\t" + " ".join("сл%d" % k for k in range(1, 6011)))
    with open(path, "wb") as f:
        f.write("\r\n".join(lines).encode("cp1251") + b"\r\n")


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
        options = []
        if source == "--many-chapters":
            source = os.path.join(work, "many.txt")
            many_chapters(source)
            scenarios = MANY
        elif source == "--largest":
            source = os.path.join(work, "largest.txt")
            pictures = os.path.join(work, "pictures")
            largest_book(source, pictures)
            options = ["-p", pictures]
            scenarios = LARGEST
        if source.startswith("--row-fill="):
            # The same book without soft hyphens and with them: how full the rows are.
            jars = []
            for mode in ("off", "on"):
                folder = os.path.join(work, mode)
                os.makedirs(folder)
                subprocess.run([cli, "-q", "-t", template, "-C", folder, "-n", "Sample", "--hyphenate", mode,
                                source.split("=", 1)[1]], check=True)
                jars.append(os.path.join(folder, "Midlets", "Sample.jar"))
            subprocess.run(harness + ["row-fill"] + jars, check=True)
            return
        subprocess.run([cli, "-q", "-t", template, "-C", work, "-n", "Sample"] + options + [source], check=True)
        jars = glob.glob(os.path.join(work, "Midlets", "*.jar"))
        if len(jars) != 1:
            sys.exit("expected one midlet, found %s" % jars)
        check = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_template.py")
        subprocess.run([sys.executable, check, jars[0], str(2 ** 31 - 1)], check=True)
        if scenarios == MANY:
            check_many(jars[0])
        subprocess.run(harness + [scenarios, jars[0]], check=True)
        if scenarios == LARGEST:
            subprocess.run(harness + [ALONE, jars[0]], check=True)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as e:
        sys.exit("failed: %s" % " ".join(map(str, e.cmd)))
