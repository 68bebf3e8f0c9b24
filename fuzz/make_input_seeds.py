#!/usr/bin/env python3
"""Writes the seed corpora of the input stage's fuzz targets into the folder
given: text books in several encodings, FB2 documents, and EPUB parts in the
layout the EPUB target cuts its input into."""
import base64
import os
import sys
import zlib
import struct


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def tiny_png():
    raw = b"".join(b"\x00" + bytes([x * 40, 80, 200 - x * 20]) * 3 for x in range(3))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 3, 3, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


TEXT = ("Глава 1\r\n\r\n\tЖил-был ветер. «Море, — сказал он, — далеко».\r\n"
        "Вторая строка абзаца, разрезанная по ширине, как в старых\r\nбиблиотеках.\r\n")


def main(out):
    for i, (encoding, mark) in enumerate([("cp1251", b""), ("utf-8", b""), ("utf-8", b"\xef\xbb\xbf"),
                                          ("utf-16-le", b"\xff\xfe"), ("utf-16-be", b""), ("koi8-r", b""),
                                          ("cp866", b""), ("iso-8859-5", b""), ("mac-cyrillic", b"")]):
        for setting in (0, 8, 16):
            write(os.path.join(out, "input_encoding"), "%s-%d-%d" % (encoding, i, setting),
                  bytes([setting]) + mark + TEXT.encode(encoding, errors="replace"))

    fb2 = ('<?xml version="1.0" encoding="%s"?>\n<FictionBook xmlns:l="http://www.w3.org/1999/xlink">'
           '<description><title-info><author><first-name>А</first-name><last-name>Б</last-name></author>'
           '<book-title>Книга</book-title><coverpage><image l:href="#c"/></coverpage></title-info></description>'
           '<body><section><title><p>Часть</p></title><epigraph><p>Слово</p><text-author>Автор</text-author></epigraph>'
           '<section><title><p>Глава 1</p></title><p>Текст <emphasis>и</emphasis><a l:href="#n" type="note">1</a></p>'
           '<poem><stanza><v>строка</v></stanza></poem><cite><p>цитата</p></cite><empty-line/><subtitle>*</subtitle>'
           '<table><tr><td>a</td><td>b</td></tr></table><image l:href="#c"/></section></section></body>'
           '<body name="notes"><section id="n"><title><p>1</p></title><p>Примечание</p></section></body>'
           '<binary id="c" content-type="image/png">%s</binary></FictionBook>\n')
    picture = base64.b64encode(tiny_png()).decode()
    for encoding, declared in (("utf-8", "utf-8"), ("cp1251", "windows-1251"), ("utf-16", "utf-16")):
        write(os.path.join(out, "input_fb2"), encoding, (fb2 % (declared, picture)).encode(encoding))

    container = ('<?xml version="1.0"?><container><rootfiles><rootfile full-path="OEBPS/content.opf"/>'
                 '</rootfiles></container>')
    for version in ("3.0", "2.0"):
        opf = ('<package version="%s"><metadata><title>Книга</title><creator>Автор</creator></metadata><manifest>'
               '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>'
               '<item id="a" href="one.xhtml" media-type="application/xhtml+xml"/>'
               '<item id="b" href="two.xhtml" media-type="application/xhtml+xml"/></manifest>'
               '<spine><itemref idref="a"/><itemref idref="b"/></spine></package>' % version)
        nav = ('<html><body><nav type="toc"><ol><li><a href="one.xhtml">Глава 1</a></li>'
               '<li><a href="two.xhtml#x">Глава 2</a></li></ol></nav></body></html>')
        one = ('<html><head><title>t</title></head><body><h1>Глава 1</h1><p>Текст<br/>строка'
               '<a type="noteref" href="#n">1</a></p><img src="pic.png"/><h2>Раздел</h2><table><tr><td>a</td></tr>'
               '</table><blockquote><p>цитата</p></blockquote></body></html>')
        two = '<html><body><p id="x">Вторая <b>глава</b>.</p><image href="pic.png"/></body></html>'
        parts = [container.encode(), opf.encode(), nav.encode(), one.encode(), two.encode(), tiny_png()]
        write(os.path.join(out, "input_epub"), "epub" + version, b"\n#--#\n".join(parts))


if __name__ == "__main__":
    main(sys.argv[1])
