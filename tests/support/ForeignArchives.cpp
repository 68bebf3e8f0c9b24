/*
 * Makes test archives by running one embedded Python script, which calls zip, 7z and jar, uses
 * zipfile, and then patches bytes in copies of the results. The C++ part starts the script and
 * returns a table that tells the tests how each archive may be used. Only the file names tie the
 * two halves together, so a renamed output needs the same change in the table. The script's steps
 * build on each other: a patched archive needs its unpatched source to be written first.
 */
#include "tests/support/ForeignArchives.h"

#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

// Python drives the tools and writes the patches; its zipfile flags every
// name beyond ASCII as UTF-8, so names in other code pages are written as
// ASCII stand-ins of the same length and swapped for their bytes afterwards.
const char kMakeArchives[] = R"PY(
import os, struct, subprocess, sys, zipfile
d = sys.argv[1]
src = os.path.join(d, 'src')
def out(name): return os.path.join(d, name)
def put(name, data):
    os.makedirs(src, exist_ok=True)
    open(os.path.join(src, name), 'wb').write(data)
# With "reader", every archive also holds a small reader, as a template must.
reader = sys.argv[2:] == ['reader']
READER = [('Veldo.class', bytes(range(256)) * 4), ('Veldo.png', b'\x89PNG\r\n\x1a\n' + bytes(40))]
def run(*args):
    if reader and args[0] in ('zip', '7z', 'jar'): args = args + tuple(n for n, _ in READER)
    subprocess.run(args, cwd=src, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
if reader:
    class ReaderZipFile(zipfile.ZipFile):
        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            for n, data in READER: self.writestr(n, data)
    zipfile.ZipFile = ReaderZipFile
def read(name): return bytearray(open(out(name), 'rb').read())
def write(name, data): open(out(name), 'wb').write(bytes(data))
def end_at(b): return b.rfind(b'PK\x05\x06')

text = b''.join(b'line %d of a text that another tool packed\n' % i for i in range(300))
if reader:
    for n, data in READER: put(n, data)
put('a.txt', text)
put('b.txt', b'bee ' * 50)
put('c.txt', b'sea')
put('Глава.txt', 'Глава первая\n'.encode() * 40)

run('zip', '-q', out('infozip-utf8.zip'), 'a.txt', 'Глава.txt')
run('7z', 'a', '-tzip', out('7z-utf8.zip'), 'a.txt', 'Глава.txt')
run('jar', 'cf', out('jar-utf8.jar'), 'a.txt', 'Глава.txt')
with zipfile.ZipFile(out('python-utf8.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('Глава.txt', 'Глава'.encode() * 30)
    z.writestr('日本語.txt', b'nihongo')
    z.writestr('a.txt', text)

def swapped(name, entries, swaps):
    with zipfile.ZipFile(out(name), 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in entries: z.writestr(n, data)
    b = bytes(read(name))
    for old, new in swaps:
        assert len(old) == len(new) and b.count(old) == 2
        b = b.replace(old, new)
    write(name, b)
swapped('cp437.zip', [('QQQ-box.txt', b'box'), ('cafZ.txt', b'cafe'), ('a.txt', text)],
        [(b'QQQ', '╔═╗'.encode('cp437')), (b'cafZ', 'café'.encode('cp437'))])
swapped('cp932.zip', [('QQQQ.txt', b'sjis'), ('a.txt', text)], [(b'QQQQ', '日本'.encode('cp932'))])

run('zip', '-q', out('infozip-abc.zip'), 'a.txt', 'b.txt', 'c.txt')
for count in (0, 1):
    b = read('infozip-abc.zip'); e = end_at(b)
    b[e + 8:e + 12] = struct.pack('<HH', count, count)
    write('count%d.zip' % count, b)
write('trailing.zip', read('infozip-abc.zip') + b'trailing bytes after the end record')
write('padding.zip', read('infozip-abc.zip') + bytes(4096))
with zipfile.ZipFile(out('commented.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'an archive comment of some length'
    z.writestr('a.txt', text)
    z.writestr('b.txt', b'bee')
for name, length in (('comment-short.zip', 6), ('comment-long.zip', 300)):
    b = read('commented.zip'); e = end_at(b)
    b[e + 20:e + 22] = struct.pack('<H', length)
    write(name, b)

# Zip64 end records behind a stub that the offsets do not count: the
# locator's offset misses the Zip64 end record by the stub's length.
run('zip', '-q', '-fz', out('info64.zip'), 'a.txt', 'b.txt')
write('zip64-prefixed.zip', b'MZ' + bytes(998) + read('info64.zip'))

with zipfile.ZipFile(out('empty-name.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo(''), b'nameless')
    z.writestr('b.txt', b'bee')
import warnings
warnings.simplefilter('ignore')
with zipfile.ZipFile(out('two-empty-names.zip'), 'w') as z:
    z.writestr(zipfile.ZipInfo(''), b'first nameless')
    z.writestr(zipfile.ZipInfo(''), b'second nameless')
    z.writestr('b.txt', b'bee')

# A stored archive inside an archive whose directory is gone: the rebuild
# must not take the inner local headers for entries.
with zipfile.ZipFile(out('inner.zip'), 'w') as z:
    z.writestr('x.txt', b'inner entry')
    z.writestr('y.txt', b'inner entry two')
with zipfile.ZipFile(out('overlap-ref.zip'), 'w') as z:
    z.write(out('inner.zip'), 'inner.zip', compress_type=zipfile.ZIP_STORED)
    z.writestr('a.txt', text, compress_type=zipfile.ZIP_DEFLATED)
b = read('overlap-ref.zip'); e = end_at(b)
write('overlap.zip', b[:struct.unpack('<I', b[e + 16:e + 20])[0]])

def field(tag, data): return struct.pack('<HH', tag, len(data)) + data
extra = (field(0x000A, bytes(4) + field(1, bytes(range(24)))) + field(0x5455, b'\x01' + struct.pack('<I', 315532800)) +
         field(0x9901, b'\x02\x00AE\x03\x08\x00') + field(0xCAFE, b''))
with zipfile.ZipFile(out('extras.zip'), 'w') as z:
    for n in ('t.txt', 'keep.txt'):
        i = zipfile.ZipInfo(n, (2001, 2, 3, 4, 5, 6))
        i.extra = extra
        i.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(i, text)
)PY";

}  // namespace

// The script stops at the first tool that fails, because it runs each with check=True, and the
// Python error then gives a nonzero exit code. Use a fresh folder: zip and 7z add to an archive
// that already exists, so entries from an earlier run would stay in it. The folder also keeps the
// sources in src and helper archives that the table does not list.
std::vector<ForeignArchive> MakeForeignArchives(const std::string& folder, bool withReader) {
  // The folder becomes sys.argv[1] in the script.
  std::vector<std::string> args{folder};
  // The script compares the whole rest of its arguments with ['reader'], so a further argument
  // would switch the reader off. With it on, the two files are appended to each zip, 7z and jar
  // command, and a subclass of ZipFile writes them as soon as an archive is opened.
  if (withReader) args.push_back("reader");
  const CommandResult made = RunPython(kMakeArchives, args);
  // The tools' own output is discarded by the script, so the message holds Python's traceback,
  // which names the failed command and its exit status.
  if (made.ExitCode != 0) throw std::runtime_error("making the foreign archives failed: " + made.Output);
  // Five Cyrillic letters of two bytes each and ".txt" make 14 bytes, spelled out so that the name
  // does not depend on the compiler's character set.
  const std::string glava = "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0.txt";  // "Глава.txt"
  // The flags after Reference are Damaged, JarReads and UnzipReads, and those left out keep their
  // defaults. The code page archives set JarReads to false, the ones with empty names UnzipReads.
  // A damaged archive names an intact one with the same entries: overlap.zip is overlap-ref.zip
  // cut off where its directory starts, so x.txt and y.txt of the inner archive must not turn up
  // as entries. The comment cases record a length of 6 or 300 for a comment of 33 bytes.
  std::vector<ForeignArchive> archives = {
      {"infozip-utf8.zip", "Info-ZIP: UTF-8 name bytes without the flag", "a.txt", ""},
      {"7z-utf8.zip", "7-Zip: UTF-8 flag, NTFS times", glava, ""},
      {"jar-utf8.jar", "jar: UTF-8 flag, data descriptors", "a.txt", ""},
      {"python-utf8.zip", "zipfile: UTF-8 flag, a name beyond cp1251", glava, ""},
      {"cp437.zip", "cp437 names with box-drawing and accented bytes", "a.txt", "", false, false},
      {"cp932.zip", "a cp932 name", "a.txt", "", false, false},
      {"count0.zip", "end record counting 0 entries", "b.txt", "infozip-abc.zip", true},
      {"count1.zip", "end record counting 1 of 3 entries", "b.txt", "infozip-abc.zip", true},
      {"trailing.zip", "bytes after the end record", "a.txt", ""},
      {"padding.zip", "zero padding after the end record", "a.txt", ""},
      {"comment-short.zip", "comment length that runs short", "a.txt", ""},
      {"comment-long.zip", "comment length that runs long", "a.txt", ""},
      {"zip64-prefixed.zip", "Zip64 end records behind an uncounted stub", "a.txt", ""},
      {"empty-name.zip", "an entry with an empty name", "b.txt", "", false, true, false},
      {"two-empty-names.zip", "two entries with empty names", "b.txt", "", false, true, false},
      {"overlap.zip", "no directory; a stored archive inside", "a.txt", "overlap-ref.zip", true},
      {"extras.zip", "time, NTFS and AES fields on the replaced entry", "t.txt", ""},
  };
  // An empty Reference means that the archive can be read as it is and serves as its own measure.
  // Filling it in here spares the tests that case, and the loop needs a non-const reference to
  // write it back.
  for (ForeignArchive& archive : archives)
    if (archive.Reference.empty()) archive.Reference = archive.Name;
  // infozip-abc.zip and overlap-ref.zip appear only as references, so a loop over this list does
  // not test them by themselves.
  return archives;
}

}  // namespace testsupport
