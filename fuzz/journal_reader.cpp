// Reads a journal of the step that puts a book's set of volumes in place
// from arbitrary bytes. The first byte chooses how: bit 0 set, the rest is
// a journal's body and gets its right checksum line, so that the reader
// behind the checksum is reached at all; else the rest is read as it is.
// A journal that is taken must write back to the very bytes it was read
// from, and one whose names pass must name only plain files of its book's
// volumes: no folder, no other book's name, nothing outside the folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/pack/Midlet.h"
#include "app/core/place/SetJournal.h"
#include "archiver/ZipCompress.h"
#include "fuzz/ZipCheck.h"

namespace {

std::string WithChecksum(std::string body) {
  uint32_t crc = 0xFFFFFFFF;
  archiver::Crc32Update(body.data(), static_cast<int64_t>(body.size()), crc);
  crc ^= 0xFFFFFFFF;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(8, '0');
  for (int i = 7; i >= 0; --i, crc >>= 4) hex[static_cast<size_t>(i)] = kDigits[crc & 15];
  return body + "sum\t" + hex + "\n";
}

// A plain name in the folder that begins with what every name of the
// book's volumes begins with.
void CheckName(const std::string& name, const book::TSetJournal& journal) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    fuzzcheck::Fail("a name that passed is no plain name: " + name);
  const std::string_view plain = name[0] == '.' ? std::string_view(name).substr(1) : std::string_view(name);
  if (!plain.starts_with(journal.Book)) fuzzcheck::Fail("a name that passed is not of the book: " + name);
  if (!name.ends_with(".jar") && !name.ends_with(".jad") && !name.ends_with(".tmp"))
    fuzzcheck::Fail("a name that passed is neither a volume nor a temporary: " + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) bytes = WithChecksum(std::move(bytes));
  const auto journal = book::DecodeJournal(bytes);
  if (!journal) {
    fuzzcheck::Note("refused");
    return 0;
  }
  if (book::EncodeJournal(*journal) != bytes) fuzzcheck::Fail("a journal writes back to other bytes");
  const std::string problem = book::JournalNamesProblem(*journal);
  fuzzcheck::Note(problem.empty() ? "taken" : problem);
  if (!problem.empty()) return 0;
  for (size_t k = 0; k < journal->Puts.size(); ++k) {
    const book::TJournalPut& put = journal->Puts[k];
    for (const std::string* name : {&put.Jar, &put.JarTemp, &put.Jad, &put.JadTemp}) CheckName(*name, *journal);
    if (put.Jar.substr(0, put.Jar.size() - 4) != book::VolumeName(journal->Book, static_cast<int>(k) + 1, journal->Classic))
      fuzzcheck::Fail("volume " + std::to_string(k + 1) + " is not named as the book's");
  }
  for (const std::string& name : journal->Removes) {
    CheckName(name, *journal);
    for (size_t k = 0; k < journal->Puts.size(); ++k)
      if (name == journal->Puts[k].Jar || name == journal->Puts[k].Jad)
        fuzzcheck::Fail("a volume of the new set is to be removed: " + name);
  }
  return 0;
}
