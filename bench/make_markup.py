#!/usr/bin/env python3
"""Writes the cp1251 text book given as an FB2 (UTF-8) and as an EPUB of
the same text: each line a paragraph, each chapter heading a section (FB2)
or a chapter file (EPUB), an empty line an empty paragraph.

  make_markup.py BOOK.txt OUT.fb2 OUT.epub
"""
import sys
import zipfile
from xml.sax.saxutils import escape


def chapters(text):
    """[(title, [lines])] from the text's lines; a heading is a line after
    two empty lines that starts with Глава."""
    out = [("Начало", [])]
    lines = text.split("\r\n")
    for i, line in enumerate(lines):
        if line.startswith("Глава ") and i >= 2 and not lines[i - 1] and not lines[i - 2]:
            out.append((line, []))
        else:
            out[-1][1].append(line)
    return out


def paragraphs(lines):
    return "".join("<p>%s</p>\n" % escape(line) if line else "<empty-line/>\n" for line in lines)


def main():
    source, fb2_path, epub_path = sys.argv[1:4]
    text = open(source, "rb").read().decode("cp1251")
    parts = chapters(text)
    fb2 = ['<?xml version="1.0" encoding="utf-8"?>\n<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">'
           '<description><title-info><book-title>Книга строк</book-title><lang>ru</lang></title-info></description><body>\n']
    for title, lines in parts:
        fb2.append("<section><title><p>%s</p></title>\n%s</section>\n" % (escape(title), paragraphs(lines)))
    fb2.append("</body></FictionBook>\n")
    with open(fb2_path, "wb") as f:
        f.write("".join(fb2).encode("utf-8"))

    with zipfile.ZipFile(epub_path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                   '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        manifest, spine = [], []
        for n, (title, lines) in enumerate(parts):
            name = "c%04d.xhtml" % n
            body = "".join("<p>%s</p>\n" % escape(line) if line else "<p></p>\n" for line in lines)
            z.writestr("OEBPS/" + name,
                       '<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>%s</title></head>'
                       '<body><h2>%s</h2>\n%s</body></html>\n' % (escape(title), escape(title), body))
            manifest.append('<item id="c%d" href="%s" media-type="application/xhtml+xml"/>' % (n, name))
            spine.append('<itemref idref="c%d"/>' % n)
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
                   '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">lines</dc:identifier>'
                   '<dc:title>Книга строк</dc:title><dc:language>ru</dc:language></metadata>'
                   '<manifest>%s</manifest><spine>%s</spine></package>' % ("".join(manifest), "".join(spine)))


if __name__ == "__main__":
    main()
