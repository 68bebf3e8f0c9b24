#!/usr/bin/env python3
"""Checks the reader template (or any midlet .jar) for what an old phone needs.

Usage: check_template.py JAR [MAX_BYTES]

- the archive is sound (unzip -t and Python's zipfile);
- the manifest names the midlet Veldo with the icon Veldo.png for MIDP-1.0 and
  CLDC-1.0, and both are in the archive;
- every class file is version 45.3, has no floating point (CLDC 1.0 has none)
  and no subroutines, and every method with branches or handlers carries a
  StackMap with a frame at each branch target and handler;
- every class it refers to is its own or on the list of CLDC 1.0 / MIDP 1.0 classes;
- the MIDP 2.0 members the reader uses are called from VeldoFull alone, which
  no other class links (it is loaded by name on a MIDP 2.0 phone only);
- the archive is smaller than MAX_BYTES (default 32 KB, which old phones take for the reader).
"""
import struct
import subprocess
import sys
import zipfile

PLATFORM = {
    "java/lang": """Boolean Byte Character Class Integer Long Math Object Runnable Runtime Short String
        StringBuffer System Thread Throwable ArithmeticException ArrayIndexOutOfBoundsException
        ArrayStoreException ClassCastException ClassNotFoundException Exception IllegalAccessException
        IllegalArgumentException IllegalMonitorStateException IllegalStateException
        IllegalThreadStateException IndexOutOfBoundsException InstantiationException
        InterruptedException NegativeArraySizeException NullPointerException NumberFormatException
        RuntimeException SecurityException StringIndexOutOfBoundsException Error OutOfMemoryError
        VirtualMachineError""",
    "java/io": """ByteArrayInputStream ByteArrayOutputStream DataInput DataInputStream DataOutput
        DataOutputStream InputStream InputStreamReader OutputStream OutputStreamWriter PrintStream
        Reader Writer EOFException InterruptedIOException IOException UnsupportedEncodingException
        UTFDataFormatException""",
    "java/util": """Calendar Date Enumeration Hashtable Random Stack TimeZone Vector Timer TimerTask
        EmptyStackException NoSuchElementException""",
    "javax/microedition/io": """Connection ConnectionNotFoundException Connector ContentConnection
        Datagram DatagramConnection HttpConnection InputConnection OutputConnection StreamConnection
        StreamConnectionNotifier""",
    "javax/microedition/lcdui": """Alert AlertType Canvas Choice ChoiceGroup Command CommandListener
        DateField Display Displayable Font Form Gauge Graphics Image ImageItem Item ItemStateListener
        List Screen StringItem TextBox TextField Ticker""",
    "javax/microedition/midlet": "MIDlet MIDletStateChangeException",
    "javax/microedition/rms": """InvalidRecordIDException RecordComparator RecordEnumeration RecordFilter
        RecordListener RecordStore RecordStoreException RecordStoreFullException
        RecordStoreNotFoundException RecordStoreNotOpenException""",
}
ALLOWED = {pkg + "/" + name for pkg, names in PLATFORM.items() for name in names.split()}

# The class a MIDP 2.0 phone alone loads, and the MIDP 2.0 members of MIDP 1.0
# classes that only it may call.
MIDP2_CLASS = "VeldoFull"
MIDP2_MEMBERS = {"javax/microedition/lcdui/Canvas": {"setFullScreenMode", "sizeChanged"},
                 "javax/microedition/lcdui/Image": {"getRGB", "createRGBImage"},
                 "javax/microedition/lcdui/Graphics": {"drawRGB", "drawRegion"}}

# Opcodes that touch float or double values (0x88, l2i, among the conversions, does not).
FLOATING = set(range(0x0B, 0x10)) | {0x17, 0x18, 0x30, 0x31, 0x38, 0x39, 0x51, 0x52, 0x62, 0x63,
            0x66, 0x67, 0x6A, 0x6B, 0x6E, 0x6F, 0x72, 0x73, 0x76, 0x77, 0xAE, 0xAF} \
    | set(range(0x22, 0x2A)) | set(range(0x43, 0x4B)) | (set(range(0x86, 0x91)) - {0x88}) \
    | set(range(0x95, 0x99))
SUBROUTINES = {0xA8, 0xA9, 0xC9}
BRANCH16 = set(range(0x99, 0xA9)) | {0xC6, 0xC7}
BRANCH32 = {0xC8, 0xC9}


def instruction_length(code, pc):
    op = code[pc]
    if op in (0x10, 0x12, 0x15, 0x16, 0x17, 0x18, 0x19, 0x36, 0x37, 0x38, 0x39, 0x3A, 0xA9, 0xBC):
        return 2
    if op in (0x11, 0x13, 0x14, 0x84, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xBB, 0xBD, 0xC0, 0xC1) \
            or op in BRANCH16:
        return 3
    if op == 0xC5:
        return 4
    if op in (0xB9, 0xBA) or op in BRANCH32:
        return 5
    if op == 0xC4:
        return 6 if code[pc + 1] == 0x84 else 4
    if op in (0xAA, 0xAB):
        base = (pc + 4) & ~3
        if op == 0xAA:
            low, high = struct.unpack_from(">ii", code, base + 4)
            return base + 12 + 4 * (high - low + 1) - pc
        (pairs,) = struct.unpack_from(">i", code, base + 4)
        return base + 8 + 8 * pairs - pc
    return 1


def branch_targets(code):
    """Every pc a jump can land on, and the opcodes found on the way."""
    targets = set()
    ops = set()
    pc = 0
    while pc < len(code):
        op = code[pc]
        ops.add(op)
        if op in BRANCH16:
            targets.add(pc + struct.unpack_from(">h", code, pc + 1)[0])
        elif op in BRANCH32:
            targets.add(pc + struct.unpack_from(">i", code, pc + 1)[0])
        elif op in (0xAA, 0xAB):
            base = (pc + 4) & ~3
            targets.add(pc + struct.unpack_from(">i", code, base)[0])
            if op == 0xAA:
                low, high = struct.unpack_from(">ii", code, base + 4)
                offsets = struct.unpack_from(">%di" % (high - low + 1), code, base + 12)
            else:
                (pairs,) = struct.unpack_from(">i", code, base + 4)
                offsets = struct.unpack_from(">%di" % (2 * pairs), code, base + 8)[1::2]
            targets.update(pc + o for o in offsets)
        pc += instruction_length(code, pc)
    return targets, ops


def stackmap_offsets(data):
    """The pcs that a CLDC StackMap attribute holds frames for."""
    (count,) = struct.unpack_from(">H", data, 0)
    at = 2
    offsets = set()

    def skip_types(at):
        (n,) = struct.unpack_from(">H", data, at)
        at += 2
        for _ in range(n):
            tag = data[at]
            at += 3 if tag in (7, 8) else 1
        return at

    for _ in range(count):
        (pc,) = struct.unpack_from(">H", data, at)
        offsets.add(pc)
        at = skip_types(at + 2)
        at = skip_types(at)
    return offsets


def class_names_in_descriptor(desc):
    names = []
    i = 0
    while i < len(desc):
        if desc[i] == "L":
            end = desc.index(";", i)
            names.append(desc[i + 1:end])
            i = end
        i += 1
    return names


def check_class(name, data, own):
    """The problems of one class file, as strings."""
    problems = []
    magic, minor, major, count = struct.unpack_from(">IHHH", data, 0)
    if magic != 0xCAFEBABE:
        return [name + ": not a class file"]
    if (major, minor) != (45, 3):
        problems.append("%s: class file version %d.%d, not 45.3" % (name, major, minor))
    pool = [None] * count
    at = 10
    i = 1
    while i < count:
        tag = data[at]
        if tag == 1:
            (n,) = struct.unpack_from(">H", data, at + 1)
            pool[i] = ("utf8", data[at + 3:at + 3 + n].decode("utf-8", "replace"))
            at += 3 + n
        elif tag in (3, 4):
            pool[i] = ("float",) if tag == 4 else ("int",)
            at += 5
        elif tag in (5, 6):
            pool[i] = ("double",) if tag == 6 else ("long",)
            at += 9
            i += 1
        elif tag in (7, 8):
            pool[i] = ("class" if tag == 7 else "string", struct.unpack_from(">H", data, at + 1)[0])
            at += 3
        elif tag in (9, 10, 11, 12):
            pool[i] = ("nat" if tag == 12 else "ref",) + struct.unpack_from(">HH", data, at + 1)
            at += 5
        else:
            return problems + ["%s: constant of kind %d, which CLDC 1.0 does not know" % (name, tag)]
        i += 1

    def utf8(index):
        return pool[index][1]

    referred = set()
    for entry in pool:
        if entry is None:
            continue
        if entry[0] in ("float", "double"):
            problems.append(name + ": floating-point constant")
        elif entry[0] == "class":
            n = utf8(entry[1])
            referred.update(class_names_in_descriptor(n) if n.startswith("[") else [n])
        elif entry[0] == "nat":
            desc = utf8(entry[2])
            if any(ch in "FD" for ch in strip_class_names(desc)):
                problems.append("%s: uses %s%s of floating-point type" % (name, utf8(entry[1]), desc))
            referred.update(class_names_in_descriptor(desc))
    for ref in sorted(referred - own - ALLOWED):
        problems.append("%s: refers to %s, which CLDC 1.0 / MIDP 1.0 lack" % (name, ref))
    midp2 = name == MIDP2_CLASS + ".class"
    if not midp2 and MIDP2_CLASS in referred:
        problems.append("%s: links %s, which only a MIDP 2.0 phone may load" % (name, MIDP2_CLASS))
    for entry in pool:
        if entry is not None and entry[0] == "ref" and not midp2:
            owner = utf8(pool[entry[1]][1])
            member = utf8(pool[entry[2]][1])
            if member in MIDP2_MEMBERS.get(owner, ()):
                problems.append("%s: calls %s.%s of MIDP 2.0 outside %s" % (name, owner, member, MIDP2_CLASS))

    at += 6
    (interfaces,) = struct.unpack_from(">H", data, at)
    at += 2 + 2 * interfaces

    def members(at, kind):
        (n,) = struct.unpack_from(">H", data, at)
        at += 2
        for _ in range(n):
            _, name_index, desc_index, attrs = struct.unpack_from(">HHHH", data, at)
            at += 8
            member = "%s.%s%s" % (name, utf8(name_index), utf8(desc_index))
            if any(ch in "FD" for ch in strip_class_names(utf8(desc_index))):
                problems.append(member + ": floating-point type")
            for _ in range(attrs):
                attr_name, length = struct.unpack_from(">HI", data, at)
                if kind == "method" and utf8(attr_name) == "Code":
                    check_code(member, data[at + 6:at + 6 + length])
                at += 6 + length
        return at

    def check_code(member, attr):
        code_length = struct.unpack_from(">I", attr, 4)[0]
        code = attr[8:8 + code_length]
        at = 8 + code_length
        (handlers,) = struct.unpack_from(">H", attr, at)
        targets, ops = branch_targets(code)
        for h in range(handlers):
            targets.add(struct.unpack_from(">H", attr, at + 2 + 8 * h + 4)[0])
        at += 2 + 8 * handlers
        if ops & FLOATING:
            problems.append(member + ": floating-point instructions")
        if ops & SUBROUTINES:
            problems.append(member + ": subroutine instructions (not preverified)")
        (attrs,) = struct.unpack_from(">H", attr, at)
        at += 2
        frames = None
        for _ in range(attrs):
            attr_name, length = struct.unpack_from(">HI", attr, at)
            if utf8(attr_name) == "StackMap":
                frames = stackmap_offsets(attr[at + 6:at + 6 + length])
            at += 6 + length
        if targets and frames is None:
            problems.append(member + ": branches without a StackMap")
        elif targets and not targets <= frames:
            problems.append(member + ": no StackMap frame at %s" % sorted(targets - frames))

    at = members(at, "field")
    members(at, "method")
    return problems


def strip_class_names(desc):
    out = []
    i = 0
    while i < len(desc):
        if desc[i] == "L":
            i = desc.index(";", i)
        else:
            out.append(desc[i])
        i += 1
    return "".join(out)


def check_jar(path, max_bytes=32768):
    problems = []
    test = subprocess.run(["unzip", "-tqq", path], capture_output=True, text=True)
    if test.returncode != 0:
        problems.append("unzip -t fails: " + (test.stdout + test.stderr).strip())
    with zipfile.ZipFile(path) as jar:
        bad = jar.testzip()
        if bad:
            problems.append("zipfile finds a damaged entry: " + bad)
        names = jar.namelist()
        classes = {n[:-6] for n in names if n.endswith(".class")}
        if "META-INF/MANIFEST.MF" not in names:
            problems.append("no META-INF/MANIFEST.MF")
        else:
            manifest = jar.read("META-INF/MANIFEST.MF").decode("utf-8")
            fields = dict(line.split(": ", 1) for line in manifest.splitlines() if ": " in line)
            for key, value in (("MicroEdition-Configuration", "CLDC-1.0"), ("MicroEdition-Profile", "MIDP-1.0")):
                if fields.get(key) != value:
                    problems.append("manifest %s is %r, not %r" % (key, fields.get(key), value))
            midlet = [part.strip() for part in fields.get("MIDlet-1", "").split(",")]
            if len(midlet) != 3 or midlet[1:] != ["Veldo.png", "Veldo"]:
                problems.append("manifest MIDlet-1 does not name Veldo.png and Veldo: %r" % fields.get("MIDlet-1"))
            for key in ("MIDlet-Name", "MIDlet-Vendor", "MIDlet-Version"):
                if not fields.get(key):
                    problems.append("manifest lacks " + key)
        if "Veldo.class" not in names:
            problems.append("no Veldo.class")
        if "Veldo.png" not in names or not jar.read("Veldo.png").startswith(b"\x89PNG\r\n\x1a\n"):
            problems.append("no PNG icon Veldo.png")
        for n in sorted(names):
            if n.endswith(".class"):
                problems += check_class(n, jar.read(n), classes)
    with open(path, "rb") as f:
        size = len(f.read())
    if size >= max_bytes:
        problems.append("%d bytes, not under %d" % (size, max_bytes))
    return problems


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: check_template.py JAR [MAX_BYTES]")
    problems = check_jar(sys.argv[1], *(int(a) for a in sys.argv[2:]))
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print("%s: sound" % sys.argv[1])


if __name__ == "__main__":
    main()
