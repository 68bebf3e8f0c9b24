// Reads the directory of an archive made of arbitrary bytes. The first byte
// chooses the settings (bit 0: OEM names, bit 1: damaged archives rebuilt);
// the rest is the archive. Every input must end in an archiver or stream
// error or in a directory; a directory read must survive being written out
// and read back.
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/ZipDirManager.h"
#include "archiver/ZipExcept.h"
#include "fuzz/ZipCheck.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"

namespace {

class TOwner : public archiver::IZipDirOwner {
 public:
  TOwner(bool oem, bool damaged) : oem_(oem), damaged_(damaged) {}
  bool OEMFileNames() const override { return oem_; }
  bool OpenDamaged() const override { return damaged_; }
  int VolumeNumber() const override { return 0; }
  std::string ComponentName() const override { return "Fuzz"; }

 private:
  bool oem_;
  bool damaged_;
};

bool Contains(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint32_t signature) {
  for (size_t i = from; i + 4 <= to; ++i) {
    const uint32_t v = bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                       static_cast<uint32_t>(bytes[i + 3]) << 24;
    if (v == signature) return true;
  }
  return false;
}

// Every item's name holds no zero byte and is found through the name index,
// unless it was decoded with loss: such an item is indexed by its stored
// bytes, so that no decoded name finds it.
void CheckNames(archiver::TZipDirArray& dir) {
  for (int i = 0; i < dir.Count(); ++i) {
    const std::string name = dir.ItemPtr(i).Name;
    if (name.find('\0') != std::string::npos) fuzzcheck::Fail("a name holds a zero byte");
    if (dir.ItemPtr(i).NameInexact) {
      int found = -1;
      if (dir.FindItem(name, found) && found == i) fuzzcheck::Fail("an inexact name is found by its decoded form");
      continue;
    }
    int found = -1;
    if (!dir.FindItem(name, found)) fuzzcheck::Fail("item " + std::to_string(i) + " is not indexed");
    if (found < i ||
        platform::AnsiLowerCase(dir.ItemPtr(found).Name) != platform::AnsiLowerCase(name))
      fuzzcheck::Fail("the index finds another name for item " + std::to_string(i));
  }
}

// Writes the directory that was read into a stream of its own and reads that
// back: same number of items, the same name bytes and names.
void CheckRoundTrip(archiver::TZipDirManager& first, bool oem) {
  const std::string& comment = first.ZipComment();
  const std::vector<uint8_t> commentBytes(comment.begin(), comment.end());
  // A comment that carries a record signature of its own can legitimately
  // be taken for the end of the archive.
  if (Contains(commentBytes, 0, commentBytes.size(), 0x06054B50)) return;

  platform::TMemoryStream written;
  first.WriteDirectory(true, &written);
  const std::vector<uint8_t> image = written.Bytes();
  // Names, extra fields and comments may spell the Zip64 locator's
  // signature right in front of the end record; then the file itself says
  // it is a Zip64 archive.
  const size_t endAt = image.size() - 22 - comment.size();
  if (!first.UsesZip64() && endAt >= 20 && Contains(image, endAt - 20, endAt - 16, 0x07064B50)) return;

  fuzzcheck::TCheckedArchive checked;
  const std::string problem = fuzzcheck::ReadCentralDirectory(image, checked);
  if (!problem.empty()) fuzzcheck::Fail("written directory: " + problem);

  TOwner owner(oem, true);
  platform::TMemoryStream again(image);
  archiver::TZipDirManager second(again, owner, false);
  if (!second.HasEndRecord()) fuzzcheck::Fail("written directory has no end record");
  try {
    second.ReadDirectory();
  } catch (const std::exception& error) {
    fuzzcheck::Fail(std::string("written directory does not read back: ") + error.what());
  }
  if (second.Rebuilt()) fuzzcheck::Fail("written directory was rebuilt from local headers");
  const archiver::TZipDirArray& a = first.CurrentDir();
  const archiver::TZipDirArray& b = second.CurrentDir();
  if (a.Count() != b.Count() || static_cast<size_t>(a.Count()) != checked.Entries.size())
    fuzzcheck::Fail("item count changed: " + std::to_string(a.Count()) + " -> " +
                    std::to_string(b.Count()));
  for (int i = 0; i < a.Count(); ++i) {
    // A name read from the file goes back as its own bytes and so reads the
    // same; one named in memory passes through the code page.
    std::string expected = a.ItemPtr(i).Name;
    if (oem && !a.ItemPtr(i).StoredName) expected = platform::OemToAnsi(platform::AnsiToOem(expected));
    if (b.ItemPtr(i).Name != expected) fuzzcheck::Fail("name of item " + std::to_string(i) + " changed");
    // The name bytes go back to the file exactly as they were read.
    if (a.ItemPtr(i).StoredName && checked.Entries[static_cast<size_t>(i)].Name != *a.ItemPtr(i).StoredName)
      fuzzcheck::Fail("stored name of item " + std::to_string(i) + " changed");
    if (b.ItemPtr(i).Comment != a.ItemPtr(i).Comment)
      fuzzcheck::Fail("comment of item " + std::to_string(i) + " changed");
  }
  if (second.ZipComment() != comment) fuzzcheck::Fail("archive comment changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool oem = data[0] & 1;
  const bool damaged = data[0] & 2;
  TOwner owner(oem, damaged);
  platform::TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  archiver::TZipDirManager manager(stream, owner, false);
  try {
    if (!manager.HasEndRecord()) {
      fuzzcheck::Note("no end record");
      return 0;  // the component refuses such a file
    }
    manager.ReadDirectory();
  } catch (const archiver::EZipException& error) {
    fuzzcheck::Note(error.what());
    return 0;
  } catch (const platform::EStreamError& error) {
    fuzzcheck::Note(error.what());
    return 0;
  }
  fuzzcheck::Note(std::to_string(manager.CurrentDir().Count()) + " items" +
                  (manager.Rebuilt() ? ", rebuilt" : ""));
  // The items are read without a signature test; an item whose head lacks
  // the central signature would be written back as a broken record.
  for (int i = 0; i < manager.CurrentDir().Count(); ++i) {
    if (manager.CurrentDir().ItemPtr(i).Signature == 0x02014B50) continue;
    if (fuzzcheck::Known("central-signature")) return 0;
    fuzzcheck::Fail("item " + std::to_string(i) + " was read without the central signature");
  }
  CheckNames(manager.CurrentDir());
  CheckRoundTrip(manager, oem);
  return 0;
}
