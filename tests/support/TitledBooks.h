// Books that name themselves, for the tests that check one book gets one
// name wherever it is converted: an FB2 and an EPUB with titles.
#pragma once

namespace testsupport {

// An FB2 titled «Ангелы и демоны».
inline constexpr char kTitledFb2[] = R"(<?xml version="1.0" encoding="utf-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0">
<description><title-info><book-title>Ангелы и демоны</book-title></title-info></description>
<body><section><p>Текст книги.</p></section></body></FictionBook>
)";

// Writes an EPUB 2 of one chapter titled «У меня девять жизней» to the path
// it is given, by Python's zipfile.
inline constexpr char kWriteTitledEpub[] = R"PY(
import sys, zipfile
path = sys.argv[1]
container = '''<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'''
opf = '''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>У меня девять жизней</dc:title>
<dc:identifier id="id">x</dc:identifier></metadata>
<manifest><item id="c1" href="one.xhtml" media-type="application/xhtml+xml"/></manifest>
<spine><itemref idref="c1"/></spine></package>'''
one = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Глава.</p></body></html>'''
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    z.writestr('META-INF/container.xml', container)
    z.writestr('content.opf', opf)
    z.writestr('one.xhtml', one)
)PY";

}  // namespace testsupport
