"""The page in headless Chromium, both builds: books picked or dropped are
converted, and every .jar entry and every .jad equals what zandora-cli
makes of the same book; broken books give the command line's error line.

web_test.py --site DIR --cli PROGRAM --template FILE --serve SCRIPT --shots DIR
Exit status 77 (skipped) when the page has not been built (make web)."""
import argparse
import base64
import io
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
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


def fb2_with_pictures(count):
    """An FB2 whose sections each show a picture of their own, as a book
    with many illustrations does."""
    sections, binaries = [], []
    for n in range(count):
        sections.append(f'<section><title><p>Глава {n + 1}</p></title><p>Лист {n + 1} из альбома.</p>'
                        f'<image l:href="#p{n}.png"/><p>Подпись к рисунку {n + 1}.</p></section>')
        data = base64.b64encode(png_bytes(6 + n % 7, 5 + n % 5)).decode()
        binaries.append(f'<binary id="p{n}.png" content-type="image/png">{data}</binary>')
    return f"""<?xml version="1.0" encoding="utf-8"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description><title-info><book-title>Альбом рисунков</book-title></title-info></description>
<body>{"".join(sections)}</body>{"".join(binaries)}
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


def long_book(chapters=12):
    """Words of random letters: text that deflate cannot shrink much, so that
    a few hundred KB need three volumes of 128K."""
    rng = random.Random(25)
    letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
    lines = []
    for chapter in range(1, chapters + 1):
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
    # The libraries' own English goes in parentheses behind a Russian reason.
    ("torn.fb2.zip", b"PK\x03\x04" + bytes(range(200))),
    ("torn.fb2", '<?xml version="1.0" encoding="utf-8"?>\nТекст без разметки'.encode()),
]


def outside_brackets(line):
    """The line without what stands in parentheses or in «»."""
    out, depth = [], 0
    for c in line:
        if c in "(«":
            depth += 1
        elif c in ")»":
            depth = max(depth - 1, 0)
        elif depth == 0:
            out.append(c)
    return "".join(out)


def read_page_files(browser):
    """What each download link of the page offers, by file name (the ZIP
    once the page has made it, just after the files)."""
    found = browser.run_async("""
        const done = arguments[arguments.length - 1];
        const zip = document.getElementById('zip');
        const links = [...document.querySelectorAll('#downloads a'), zip];
        new Promise((made) => {
          const look = () => zip.href.startsWith('blob:') ? made() : setTimeout(look, 10);
          look();
        }).then(() => Promise.all(links.map(async (a) => {
          const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return [a.download, btoa(text)];
        }))).then(done, (e) => done(String(e)));""")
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

    def picture_folder(self, options):
        """The folder of the pictures a case gives: Veter.png for True, else
        a folder holding just the listed ones."""
        pictures = options.get("pictures")
        if pictures is True:
            return os.path.dirname(self.picture)
        return os.path.dirname(pictures[0]) if pictures else None

    def picture_paths(self, options):
        pictures = options.get("pictures")
        return [self.picture] if pictures is True else list(pictures or [])

    def run_cli(self, path, options):
        out = tempfile.mkdtemp(dir=self.work)
        args = [ARGS.cli, "-C", out, "-t", ARGS.template]
        if options.get("encoding"):
            args += ["--encoding", options["encoding"]]
        if options.get("jar-size"):
            args += ["--max-jar-size", options["jar-size"]]
        if options.get("name"):
            args += ["-n", options["name"]]
        if self.picture_folder(options):
            args += ["--pictures", self.picture_folder(options)]
        done = subprocess.run(args + [path], capture_output=True, text=True)
        midlets = os.path.join(out, "Midlets")
        files = {}
        if os.path.isdir(midlets):
            for name in sorted(os.listdir(midlets)):
                if name.endswith((".jar", ".jad")):
                    with open(os.path.join(midlets, name), "rb") as f:
                        files[name] = f.read()
        return done, files

    def open_page(self, build, server=None):
        self.browser.open((server or self.servers[build]).url)
        mode = self.browser.wait("const m = document.getElementById('mode').textContent; return m;",
                                 what="the converter to load")
        self.assertIn("многопоточная" if build == "mt" else "однопоточная", mode)
        # The foot names the version the command line prints.
        version = subprocess.run([ARGS.cli, "--version"], check=True, capture_output=True, text=True).stdout.split()[1]
        self.assertTrue(mode.startswith(f"Zandora {version}. "), mode)
        self.assertEqual(self.browser.run("return self.crossOriginIsolated;"), build == "mt")

    def drop_files(self, paths):
        files = []
        for path in paths:
            with open(path, "rb") as f:
                files.append([base64.b64encode(f.read()).decode(), os.path.basename(path)])
        self.browser.run("""
            const transfer = new DataTransfer();
            for (const [data, name] of arguments[0]) {
              transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
            }
            document.getElementById('drop').dispatchEvent(
                new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));""", files)

    def give_book(self, path, how, pictures=()):
        """The book, and the pictures: picked in their own chooser, or dropped
        together with the book."""
        if how == "pick":
            self.browser.send_keys("#book", path)
            if pictures:
                self.browser.send_keys("#pictures", "\n".join(pictures))
            return
        self.drop_files([path, *pictures])

    def set_options(self, options):
        if options.get("encoding"):
            self.browser.run("document.getElementById('encoding').value = arguments[0];", options["encoding"])
        if options.get("jar-size"):
            self.browser.run("document.getElementById('jar-size').value = arguments[0];", options["jar-size"])
        if options.get("name"):
            self.browser.run("""const n = document.getElementById('name');
                n.value = arguments[0]; n.dispatchEvent(new Event('input'));""", options["name"])

    def wait_taken(self):
        self.browser.wait("return !document.getElementById('start').disabled;", what="the book to be taken")

    def wait_finished(self, timeout=300):
        return self.browser.wait("""
            const s = document.getElementById('status');
            if (!document.getElementById('start').disabled && !s.textContent.startsWith('Подготовка') &&
                (s.textContent.startsWith('Готово') || s.classList.contains('error') ||
                 s.textContent.startsWith('Преобразование отменено'))) {
              return {status: s.textContent, error: s.classList.contains('error'),
                      log: [...document.querySelectorAll('#log li')].map((li) => li.textContent)};
            }
            return null;""", timeout=timeout, what="the conversion")

    def convert(self, path, how, options):
        self.give_book(path, how, self.picture_paths(options))
        self.set_options(options)
        self.wait_taken()
        self.browser.click("#start")
        return self.wait_finished()

    def assert_equals_cli(self, build, expected, label):
        """The page's files are the command line's: each .jad byte for byte,
        each .jar entry by entry; the ZIP holds them all."""
        got = read_page_files(self.browser)
        bundle_name = next(n for n in got if n.endswith(".zip"))
        bundle = got.pop(bundle_name)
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
                    self.assertEqual(p.read(entry.filename), c.read(entry.filename), f"{file}: {entry.filename}")
                    self.assertEqual(p.getinfo(entry.filename).compress_size, entry.compress_size,
                                     f"{file}: {entry.filename}")
        bundle_path = os.path.join(self.work, f"{build}-{label}.zip")
        with open(bundle_path, "wb") as out:
            out.write(bundle)
        check_archive(self, bundle_path)
        with zipfile.ZipFile(bundle_path) as z:
            self.assertEqual({n: z.read(n) for n in z.namelist()}, got)
        return bundle_name

    def convert_and_compare(self, build, name, data, how, options):
        path = self.write_book(name, data)
        cli, expected = self.run_cli(path, options)
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertEqual(len(expected), 2 * options.get("volumes", 1), sorted(expected))
        self.open_page(build)
        finished = self.convert(path, how, options)
        self.assertFalse(finished["error"], finished["log"])
        self.assertFalse([line for line in finished["log"] if "\t" in line], finished["log"])
        return self.assert_equals_cli(build, expected, name), finished

    def test_books_equal_the_command_line(self):
        for build in ("mt", "st"):
            for name, data, how, options in BOOKS:
                with self.subTest(build=build, book=name, how=how):
                    self.convert_and_compare(build, name, data, how, options)

    def pictures_in(self, folder, count):
        os.makedirs(folder, exist_ok=True)
        paths = []
        for n in range(count):
            paths.append(os.path.join(folder, f"Pic{n}.png"))
            with open(paths[-1], "wb") as out:
                out.write(png_bytes(5 + n, 4 + n))
        return paths

    def test_books_that_stopped_the_threaded_build_finish(self):
        """Books that once left the threaded page waiting for a thread that
        never came: several pictures to pack beside the pages (a text with 3
        PNGs, an FB2 with 32), and a text of 8 MiB (the smallest of the sizes
        tried that stopped, at «Том 1: 50 %»; 4 MiB did not)."""
        pictures = self.pictures_in(os.path.join(self.work, "three"), 3)
        big = os.path.join(self.work, "big.txt")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "bench", "make_book.py"), big, str(8 << 20)], check=True)
        with open(big, "rb") as f:
            big_text = f.read()
        cases = [
            ("Три рисунка.txt", (CHAPTER_TEXT * 40).encode("cp1251"), "pick", {"pictures": pictures}),
            ("album.fb2", fb2_with_pictures(32), "drop", {}),
            ("big.txt", big_text, "pick", {}),
        ]
        for build in ("mt", "st"):
            for name, data, how, options in cases:
                with self.subTest(build=build, book=name):
                    self.convert_and_compare(build, name, data, how, options)

    def test_pictures_dropped_with_the_book_are_listed_removable_and_packed(self):
        folder = os.path.join(self.work, "dropped")
        pictures = self.pictures_in(folder, 3)
        for build in ("mt", "st"):
            with self.subTest(build=build):
                zip_name, _ = self.convert_and_compare(build, "Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"),
                                                       "drop", {"pictures": pictures})
                self.assertEqual(zip_name, "SkazkaOVetre.zip")
                listed = self.browser.run(
                    "return [...document.querySelectorAll('#picture-list li span')].map((s) => s.textContent);")
                self.assertEqual(listed, ["Pic0.png", "Pic1.png", "Pic2.png"])
        # One taken away again is not packed: the page equals the command
        # line given the other two.
        os.remove(pictures[1])
        path = self.write_book("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"))
        cli, expected = self.run_cli(path, {"pictures": [pictures[0], pictures[2]]})
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.browser.click("#picture-list li:nth-child(2) .remove")
        listed = self.browser.run(
            "return [...document.querySelectorAll('#picture-list li span')].map((s) => s.textContent);")
        self.assertEqual(listed, ["Pic0.png", "Pic2.png"])
        self.browser.click("#start")
        finished = self.wait_finished()
        self.assertFalse(finished["error"], finished["log"])
        self.assert_equals_cli("st", expected, "two-pictures")

    def test_a_quick_click_converts_the_book_chosen(self):
        """The button waits for the book to be read: a click at the first
        moment it is enabled converts that book, under the name typed."""
        path = self.write_book("Сказка о ветре.txt", (CHAPTER_TEXT * 2000).encode("cp1251"))
        cli, expected = self.run_cli(path, {"name": "Veter"})
        self.assertEqual(cli.returncode, 0, cli.stderr)
        for build in ("mt", "st"):
            with self.subTest(build=build):
                self.open_page(build)
                with open(path, "rb") as f:
                    data = base64.b64encode(f.read()).decode()
                # Chosen, named and clicked the moment the button allows, in
                # the page's own turns: no round trip of the test between.
                disabled_at_choice = self.browser.run_async("""
                    const done = arguments[arguments.length - 1];
                    const start = document.getElementById('start');
                    const transfer = new DataTransfer();
                    transfer.items.add(new File([Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0))],
                                                arguments[1]));
                    document.getElementById('drop').dispatchEvent(
                        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
                    const name = document.getElementById('name');
                    name.value = 'Veter';
                    name.dispatchEvent(new Event('input'));
                    const disabled = start.disabled;
                    new MutationObserver((changes, observer) => {
                      if (!start.disabled) { observer.disconnect(); start.click(); done(disabled); }
                    }).observe(start, {attributes: true});""", data, os.path.basename(path))
                self.assertTrue(disabled_at_choice)
                finished = self.wait_finished()
                self.assertFalse(finished["error"], finished["log"])
                self.assertEqual(self.assert_equals_cli(build, expected, "quick"), "Veter.zip")

    def start_long_run(self, build):
        """A run of a few seconds in either build: an 8 MiB book of random
        words cut into 64K volumes."""
        path = os.path.join(self.work, "long-run.txt")
        if not os.path.exists(path):
            with open(path, "wb") as out:
                out.write(long_book(chapters=330))
        self.open_page(build)
        self.give_book(path, "pick")
        self.set_options({"jar-size": "65536"})
        self.wait_taken()
        self.browser.click("#start")
        self.browser.wait("return document.getElementById('status').textContent.startsWith('Том');",
                          what="the run to begin")

    def test_cancel_stops_the_run_and_the_page_converts_again(self):
        path = self.write_book("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"))
        for build in ("mt", "st"):
            with self.subTest(build=build):
                self.start_long_run(build)
                self.browser.click("#cancel")
                finished = self.wait_finished(timeout=30)
                self.assertEqual(finished["status"], "Преобразование отменено.", finished["log"])
                self.assertTrue(self.browser.run("return document.getElementById('result').hidden;"))
                self.assertTrue(self.browser.run("return document.getElementById('cancel').hidden;"))
                # The converter takes the next book as if nothing had been.
                finished = self.convert(path, "pick", {})
                self.assertFalse(finished["error"], finished["log"])
                self.assertEqual(sorted(read_page_files(self.browser)),
                                 ["SkazkaOVetre.jad", "SkazkaOVetre.jar", "SkazkaOVetre.zip"])

    def test_a_new_choice_during_a_run_asks_to_cancel_it_first(self):
        other = self.write_book("utf8.txt", CHAPTER_TEXT.encode("utf-8"))
        for build in ("mt", "st"):
            with self.subTest(build=build):
                self.start_long_run(build)
                self.give_book(other, "drop")
                self.assertFalse(self.browser.run("return document.getElementById('pending').hidden;"))
                self.assertIn("«utf8.txt»", self.browser.run("return document.getElementById('pending').textContent;"))
                # The run goes on under its own book until the reader says.
                self.assertIn("long-run.txt", self.browser.run(
                    "return document.getElementById('drop-text').textContent;"))
                self.browser.click("#pending-yes")
                self.browser.wait("return document.getElementById('name').value === 'utf8' && "
                                  "!document.getElementById('start').disabled;", what="the new book")
                log = self.browser.run("return document.getElementById('log').textContent;")
                self.assertNotIn("long-run", log)
                self.browser.click("#start")
                finished = self.wait_finished()
                self.assertFalse(finished["error"], finished["log"])
                self.assertEqual(finished["log"][0], 'Генерация книги «utf8»', finished["log"])
                self.assertEqual(sorted(read_page_files(self.browser)), ["utf8.jad", "utf8.jar", "utf8.zip"])

    def test_a_volume_above_1_mb_is_warned_of_and_a_limit_offered(self):
        path = os.path.join(self.work, "large-volume.txt")
        with open(path, "wb") as out:
            out.write(long_book(chapters=150))
        self.open_page("mt")
        self.give_book(path, "pick")
        self.wait_taken()
        self.browser.click("#start")
        finished = self.wait_finished()
        self.assertFalse(finished["error"], finished["log"])
        self.assertFalse(self.browser.run("return document.getElementById('big-jar').hidden;"))
        self.assertIn("«largeVolume.jar»", self.browser.run("return document.getElementById('big-jar').textContent;"))
        self.browser.click("#big-jar-fix")
        finished = self.wait_finished()
        self.assertFalse(finished["error"], finished["log"])
        files = read_page_files(self.browser)
        jars = [n for n in files if n.endswith(".jar")]
        self.assertGreater(len(jars), 1, sorted(files))
        self.assertTrue(all(len(files[n]) <= 512 * 1024 for n in jars), {n: len(files[n]) for n in jars})
        self.assertTrue(self.browser.run("return document.getElementById('big-jar').hidden;"))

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
                    for line in finished["log"]:
                        if line.startswith("Ошибка"):
                            self.assertIsNone(re.search("[A-Za-z]*[a-z][A-Za-z]*", outside_brackets(line)), line)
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
        """The page on a phone's screen and on a desktop's, a 40-letter name
        typed: nothing wider than the screen, every button a finger wide,
        the files in view when done; a picture of each for the README."""
        path = self.write_book("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"))
        name = "Skazka_o_vetre_i_more_" + "x" * 18
        self.assertEqual(len(name), 40)
        for width, height, mobile in ((360, 640, True), (1280, 800, False)):
            with self.subTest(width=width):
                self.browser.viewport(width, height, mobile)
                self.open_page("mt")
                finished = self.convert(path, "pick", {"name": name})
                self.assertFalse(finished["error"], finished["log"])
                overflow = self.browser.run("return document.documentElement.scrollWidth;")
                self.assertLessEqual(overflow, width)
                targets = self.browser.run("""
                    return [...document.querySelectorAll('#downloads a, #zip, #start, #pictures-pick, .drop .button-like')]
                      .map((e) => [e.id || e.textContent.trim().slice(0, 30), e.getBoundingClientRect().height]);""")
                self.assertEqual(len(targets), 6, targets)
                for target, tall in targets:
                    self.assertGreaterEqual(tall, 48, target)
                seen = self.browser.run("""
                    const r = document.querySelector('#downloads a').getBoundingClientRect();
                    return r.top >= 0 && r.bottom <= innerHeight;""")
                self.assertTrue(seen, "the first file's button is not in view when done")
                kinds = self.browser.run(
                    "return [...document.querySelectorAll('#downloads a b')].map((b) => b.textContent);")
                self.assertEqual(kinds, ["JAD", "JAR"])
                self.browser.screenshot(os.path.join(ARGS.shots, f"web-{width}.png"))
        self.browser.call("POST", "/goog/cdp/execute",
                          {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})

    def test_an_error_line_is_brought_into_view_on_a_phone(self):
        path = self.write_book("empty.txt", b"")
        self.browser.viewport(360, 640, True)
        try:
            self.open_page("st")
            finished = self.convert(path, "pick", {})
            self.assertTrue(finished["error"], finished)
            seen = self.browser.run("""
                const r = document.querySelector('#log li.error').getBoundingClientRect();
                return [r.top, r.bottom, innerHeight, scrollY, document.querySelectorAll('#log li').length];""")
            self.assertTrue(seen[0] >= 0 and seen[1] <= seen[2], f"the error line is not in view: {seen}")
        finally:
            self.browser.call("POST", "/goog/cdp/execute",
                              {"cmd": "Emulation.clearDeviceMetricsOverride", "params": {}})

    def test_the_page_installs_and_converts_offline_after_one_visit(self):
        """The manifest as Chromium reads it, the favicon, and the page
        served by its service worker once the server has gone."""
        path = self.write_book("Сказка о ветре.txt", CHAPTER_TEXT.encode("cp1251"))
        cli, expected = self.run_cli(path, {})
        for build in ("mt", "st"):
            with self.subTest(build=build):
                server = webdriver.Server(ARGS.serve, ARGS.site, isolated=build == "mt")
                try:
                    self.open_page(build, server)
                    version = self.browser.wait(
                        "return document.getElementById('offline').textContent;", what="the service worker")
                    self.assertRegex(version, r"^Версия \d+\.\d+\.\d+; страница сохранена")
                    manifest = self.browser.call("POST", "/goog/cdp/execute",
                                                 {"cmd": "Page.getAppManifest", "params": {}})
                    self.assertEqual(manifest["errors"], [], manifest)
                    read = json.loads(manifest["data"])
                    self.assertEqual(read["display"], "standalone")
                    self.assertEqual(read["lang"], "ru")
                    self.assertRegex(read["name"], "книга")
                    installable = self.browser.call("POST", "/goog/cdp/execute",
                                                    {"cmd": "Page.getInstallabilityErrors", "params": {}})
                    self.assertEqual(installable["installabilityErrors"], [])
                    icon = self.browser.run_async("""
                        const done = arguments[arguments.length - 1];
                        const href = document.querySelector('link[rel=icon]').href;
                        fetch(href).then((r) => done([r.status, r.headers.get('content-type')]), (e) => done(String(e)));""")
                    self.assertEqual(icon, [200, "image/png"])
                finally:
                    server.close()
                self.open_page(build, server)
                finished = self.convert(path, "pick", {})
                self.assertFalse(finished["error"], finished["log"])
                self.assert_equals_cli(build, expected, f"offline-{build}")

    def test_a_page_opened_as_a_file_says_how_to_open_it(self):
        self.browser.open("file://" + os.path.join(os.path.abspath(ARGS.site), "index.html"))
        line = self.browser.wait("""
            const s = document.getElementById('status');
            return s.classList.contains('error') ? s.textContent : null;""", what="the line")
        self.assertIn("make serve-web", line)
        self.assertIn("http://127.0.0.1:8080/", line)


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
