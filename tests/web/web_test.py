"""The page in headless Chromium, both builds: books picked or dropped are
converted, and every .jar entry and every .jad equals what zandora-cli
makes of the same book; broken books give the command line's error line.

web_test.py --site DIR --cli PROGRAM --template FILE --serve SCRIPT --shots DIR
Exit status 77 (skipped) when the page has not been built (make web)."""
import argparse
import base64
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

ARGS = None

CHAPTER_TEXT = (
    "Глава первая\n\n"
    "Ветер пришёл с моря под вечер, когда рыбаки уже вытащили лодки на берег.\n"
    "Он шумел в соснах, гнал по песку сухие листья и стучал ставнями.\n\n"
    "Глава вторая\n\n"
    "Утром старик Ёлкин сказал: «Будет буря», и никто не стал спорить.\n"
)

# KOI8-R and cp866 have no «».
PLAIN_TEXT = CHAPTER_TEXT.replace("«", '"').replace("»", '"')


def png_bytes(width=4, height=3):
    """A plain RGB PNG, as the tool writes its pictures."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes([200, 40, 40] * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def fb2_with_picture():
    picture = base64.b64encode(png_bytes()).decode()
    return f"""<?xml version="1.0" encoding="utf-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description><title-info><author><first-name>Анна</first-name><last-name>Морева</last-name></author>
<book-title>Тихая гавань</book-title></title-info></description>
<body><section><title><p>Глава первая</p></title><p>Лодки стояли у причала.</p>
<image l:href="#harbour.png"/><p>Над водой кричали чайки.</p></section>
<section><title><p>Глава вторая</p></title><p>К ночи ветер стих.</p></section></body>
<binary id="harbour.png" content-type="image/png">{picture}</binary>
</FictionBook>""".encode("utf-8")


def epub():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>""")
        z.writestr("OEBPS/book.opf", """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Зимний сад</dc:title>
<dc:creator>Олег Сверчков</dc:creator><dc:identifier id="id">zandora-web-test</dc:identifier></metadata>
<manifest><item id="c1" href="one.xhtml" media-type="application/xhtml+xml"/>
<item id="c2" href="two.xhtml" media-type="application/xhtml+xml"/>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/></manifest>
<spine toc="ncx"><itemref idref="c1"/><itemref idref="c2"/></spine></package>""")
        z.writestr("OEBPS/toc.ncx", """<?xml version="1.0" encoding="utf-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>
<navPoint id="n1"><navLabel><text>Снег</text></navLabel><content src="one.xhtml"/></navPoint>
<navPoint id="n2"><navLabel><text>Оттепель</text></navLabel><content src="two.xhtml"/></navPoint>
</navMap></ncx>""")
        for name, title, text in (("one", "Снег", "Снег лёг на крыши."), ("two", "Оттепель", "С крыш закапало.")):
            z.writestr(f"OEBPS/{name}.xhtml", f"""<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>{title}</title></head>
<body><h1>{title}</h1><p>{text}</p></body></html>""")
    return out.getvalue()


def html():
    return ("<html><head><meta charset=\"windows-1251\"><title>Письма с дачи</title></head><body>"
            "<h1>Письмо первое</h1><p>Дорогой друг, здесь тихо и пахнет яблоками.</p>"
            "<h2>Письмо второе</h2><p>Вчера ходили за грибами.</p></body></html>").encode("cp1251")


def declared(kind, codec, name):
    """A book that declares an encoding the browser's C library lacks."""
    if kind == "html":
        text = (f"<html><head><meta charset=\"{name}\"><title>Осенний лес</title></head><body>"
                "<h1>Листопад</h1><p>Под ногами шуршали жёлтые листья.</p></body></html>")
    else:
        text = (f'<?xml version="1.0" encoding="{name}"?>\n'
                '<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info>'
                "<book-title>Старая карта</book-title></title-info></description><body><section>"
                "<title><p>Находка</p></title><p>На чердаке нашлась карта острова.</p></section></body></FictionBook>")
    return text.encode(codec)


def titled_fb2(title):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info>'
            f"<book-title>{title}</book-title></title-info></description><body><section>"
            "<p>Текст книги.</p></section></body></FictionBook>").encode("utf-8")


def long_book():
    """Words of random letters: text that deflate cannot shrink much, so that
    a few hundred KB need three volumes of 128K."""
    rng = random.Random(25)
    letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
    lines = []
    for chapter in range(1, 13):
        lines.append(f"Глава {chapter}\n")
        for _ in range(160):
            words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(30)]
            lines.append(" ".join(words).capitalize() + ".\n")
    return "".join(lines).encode("cp1251")


# file name, bytes, how the page gets it, options (page field -> value).
BOOKS = [
    ("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"), "pick", {"pictures": True}),
    ("utf8.txt", CHAPTER_TEXT.encode("utf-8"), "drop", {}),
    ("koi8.txt", (PLAIN_TEXT * 20).encode("koi8-r"), "pick", {}),
    ("mac.txt", (CHAPTER_TEXT * 20).encode("mac_cyrillic"), "drop", {"encoding": "maccyrillic"}),
    ("dos.txt", (PLAIN_TEXT * 20).encode("cp866"), "pick", {"encoding": "cp866"}),
    ("harbour.fb2", fb2_with_picture(), "drop", {}),
    ("garden.epub", epub(), "pick", {}),
    ("letters.html", html(), "drop", {}),
    ("long.txt", long_book(), "pick", {"jar-size": "131072", "volumes": 3}),
    ("autumn.html", declared("html", "mac_cyrillic", "x-mac-cyrillic"), "drop", {}),
    ("map.fb2", declared("fb2", "cp866", "IBM866"), "pick", {}),
    # Names: the page proposes what the command line settles on (the title
    # of a book that has one, else the file name less its real extension).
    ("Мой файл.fb2", titled_fb2("Ангелы и демоны"), "pick", {}),
    ("Палата №6.txt", PLAIN_TEXT.encode("cp1251"), "drop", {}),
    ("tutor.ru", PLAIN_TEXT.encode("cp1251"), "pick", {}),
]

BROKEN = [
    ("empty.txt", b""),
    ("noise.bin", bytes(range(256)) * 8),
]


def read_page_files(browser):
    """What each download link of the page offers, by file name."""
    found = browser.run_async("""
        const done = arguments[arguments.length - 1];
        const links = [...document.querySelectorAll('#downloads a'), document.getElementById('zip')];
        Promise.all(links.map(async (a) => {
          const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return [a.download, btoa(text)];
        })).then(done, (e) => done(String(e)));""")
    if isinstance(found, str):
        raise AssertionError(f"the page's downloads could not be read: {found}")
    return {name: base64.b64decode(data) for name, data in found}


def check_archive(test, path):
    test.assertEqual(subprocess.run(["unzip", "-tq", path], capture_output=True).returncode, 0, path)
    with zipfile.ZipFile(path) as z:
        test.assertIsNone(z.testzip(), path)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zandora-web-test-")
        cls.books = os.path.join(cls.work, "books")
        os.makedirs(cls.books)
        cls.picture = os.path.join(cls.work, "pictures", "Veter.png")
        os.makedirs(os.path.dirname(cls.picture))
        with open(cls.picture, "wb") as out:
            out.write(png_bytes(8, 8))
        cls.browser = webdriver.Browser(ARGS.chromium, ARGS.chromedriver)
        cls.servers = {}
        try:
            cls.servers["mt"] = webdriver.Server(ARGS.serve, ARGS.site, isolated=True)
            cls.servers["st"] = webdriver.Server(ARGS.serve, ARGS.site, isolated=False)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.close()
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def write_book(self, name, data):
        path = os.path.join(self.books, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def run_cli(self, path, options):
        out = tempfile.mkdtemp(dir=self.work)
        args = [ARGS.cli, "-C", out, "-t", ARGS.template]
        if options.get("encoding"):
            args += ["--encoding", options["encoding"]]
        if options.get("jar-size"):
            args += ["--max-jar-size", options["jar-size"]]
        if options.get("pictures"):
            args += ["--pictures", os.path.dirname(self.picture)]
        done = subprocess.run(args + [path], capture_output=True, text=True)
        midlets = os.path.join(out, "Midlets")
        files = {}
        if os.path.isdir(midlets):
            for name in sorted(os.listdir(midlets)):
                if name.endswith((".jar", ".jad")):
                    with open(os.path.join(midlets, name), "rb") as f:
                        files[name] = f.read()
        return done, files

    def open_page(self, build):
        self.browser.open(self.servers[build].url)
        mode = self.browser.wait("const m = document.getElementById('mode').textContent; return m;",
                                 what="the converter to load")
        self.assertIn("многопоточная" if build == "mt" else "однопоточная", mode)
        # The foot names the version the command line prints.
        version = subprocess.run([ARGS.cli, "--version"], check=True, capture_output=True, text=True).stdout.split()[1]
        self.assertTrue(mode.startswith(f"Zandora {version}. "), mode)
        self.assertEqual(self.browser.run("return self.crossOriginIsolated;"), build == "mt")

    def give_book(self, path, how):
        if how == "pick":
            self.browser.send_keys("#book", path)
            return
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        self.browser.run("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], arguments[1]));
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));""",
                         data, os.path.basename(path))

    def convert(self, path, how, options):
        self.give_book(path, how)
        if options.get("encoding"):
            self.browser.run("document.getElementById('encoding').value = arguments[0];", options["encoding"])
        if options.get("jar-size"):
            self.browser.run("document.getElementById('jar-size').value = arguments[0];", options["jar-size"])
        if options.get("pictures"):
            self.browser.send_keys("#pictures", self.picture)
        self.browser.wait("return !document.getElementById('start').disabled && "
                          "(document.getElementById('name').value !== '' || "
                          " document.querySelector('#log .error') !== null);", what="the book to be taken")
        self.browser.click("#start")
        return self.browser.wait("""
            const s = document.getElementById('status');
            if (!document.getElementById('start').disabled && !s.textContent.startsWith('Подготовка') &&
                (s.textContent.startsWith('Готово') || s.classList.contains('error'))) {
              return {status: s.textContent, error: s.classList.contains('error'),
                      log: [...document.querySelectorAll('#log li')].map((li) => li.textContent)};
            }
            return null;""", timeout=300, what="the conversion")

    def test_books_equal_the_command_line(self):
        for build in ("mt", "st"):
            for name, data, how, options in BOOKS:
                with self.subTest(build=build, book=name, how=how):
                    path = self.write_book(name, data)
                    cli, expected = self.run_cli(path, options)
                    self.assertEqual(cli.returncode, 0, cli.stderr)
                    self.assertEqual(len(expected), 2 * options.get("volumes", 1), sorted(expected))
                    self.open_page(build)
                    finished = self.convert(path, how, options)
                    self.assertFalse(finished["error"], finished["log"])
                    got = read_page_files(self.browser)
                    bundle = got.pop(next(n for n in got if n.endswith(".zip")))
                    self.assertEqual(sorted(got), sorted(expected))
                    for file, cli_bytes in expected.items():
                        page_bytes = got[file]
                        if file.endswith(".jad"):
                            self.assertEqual(page_bytes, cli_bytes, file)
                            continue
                        page_path = os.path.join(self.work, f"{build}-{file}")
                        with open(page_path, "wb") as out:
                            out.write(page_bytes)
                        check_archive(self, page_path)
                        with zipfile.ZipFile(io.BytesIO(cli_bytes)) as c, zipfile.ZipFile(page_path) as p:
                            self.assertEqual(p.namelist(), c.namelist(), file)
                            for entry in c.infolist():
                                self.assertEqual(p.read(entry.filename), c.read(entry.filename),
                                                 f"{file}: {entry.filename}")
                                self.assertEqual(p.getinfo(entry.filename).compress_size, entry.compress_size,
                                                 f"{file}: {entry.filename}")
                    bundle_path = os.path.join(self.work, f"{build}-{name}.zip")
                    with open(bundle_path, "wb") as out:
                        out.write(bundle)
                    check_archive(self, bundle_path)
                    with zipfile.ZipFile(bundle_path) as z:
                        self.assertEqual({n: z.read(n) for n in z.namelist()}, got)

    def test_broken_books_give_the_command_lines_error(self):
        for build in ("mt", "st"):
            for name, data in BROKEN:
                with self.subTest(build=build, book=name):
                    path = self.write_book(name, data)
                    cli, files = self.run_cli(path, {})
                    self.assertEqual(cli.returncode, 1)
                    self.assertEqual(files, {})
                    why = cli.stderr.strip().splitlines()[-1].split("»: ", 1)[1]
                    self.assertTrue(why.startswith("Ошибка: "), why)
                    self.open_page(build)
                    finished = self.convert(path, "pick", {})
                    self.assertTrue(finished["error"], finished)
                    self.assertIn(why, finished["log"])
                    self.assertTrue(self.browser.run("return document.getElementById('result').hidden;"))

    def test_a_book_beyond_256_mib_is_refused_before_it_is_read(self):
        for build in ("mt", "st"):
            with self.subTest(build=build):
                self.open_page(build)
                self.browser.run("""
                    const transfer = new DataTransfer();
                    transfer.items.add(new File([new Uint8Array(256 * 1024 * 1024 + 1)], 'huge.txt'));
                    document.getElementById('drop').dispatchEvent(
                        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));""")
                lines = self.browser.wait("""
                    const lines = [...document.querySelectorAll('#log li.error')].map((li) => li.textContent);
                    return lines.length ? lines : null;""", what="the refusal")
                self.assertEqual(lines, ["Ошибка: книга «huge.txt» больше 256 МБ; такую книгу преобразовать нельзя."])
                self.assertTrue(self.browser.run("return document.getElementById('start').disabled;"))

    def test_a_module_that_does_not_load_gives_its_line(self):
        broken = os.path.join(self.work, "broken-site")
        shutil.copytree(ARGS.site, broken)
        os.remove(os.path.join(broken, "zandora-st.wasm"))
        server = webdriver.Server(ARGS.serve, broken, isolated=False)
        try:
            self.browser.open(server.url)
            lines = self.browser.wait("""
                const lines = [...document.querySelectorAll('#log li.error')].map((li) => li.textContent);
                return lines.length ? lines : null;""", what="the line about the module")
            self.assertEqual(len(lines), 1, lines)
            self.assertTrue(lines[0].startswith("Ошибка: преобразователь не загрузился"), lines)
            self.assertTrue(self.browser.run("return document.getElementById('start').disabled;"))
        finally:
            server.close()

    def test_screens(self):
        """The page on a phone's screen and on a desktop's: nothing wider than
        the screen, and a picture of each for the README."""
        path = self.write_book("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"))
        for width, height, mobile in ((360, 640, True), (1280, 800, False)):
            with self.subTest(width=width):
                self.browser.viewport(width, height, mobile)
                self.open_page("mt")
                finished = self.convert(path, "pick", {})
                self.assertFalse(finished["error"], finished["log"])
                overflow = self.browser.run("return document.documentElement.scrollWidth;")
                self.assertLessEqual(overflow, width)
                self.browser.screenshot(os.path.join(ARGS.shots, f"web-{width}.png"))
        self.browser.call("POST", "/goog/cdp/execute",
                          {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("site", "cli", "template", "serve", "shots", "chromium", "chromedriver"):
        parser.add_argument(f"--{option}", required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.path.isfile(os.path.join(ARGS.site, "zandora-st.wasm")) or \
            not os.path.isfile(os.path.join(ARGS.site, "zandora-mt.wasm")):
        print(f"web_test: no page in {ARGS.site}; build it with make web", file=sys.stderr)
        return 77
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
