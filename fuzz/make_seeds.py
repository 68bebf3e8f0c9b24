#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into the folder given.

Archives come from Info-ZIP zip, the JDK's jar (when present) and Python's
zipfile; books are generated cp1251 texts. Each archive seed is written once
per settings byte, as the archive targets read their settings from the first
byte.
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def cp1251(text):
    return text.encode("cp1251", errors="replace")


def sample_files(root):
    os.makedirs(os.path.join(root, "sub"), exist_ok=True)
    files = {
        "a.txt": b"hello\r\n" * 20,
        "Data1.txt": cp1251("Глава 1\r\nТекст страницы.\r\n") * 10,
        "sub/b.png": bytes(range(256)),
        "empty.txt": b"",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


def tool_archives(work):
    """Archives made by zip and jar from a small folder."""
    out = {}
    src = os.path.join(work, "src")
    sample_files(src)
    runs = {
        "zip9.zip": ["zip", "-q", "-9", "-r"],
        "zip0.zip": ["zip", "-q", "-0", "-r"],
        "zipD.zip": ["zip", "-q", "-r", "-D"],
    }
    for name, cmd in runs.items():
        target = os.path.join(work, name)
        if shutil.which(cmd[0]) and subprocess.run(cmd + [target, "."], cwd=src).returncode == 0:
            out[name] = open(target, "rb").read()
    if shutil.which("zip"):
        target = os.path.join(work, "comment.zip")
        if subprocess.run(["zip", "-q", "-z", target, "a.txt"], cwd=src,
                          input=b"an archive comment PK\x05\x06 inside\n.\n").returncode == 0:
            out["comment.zip"] = open(target, "rb").read()
    if shutil.which("jar"):
        target = os.path.join(work, "t.jar")
        if subprocess.run(["jar", "cf", target, "-C", src, "."]).returncode == 0:
            out["jar.jar"] = open(target, "rb").read()
    return out


def python_archives():
    out = {}
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("x.txt", b"x" * 300)
        z.writestr("dir/", b"")
        z.writestr(zipfile.ZipInfo("Глава.txt".encode("cp866").decode("cp437")), b"oem name")
        z.comment = b"comment"
    out["py.zip"] = buf.getvalue()

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("big.txt", "w", force_zip64=True) as f:
            f.write(b"zip64 entry " * 50)
        z.writestr("add.txt", b"an entry the add replaces")
    out["zip64.zip"] = buf.getvalue()

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()
        def writable(self):
            return True
        def write(self, b):
            self.data += b
            return len(b)
    raw = Unseekable()
    with zipfile.ZipFile(raw, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("desc.txt", b"written with a data descriptor " * 10)
        z.writestr("second.txt", b"second")
    out["descriptor.zip"] = bytes(raw.data)

    empty = io.BytesIO()
    zipfile.ZipFile(empty, "w").close()
    out["empty.zip"] = empty.getvalue()
    out["prefix.zip"] = b"#!stub\n" * 100 + out["py.zip"]
    # An archive without its directory: only the local headers remain.
    py = out["py.zip"]
    out["nodir.zip"] = py[: py.find(b"PK\x01\x02")]
    out["trailing.zip"] = py + b"junk after the end record"
    return out


def archive_seeds(folder, work):
    archives = tool_archives(work)
    archives.update(python_archives())
    for name, data in archives.items():
        for flags in range(4):
            write(folder, "%d-%s" % (flags, name), bytes([flags]) + data)


def mask_seeds(folder):
    pairs = [
        ("*.png", "x.PNG"), ("*.png", "a.png.bak"), ("*.*", "README"), ("*.*", "a."),
        ("a?", "ab"), ("*?", ""), ("[ab].txt", "[AB].TXT"), ("*a*b*c", "xaxbxc"),
        ("Глава*", "Глава 1"), ("?*?*?", "abc"), ("*" * 30, "x"), ("a*" * 31, "a" * 31),
        ("*a*a*a*a*a*a*a*b", "a" * 60),
    ]
    for i, (mask, name) in enumerate(pairs):
        write(folder, "mask%02d" % i, cp1251(mask) + b"\0" + cp1251(name))


def book_text(rng, size, chapters=True):
    words = ["книга", "текст", "страница", "он", "она", "сказал", "и", "в", "дом", "Москва",
             "утро", "ночь", "word", "\t", "  "]
    parts = []
    n = 0
    while n < size:
        if chapters and rng.random() < 0.02:
            head = rng.choice(["Глава ", "ГЛАВА ", "Часть ", "Книга ", "[["])
            line = "\r\n\r\n\r\n" + head + rng.choice(["1", "V", "X", "первая", "длинное название главы"]) + "\r\n"
        else:
            line = " ".join(rng.choice(words) for _ in range(rng.randint(1, 25)))
            line += rng.choice([". ", ".\r\n", "\n", "\r\n", "\r", " "])
        parts.append(line)
        n += len(line)
    return cp1251("".join(parts))


def book_seeds(folder):
    rng = random.Random(7)
    write(folder, "short", bytes([0]) + cp1251("Текст\r\n[[abc]] хвост\r\nДалее\r\n"))
    write(folder, "lf-only", bytes([1]) + cp1251("строка\nстрока\t\t вторая\n\n\nГлава 5\nтекст\n"))
    write(folder, "chapters", bytes([2]) + book_text(rng, 30000))
    write(folder, "nobreak", bytes([3]) + b"x" * 20000)
    write(folder, "lines", bytes([0]) + cp1251("а" * 8191 + "\r\n" + "б" * 9000 + ". " + "в" * 100))
    write(folder, "pages", bytes([1]) + book_text(rng, 60000, chapters=False))


def journal_body(book, volumes, removes=(), classic=False):
    """A journal of the step that puts a set in place, without its checksum
    line (the target's first byte 1 adds it)."""
    text = "zandora-set 2\nbook\t%s\nmode\t%s\n" % (book, "classic" if classic else "named")
    for name in volumes:
        text += "put\t%s.jar\t.%s.jar.Ab12Cd.tmp\t%d\t%s.jad\t.%s.jad.Xy34Zw.tmp\t%d\n" % (
            name, name, 1000 + len(name), name, name, 240)
    for name in removes:
        text += "remove\t%s\n" % name
    return (text + "end\n").encode("utf-8")


def journal_seeds(folder):
    write(folder, "one", bytes([1]) + journal_body("Tom", ["Tom"]))
    write(folder, "three", bytes([1]) + journal_body("Tom", ["Tom", "Tom2", "Tom3"], ["Tom4.jar", "Tom4.jad"]))
    write(folder, "digit", bytes([1]) + journal_body("Scale2", ["Scale2", "Scale2_2"], ["Scale2_3.jar"]))
    write(folder, "classic", bytes([1]) + journal_body("Tom1", ["Tom1", "Tom12"], classic=True))
    write(folder, "cyrillic", bytes([1]) + journal_body("Том", ["Том"], ["Том2.jad"]))
    # One with its own checksum line, read as it stands.
    body = journal_body("Tom", ["Tom", "Tom2"])
    write(folder, "summed", bytes([0]) + body + b"sum\t%08x\n" % zlib.crc32(body))


def main():
    root = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        archive_seeds(os.path.join(root, "dir_reader"), work)
    with tempfile.TemporaryDirectory() as work:
        archive_seeds(os.path.join(root, "archive_add"), work)
    with tempfile.TemporaryDirectory() as work:
        # The same archives behind a second settings byte: the entry replaced.
        folder = os.path.join(root, "archive_replace")
        archive_seeds(folder, work)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            data = open(path, "rb").read()
            open(path, "wb").write(data[:1] + bytes([len(name) % 7]) + data[1:])
    mask_seeds(os.path.join(root, "mask_match"))
    book_seeds(os.path.join(root, "book_pages"))
    journal_seeds(os.path.join(root, "journal_reader"))


if __name__ == "__main__":
    main()
