#!/usr/bin/env python3
"""Writes a generated Russian book in cp1251 of the size given (bytes).

  make_book.py OUT SIZE [SEED]

Paragraphs of sentences made of words built from Russian syllables (a
vocabulary of some thousands of words, so that it deflates about as a real
book does), a chapter heading after two empty lines now and then. The same
size and seed always give the same bytes.
"""
import random
import sys

SYLLABLES = ("ка ло ми ре на то ве да про ст ни по ра ко ли ше жи бы ду го "
             "мо за се ль ча ты во ди ск ви ме ру тр ба пе нь хо ше вы сл").split()


def vocabulary_of(rng):
    """6,000 words of syllables, and their cumulative weights: a word's weight
    falls with its rank, as words of a real text do."""
    vocabulary = ["".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 2, 2, 3, 3, 4))))
                  for _ in range(6000)]
    cumulative, total_weight = [], 0.0
    for rank in range(len(vocabulary)):
        total_weight += 1.0 / (rank + 1)
        cumulative.append(total_weight)
    return vocabulary, cumulative, total_weight


def main():
    out, size = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 2026)
    vocabulary, cumulative, total_weight = vocabulary_of(rng)
    parts, total, chapter = [], 0, 1
    while total < size:
        if rng.random() < 0.02:
            heading = "\r\n\r\nГлава %d\r\n" % chapter
            chapter += 1
            parts.append(heading)
            total += len(heading)
        sentences = []
        for _ in range(rng.randint(2, 7)):
            words = rng.choices(vocabulary, cum_weights=cumulative, k=rng.randint(4, 15))
            words[0] = words[0].capitalize()
            sentences.append(" ".join(words) + rng.choice(".....!?"))
        paragraph = "  " + " ".join(sentences) + "\r\n"
        parts.append(paragraph)
        total += len(paragraph)
    data = "".join(parts).encode("cp1251")[:size]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
