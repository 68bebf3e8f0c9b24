#!/usr/bin/env python3
"""Writes a generated Russian book in cp1251 of short lines, each ended by
CR LF, of the size given (bytes): a line is a sentence or two (a line of
dialogue, a verse-like line), the way many Russian books are stored; now
and then an empty line, and a chapter heading after two empty lines.

  make_lines.py OUT SIZE [SEED]

The same size and seed always give the same bytes.
"""
import random
import sys

from make_book import vocabulary_of


def main():
    out, size = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 31)
    vocabulary, cumulative, total_weight = vocabulary_of(rng)
    parts, total, chapter = [], 0, 1
    while total < size:
        roll = rng.random()
        if roll < 0.002:
            line = "\r\n\r\nГлава %d\r\n" % chapter
            chapter += 1
        elif roll < 0.05:
            line = "\r\n"
        else:
            sentences = []
            for _ in range(rng.choice((1, 1, 1, 2))):
                words = rng.choices(vocabulary, cum_weights=cumulative, k=rng.randint(2, 9))
                words[0] = words[0].capitalize()
                sentences.append(" ".join(words) + rng.choice("...,!?"))
            line = ("— " if rng.random() < 0.3 else "") + " ".join(sentences) + "\r\n"
        parts.append(line)
        total += len(line)
    data = "".join(parts).encode("cp1251")[:size]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
