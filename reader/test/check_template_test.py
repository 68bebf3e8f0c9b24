#!/usr/bin/env python3
"""Shows that check_template.py finds the faults it is there to find.

Usage: check_template_test.py ECJ API_CLASSES API2_CLASSES TEMPLATE

Small classes are compiled with ecj in the ways that go wrong on a phone (no
stack maps, a newer class file version, floating point, a class the phone
lacks) and the real template is spoiled in the ways a packing slip would.
"""
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_template  # noqa: E402

ECJ = API = API2 = TEMPLATE = None

BRANCHY = """
public class Branchy {
    int pick(int x) {
        switch (x) { case 1: return 10; case 2: return 20; case 7: return 70; default: break; }
        try { if (x > 3) { throw new RuntimeException(); } } catch (RuntimeException e) { return -1; }
        for (int i = 0; i < x; i++) { x -= i; }
        return x;
    }
}
"""
FLOATING = "public class Floating { float half(int x) { return x / 2f; } }"
FOREIGN = "public class Foreign { Object make() { return new java.util.HashMap(); } }"
# A MIDP 2.0 member called from a class a MIDP 1.0 phone loads, and a class
# that links the MIDP 2.0 one.
FULL = """
public class Full {
    void full(javax.microedition.lcdui.Canvas c) { c.setFullScreenMode(true); }
}
"""
VELDO_FULL = "class VeldoFull { }"
LINKS = "public class Links { Object make() { return new VeldoFull(); } }"
# Long arithmetic is integer arithmetic: CLDC 1.0 has it.
LONGS = "public class Longs { int share(int a, int b) { return (int) ((long) a * 100 / b); } }"


@functools.lru_cache(maxsize=None)
def compile_classes(options, *sources):
    """Compiles the sources in one ecj run; returns the class files by class name."""
    tmp = tempfile.mkdtemp()
    try:
        files = []
        for source in sources:
            name = source.split("class ", 1)[1].split()[0]
            files.append(os.path.join(tmp, name + ".java"))
            with open(files[-1], "w") as f:
                f.write(source)
        subprocess.run([ECJ, "-nowarn", "-d", tmp, *options.split(), *files], check=True, capture_output=True)
        out = {}
        for name in os.listdir(tmp):
            if name.endswith(".class"):
                with open(os.path.join(tmp, name), "rb") as f:
                    out[name[:-6]] = f.read()
        return out
    finally:
        shutil.rmtree(tmp)


def problems(name, options, *sources):
    data = compile_classes(options, *sources)[name]
    return check_template.check_class(name + ".class", data, {name})


def cldc():
    return "-source 1.3 -target cldc1.1 -bootclasspath " + API


class ClassChecks(unittest.TestCase):
    def test_preverified_class_passes(self):
        self.assertEqual([], problems("Branchy", cldc(), BRANCHY, FLOATING))
        self.assertEqual([], problems("Longs", cldc(), LONGS))

    def test_faults_are_found(self):
        both = (BRANCHY, FLOATING)
        cases = [
            ("no stack maps", "Branchy", "-source 1.3 -target 1.1 -bootclasspath " + API, both,
             "branches without a StackMap"),
            ("newer class file", "Branchy", "-source 1.3 -target 1.4 -bootclasspath " + API, both,
             "not 45.3"),
            ("floating point", "Floating", cldc(), both, "floating-point"),
            ("class the phone lacks", "Foreign", "-source 1.3 -target cldc1.1", (FOREIGN,),
             "refers to java/util/HashMap"),
            ("MIDP 2.0 outside its class", "Full", "-source 1.3 -target cldc1.1 -bootclasspath " + API2, (FULL,),
             "Canvas.setFullScreenMode of MIDP 2.0"),
            ("the MIDP 2.0 class linked", "Links", cldc(), (LINKS, VELDO_FULL), "links VeldoFull"),
        ]
        for label, name, options, sources, expected in cases:
            with self.subTest(label):
                found = problems(name, options, *sources)
                self.assertTrue(any(expected in p for p in found), found)

    def test_missing_frame_is_found(self):
        data = bytearray(compile_classes(cldc(), BRANCHY, FLOATING)["Branchy"])
        # Renaming the attribute hides every frame, as a lost attribute would.
        at = data.index(b"StackMap")
        data[at:at + 8] = b"StackMaq"
        found = check_template.check_class("Branchy.class", bytes(data), {"Branchy"})
        self.assertTrue(any("without a StackMap" in p for p in found), found)


class JarChecks(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def rewrite(self, label, skip=(), replace=None):
        path = os.path.join(self.tmp, label + ".jar")
        with zipfile.ZipFile(TEMPLATE) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
            for info in src.infolist():
                if info.filename in skip:
                    continue
                data = src.read(info.filename)
                if replace and info.filename in replace:
                    data = replace[info.filename]
                out.writestr(info, data)
        return path

    def test_template_is_sound(self):
        self.assertEqual([], check_template.check_jar(TEMPLATE))

    def test_spoiled_templates_are_found(self):
        cases = [
            ("no icon", self.rewrite("icon", skip=["Veldo.png"]), "Veldo.png"),
            ("no manifest", self.rewrite("manifest", skip=["META-INF/MANIFEST.MF"]), "MANIFEST.MF"),
            ("wrong profile", self.rewrite("profile", replace={"META-INF/MANIFEST.MF":
                b"Manifest-Version: 1.0\r\nMIDlet-1: B, Veldo.png, Veldo\r\nMIDlet-Name: B\r\n"
                b"MIDlet-Vendor: VX\r\nMIDlet-Version: 1.0\r\n"
                b"MicroEdition-Configuration: CLDC-1.1\r\nMicroEdition-Profile: MIDP-2.0\r\n"}), "MIDP-1.0"),
        ]
        for label, path, expected in cases:
            with self.subTest(label):
                found = check_template.check_jar(path)
                self.assertTrue(any(expected in p for p in found), found)
        self.assertTrue(any("not under" in p for p in check_template.check_jar(TEMPLATE, 1000)))


if __name__ == "__main__":
    ECJ, API, API2, TEMPLATE = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1])
