#!/usr/bin/env python3
"""Makes the test books for the reader harness.

Usage: make_book.py --template Zandora.dat --jar JAR_TOOL --out DIR

Writes the page files, the chapter index and the name file in the book
builder's layout, then packs each book the way the builder does: a copy of the
template with the book's files added (by the JDK's jar tool). One .jar per
variant lands in DIR:

  plain         several pages and chapters, the last chapter on the last page,
                with the full index Index.txt that the book builder adds
  classic       as plain, without Index.txt (a book made in exact mode)
  full-damaged  as plain, with an Index.txt that does not fit its pages
  full-*        as plain, with an Index.txt cut short, or with a size, a page,
                an offset, a page length or a title length that the file or
                the pages do not hold, or with a byte too many
  seams         a text cut at the seam table's places: inside a word, at a blank,
                before a blank, at a sentence's blank, at a CR, two seams in a row,
                inside a heading and a bracket heading
  seams-flat    the same text cut elsewhere, far from those places
  seams-v1      as seams, with an Index.txt of an earlier book builder: seam bits only
  rich          bracket headings with their companion lines, pictures named
                by bracket lines (one wider and higher than any screen), a
                bracket line that names no picture
  pictures      pictures higher than any screen, wider and higher, and small
  narrow        words with soft hyphens, and a word with hyphens wider than a screen
  many          500 chapters with titles longer than Data0.txt's 20 bytes
  continued     as plain, as a later volume of a book: its Index.txt opens with
                the chapter it goes on with, at page 1, offset 0
  long-name     as plain, with a name of more than 32 characters in RSData.txt
  missing-page  as plain, without Data2.txt
  long-page     as plain, with a Data2.txt longer than a page file may be
  no-index      as plain, without Data0.txt
  broken-index  as plain, with a Data0.txt that promises more chapters than it holds
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import tempfile
import zlib

CR = b"\r"
NEXT = b"\x0e"
END = b"\x0f"
PAGE = 8192
KEYWORDS = [w.encode("cp1251") for w in ("Глава ", "ГЛАВА ", "Часть ", "ЧАСТЬ ", "Книга ", "КНИГА ")]

SENTENCES = """Утро выдалось тихое, и над рекой ещё висел туман.
Старый паром скрипел у берега, будто жаловался на годы.
Мальчик сбежал с крыльца и остановился у калитки.
«Куда так рано?» — спросила бабушка из окна.
Он не ответил, только махнул рукой в сторону леса.
В лесу пахло смолой, грибами и прошлогодней листвой.
Тропинка петляла между соснами и уходила к оврагу.
Там, за оврагом, стояла ёлка, которую он считал своей.
Ёжик выглянул из-под корней и тут же спрятался обратно.
На дне оврага журчал ручей, холодный даже в июле.
Дом № 7 на краю деревни пустовал уже третье лето.
Говорили, что хозяин уехал в город и не вернулся.
Вечером в окнах соседей зажигались жёлтые огни.
Собаки перелаивались через заборы до самой темноты.
Дед чинил сеть и рассказывал про большую щуку.
Щука, по его словам, утащила однажды целое весло.
Никто в это не верил, но слушали все с удовольствием.
Потом пошёл дождь, мелкий и долгий, как осень.
Дорога размокла, и машины перестали ходить в райцентр.
Почту привозили на телеге раз в неделю.
Письма читали вслух, сидя на лавке у магазина.
Учительница приехала в конце августа с двумя чемоданами.
Она поселилась в пустом доме и повесила на окна белые занавески.
Дети сначала боялись её, а потом ходили за ней гурьбой.
Зимой река встала, и по льду протоптали прямую дорогу.
Мороз рисовал на стёклах пальмы, которых здесь никто не видел.
Весной лёд тронулся с грохотом, слышным на всю округу.
Так прошёл год, потом другой, и мальчик вырос.""".split("\n")

HEADINGS = ["Глава 1", "Глава 2. Дождь", "ГЛАВА III", "Часть вторая", "Глава X и дальше",
            "Книга 5 о долгой зиме и весне", "Глава 7. Весна", "Глава 8"]


def bracket(title):
    """A bracket line as the text normalisation leaves it: the line and its three companions."""
    return ["[[%s]]" % title] + ["[[%s]]%d" % (title, k) for k in (1, 2, 3)]


def book_text(headings=HEADINGS, paragraphs=(4, 7), extra=None):
    """The normalised text of the test book: CR line ends, headings after two empty lines."""
    rng = random.Random(1251)
    out = ["Тестовая книга"]
    for number, heading in enumerate(headings, 1):
        out += ["", ""] + (bracket(heading[2:-2]) if heading.startswith("[[") else [heading])
        for k in range(rng.randint(*paragraphs) if number < len(headings) else 3):
            if extra:
                out += extra(number, k)
            n = rng.randint(6, 14)
            # Different neighbours keep every screen of the book distinct.
            picked = rng.sample(SENTENCES, n)
            out.append("  " + " ".join(picked))
    out.append("  Конец истории, последнее слово.")
    return "\r".join(out).encode("cp1251") + CR


def cut_pages(text):
    """Cuts the text the way the book builder does: at the last CR or '. ' before the limit."""
    pages = []
    pos = 0
    while len(text) - pos > PAGE:
        c = pos + PAGE
        while c > pos and not (text[c:c + 1] == CR or (text[c:c + 1] == b" " and text[c - 1:c] == b".")):
            c -= 1
        assert c > pos, "test text needs a break point in every page"
        pages.append(bytearray(text[pos:c] + CR + NEXT))
        pos = c + 1
    pages.append(bytearray(text[pos:] + CR + END))
    return pages


def find_chapters(page, number, chapters):
    i = 0
    while i < len(page):
        if page[i:i + 3] == CR * 3:
            while i < len(page) and page[i] == 0x0D:
                i += 1
            end = page.find(CR, i)
            title = bytes(page[i:end if end >= 0 else len(page)])[:20]
            if len(chapters) < 199:
                chapters.append(struct.pack("<HH", number, i) + title.ljust(20, b"\0"))
            while i < len(page) and page[i] == 0x20:
                i += 1
            if bytes(page[i:i + 6]) in KEYWORDS and i + 6 < len(page) and page[i + 6] <= 0x56:
                page[i + 5] = 0xA0
        else:
            i += 1


def png(width, height, colour):
    """A plain RGB PNG of one colour with a dark frame, as phones read them."""
    rows = b""
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            edge = x in (0, width - 1) or y in (0, height - 1)
            row += bytes((20, 20, 20)) if edge else bytes(colour)
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def full_index(files, pages, continued=None, seams=(), glued=()):
    """Index.txt: each page's text length, then every chapter with its whole title
    (first the one a later volume goes on with, when there is one), then, when a
    page is cut inside a paragraph, a bit for each such page and a bit for each
    of them whose cut fell inside the text, with no blank there."""
    lengths = b""
    chapters = []
    if continued:
        chapters.append(struct.pack("<HHB", 1, 0, len(continued)) + continued)
    carried = 0
    for number in range(1, pages + 1):
        page = files["Data%d.txt" % number]
        text = min(i for i in range(len(page)) if page[i] in (0x0E, 0x0F))
        lengths += struct.pack("<H", text)
        def add(i):
            end = page.find(CR, i)
            title = page[i:end][:255].replace(b"\xa0", b" ")
            chapters.append(struct.pack("<HHB", number, i, len(title)) + title)
        # Empty lines before a heading that a page cut split.
        leading = len(page[:text]) - len(page[:text].lstrip(CR))
        if leading < 3 and carried + leading >= 3 and leading < text:
            add(leading)
        i = 0
        while i < text:
            if page[i:i + 3] == CR * 3:
                while i < text and page[i] == 0x0D:
                    i += 1
                if i < text:
                    add(i)
            else:
                i += 1
        carried = len(page[:text]) - len(page[:text].rstrip(CR))
    body = struct.pack("<HH", pages, len(chapters)) + lengths + b"".join(chapters)
    if seams:
        for kind in (seams, glued):
            bits = bytearray((pages + 7) // 8)
            for p in kind:
                bits[(p - 1) // 8] |= 1 << ((p - 1) % 8)
            body += bytes(bits)
    return b"ZIX1" + struct.pack("<I", 8 + len(body)) + body


def book_files(name, text=None, index=True, min_pages=3):
    pages = cut_pages(text or book_text())
    assert len(pages) >= min_pages and all(len(p) <= 8195 for p in pages)
    chapters = []
    for number, page in enumerate(pages, 1):
        find_chapters(page, number, chapters)
    # The broken-page books need a chapter behind the page they break.
    assert text or struct.unpack("<H", chapters[-1][:2])[0] == len(pages) >= 3
    files = {"Data%d.txt" % n: bytes(p) for n, p in enumerate(pages, 1)}
    files["Data0.txt"] = struct.pack("<HH", len(pages), len(chapters)) + b"".join(chapters)
    files["RSData.txt"] = ("ets\\" + name).encode("cp1251")
    if index:
        files["Index.txt"] = full_index(files, len(pages))
    return files


RICH = ["[[Раздел первый]]", "Глава 1", "[[Раздел второй: очень длинное название раздела книги]]", "Глава 2",
        "[[mill.png]]", "Глава 3"]


def rich_extra(number, k):
    """Bracket lines inside the chapters: a picture too large for any screen, one named without
    .png right under a heading, a name that no picture has."""
    return {(2, 1): bracket("wide.png"), (3, 0): bracket("mill"), (6, 1): bracket("nopicture")}.get((number, k), [])


def words(count, seed):
    """A paragraph of count words with no sentence end in it, each narrower than the
    smallest screen's row: a page is cut inside it where it must."""
    rng = random.Random(seed)
    pool = [w.strip(".,«»?—") for line in SENTENCES for w in line.split()]
    return " ".join(rng.choice([w for w in pool if 0 < len(w) <= 8]) for _ in range(count))


def seam_text():
    """The text of the seam books, and where each of its cuts of the seam table falls: (place, kind)."""
    t = ("Книга о швах\r\r\r" + "Глава 1\r  " + words(400, 1) + "\r  " + words(300, 2) + ". " + words(200, 3)
         + "\r  " + words(250, 7) + "\r\r\rГлава 2. Очень длинное название главы о ветре. Вторая половина названия\r  " + words(500, 4)
         + "\r\r\r[[Раздел, чьё имя режет шов посреди слова]]\r  " + words(700, 5)
         + "\r  " + words(150, 6) + "\r").encode("cp1251")

    def after(marker, skip=0):
        return t.index(marker.encode("cp1251")) + len(marker.encode("cp1251")) + skip

    def word_inside(start):
        """A place inside the first word of at least four letters from start on."""
        i = start
        while not all(c >= 0xC0 for c in t[i:i + 4]):
            i += 1
        return i + 2

    first = after("Глава 1\r  ")
    second = t.index(b". ", first)
    cuts = [(word_inside(first + 600), "word"),
            (t.index(b" ", first + 1300) + 1, "at-blank"),
            (t.index(b" ", first + 2000), "before-blank"),
            (second + 1, "sentence"),
            (t.index(b"\r", second), "cr"),
            (word_inside(after("Вторая половина названия\r") + 900), "word"),
            (word_inside(after("Вторая половина названия\r") + 1500), "word"),
            (after("Глава 2. Очень длинное название главы о ветре.") , "sentence"),
            (word_inside(after("[[Раздел, чьё имя режет шов посреди ")), "word"),
            (word_inside(after("[[Раздел") + 2500), "word")]
    cuts.sort()
    return t, cuts


def seam_pages(t, cuts):
    """Pages cut at the given places: "word", "at-blank" and "before-blank" cut at the
    place and end the page with a CR of their own; "sentence" turns the blank there into
    the CR; "cr" keeps the CR there. Returns the pages, the seams and the glued ones."""
    pages, seams, glued = [], [], []
    start = 0
    for place, kind in cuts:
        if kind == "cr":
            assert t[place:place + 1] == CR
            pages.append(bytearray(t[start:place + 1] + NEXT))
            start = place + 1
        elif kind == "sentence":
            assert t[place:place + 1] == b" " and t[place - 1:place] == b"."
            pages.append(bytearray(t[start:place] + CR + NEXT))
            seams.append(len(pages))
            start = place + 1
        else:
            assert kind != "at-blank" or t[place - 1:place] == b" "
            assert kind != "before-blank" or t[place:place + 1] == b" "
            assert kind != "word" or t[place - 1] >= 0xC0 and t[place] >= 0xC0
            pages.append(bytearray(t[start:place] + CR + NEXT))
            seams.append(len(pages))
            glued.append(len(pages))
            start = place
    pages.append(bytearray(t[start:] + CR + END))
    return pages, seams, glued


def paged_files(name, pages, seams, glued):
    chapters = []
    for number, page in enumerate(pages, 1):
        find_chapters(page, number, chapters)
    files = {"Data%d.txt" % n: bytes(p) for n, p in enumerate(pages, 1)}
    files["Data0.txt"] = struct.pack("<HH", len(pages), len(chapters)) + b"".join(chapters)
    files["RSData.txt"] = ("ets\\" + name).encode("cp1251")
    files["Index.txt"] = full_index(files, len(pages), seams=seams, glued=glued)
    return files


def seam_books():
    """The seam table (a cut inside a word, at a blank, before a blank, at a sentence's blank,
    at a CR, two seams in a row, seams inside headings), and the same text cut elsewhere: the
    seams of each lie far from those of the other."""
    t, cuts = seam_text()
    table = paged_files("Seambook", *seam_pages(t, cuts))
    places = [0] + [c[0] for c in cuts] + [len(t)]
    flat = []
    for a, b in zip(places, places[1:]):
        middle = (a + b) // 2
        while not (t[middle - 1] >= 0xC0 and t[middle] >= 0xC0):
            middle += 1
        if b - a > 900 and t[a:b].count(b"[[") == 0:
            flat.append((middle, "word"))
    return table, paged_files("Seambook", *seam_pages(t, sorted(flat)))


def pictures_book():
    """Pictures of the sizes that books bring, each between paragraphs: a cover
    higher than any screen, one wider and higher, a small one."""
    rng = random.Random(7)
    lines = ["Книга с картинками"]
    for name in ("tall.png", "huge.png", "small.png", "tall.png"):
        lines.append("  " + " ".join(rng.sample(SENTENCES, 8)))
        lines.append("[[%s]]" % name)
    lines.append("  " + " ".join(rng.sample(SENTENCES, 8)))
    files = book_files("Picturebook", "\r".join(lines).encode("cp1251") + CR, min_pages=1)
    files["tall.png"] = png(200, 334, (90, 160, 90))
    files["huge.png"] = png(480, 900, (60, 60, 200))
    files["small.png"] = png(100, 60, (200, 160, 40))
    return files


SOFT = b"\xad"
OVERWIDE = "(зачёркнутый-подстрочный-курсив-жирный)"


def soft_hyphens(word):
    """Soft hyphens after each vowel of a word that leaves two letters at least on each side
    (not the rules of Russian syllables: the reader breaks wherever the text lets it)."""
    out = ""
    for i, c in enumerate(word):
        out += c
        if c in "аеёиоуыэюя" and 2 <= i + 1 <= len(word) - 2 and word[i + 1].isalpha():
            out += "\xad"
    return out


def narrow_book():
    """Paragraphs with soft hyphens in their words, and a word wider than a small screen
    with hyphens in it."""
    rng = random.Random(128)
    lines = ["Книга для узких экранов"]
    for k in range(12):
        words = " ".join(rng.sample(SENTENCES, 5)).split()
        if k == 3:
            words.insert(4, OVERWIDE)
        lines.append("  " + " ".join(soft_hyphens(w) for w in words))
    return book_files("Narrowbook", "\r".join(lines).encode("cp1251") + CR, min_pages=1)


def many_headings():
    return ["Глава %d: готов на всё ради тебя, номер %d" % (n, n) for n in range(1, 501)]


def variants():
    plain = book_files("Testbook")
    yield "plain", plain
    yield "classic", book_files("Testbook", index=False)
    broken_full = bytearray(plain["Index.txt"])
    broken_full[8] += 1  # a page count that is not the volume's
    yield "full-damaged", dict(plain, **{"Index.txt": bytes(broken_full)})
    full = plain["Index.txt"]
    pages = struct.unpack_from("<H", full, 8)[0]
    first = 12 + 2 * pages  # the first chapter record
    for label, spoiled in (("truncated", full[:-3]),
                           ("size", full[:4] + struct.pack("<I", 1 << 30) + full[8:]),
                           ("page", full[:first] + struct.pack("<H", pages + 1) + full[first + 2:]),
                           ("offset", full[:first + 2] + struct.pack("<H", 9000) + full[first + 4:]),
                           ("length", full[:12] + struct.pack("<H", 9000) + full[14:]),
                           ("title", full[:first + 4] + b"\xff" + full[first + 5:]),
                           ("longer", full + b"x")):
        yield "full-" + label, dict(plain, **{"Index.txt": spoiled})
    rich = book_files("Richbook", book_text(RICH, extra=rich_extra))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "pictures",
                           "mill.png"), "rb") as f:
        rich["mill.png"] = f.read()
    rich["wide.png"] = png(400, 400, (200, 60, 60))
    yield "rich", rich
    yield "many", book_files("Manybook", book_text(many_headings(), paragraphs=(1, 1)))
    yield "pictures", pictures_book()
    yield "narrow", narrow_book()
    table, flat = seam_books()
    yield "seams", table
    yield "seams-flat", flat
    # As an earlier book builder wrote it: the seams without the bits that
    # say which cuts were glued.
    old = table["Index.txt"]
    pages = struct.unpack_from("<H", old, 8)[0]
    old = old[:len(old) - (pages + 7) // 8]
    yield "seams-v1", dict(table, **{"Index.txt": old[:4] + struct.pack("<I", len(old)) + old[8:]})
    yield "long-name", book_files("Testbook" + "Volume" * 6)
    yield "continued", dict(plain, **{"Index.txt": full_index(plain, struct.unpack_from("<H", plain["Data0.txt"])[0],
                                                              "Глава 9. Раньше".encode("cp1251"))})
    yield "missing-page", {k: v for k, v in plain.items() if k != "Data2.txt"}
    yield "long-page", dict(plain, **{"Data2.txt": plain["Data2.txt"] + b"x" * 1000})
    yield "no-index", {k: v for k, v in plain.items() if k != "Data0.txt"}
    index = plain["Data0.txt"]
    yield "broken-index", dict(plain, **{"Data0.txt": index[:-24]})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", required=True)
    parser.add_argument("--jar", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for variant, files in variants():
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in files.items():
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(data)
            target = os.path.join(args.out, variant + ".jar")
            shutil.copyfile(args.template, target)
            subprocess.run([args.jar, "uf", target, "-C", tmp, "."], check=True)


if __name__ == "__main__":
    main()
