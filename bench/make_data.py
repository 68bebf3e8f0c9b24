#!/usr/bin/env python3
"""Makes the input files of the archiver benchmarks in the folder given.

  small/   2,000 files of 1 to 4 KiB of generated prose (compressible)
  large/   20 files of 1 MiB: half prose, half random bytes
  commit/  base.zip (first.bin, then 128 entries of 1 MiB, stored) and the
           files first.bin (replaces the first entry) and extra.bin (a new
           name, a pure append), 1 MiB each
"""
import os
import random
import sys
import zipfile

WORDS = ("the archive holds pages of a book and every page is a file of text "
         "with lines that end in a carriage return").split()


def prose(rng, size):
    out = []
    n = 0
    while n < size:
        w = rng.choice(WORDS)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out)).encode()[:size]


def main():
    root = sys.argv[1]
    rng = random.Random(11)
    small = os.path.join(root, "small")
    large = os.path.join(root, "large")
    commit = os.path.join(root, "commit")
    for d in (small, large, commit):
        os.makedirs(d, exist_ok=True)
    for i in range(2000):
        with open(os.path.join(small, "f%04d.txt" % i), "wb") as f:
            f.write(prose(rng, rng.randint(1024, 4096)))
    for i in range(20):
        data = prose(rng, 1 << 19) + rng.randbytes(1 << 19)
        with open(os.path.join(large, "big%02d.bin" % i), "wb") as f:
            f.write(data)
    with open(os.path.join(commit, "first.bin"), "wb") as f:
        f.write(rng.randbytes(1 << 20))
    with open(os.path.join(commit, "extra.bin"), "wb") as f:
        f.write(rng.randbytes(1 << 20))
    with zipfile.ZipFile(os.path.join(root, "base.zip"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("first.bin", rng.randbytes(1 << 20))
        for i in range(128):
            z.writestr("part%03d.bin" % i, rng.randbytes(1 << 20))


if __name__ == "__main__":
    main()
