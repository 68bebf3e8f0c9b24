/*
 * Turns a set journal into lines of tab-separated fields and back, and judges the names in it,
 * without touching the disk. EncodeJournal closes the text with a checksum line; DecodeJournal
 * verifies that line before it parses anything else, then takes the lines in one fixed order.
 * Decoding proves the form alone, so a decoded journal still has to pass JournalNamesProblem
 * before its names are acted on. That check rebuilds the expected names from the book's name and
 * compares them with those given.
 */
#include "app/core/place/SetJournal.h"

#include <charconv>

#include "app/core/pack/Midlet.h"
#include "app/core/MidletName.h"
#include "archiver/ZipCompress.h"

namespace book {
namespace {

// Version 2 is the first with a checksum; a journal of version 1 (of an
// earlier build, or anyone's text that starts like one) is not taken.
constexpr std::string_view kHead = "zandora-set 2";
constexpr std::string_view kSumField = "sum";
constexpr size_t kUniqueLength = 6;  // the XXXXXX of a temporary's name
constexpr std::string_view kTempSuffix = ".tmp";

// Crc32Update carries a running value, so the starting value of all ones and the final inversion
// of CRC-32 are applied here.
uint32_t Crc(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  archiver::Crc32Update(bytes.data(), static_cast<int64_t>(bytes.size()), crc);
  return crc ^ 0xFFFFFFFF;
}

std::string Hex8(uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  // Fills from the right, four bits a step, and so keeps leading zeros: 0x1a2b gives "00001a2b".
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

// Returns at least one field, so fields[0] exists even for an empty line. Empty fields are kept:
// "a", tab, tab, "b" gives three. The views point into line and live no longer than its bytes.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
    if (tab == std::string_view::npos) return fields;
    from = tab + 1;
  }
}

// Decimal digits only, no sign, no leading zero (so that each number has
// one spelling and a journal one encoding).
std::optional<uint64_t> Number(std::string_view text) {
  // Nineteen digits always fit in 64 bits, so no accepted length can overflow. "0" passes, "07"
  // does not.
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12a" parses as 12 and is refused
  // for not reaching the end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsUniqueChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The volume number k >= 2 whose name is stem, or 0.
uint64_t HigherVolumeNumber(std::string_view stem, const TSetJournal& journal) {
  // In classic mode the number follows the book's name directly: for the book "Foo", "Foo3" gives
  // 3, while "Foo", "Foo1" and "Foo03" give 0.
  const std::string prefix = journal.Classic ? journal.Book : VolumeStem(journal.Book);
  if (stem.size() <= prefix.size() || stem.substr(0, prefix.size()) != prefix) return 0;
  const std::optional<uint64_t> k = Number(stem.substr(prefix.size()));
  return k && *k >= 2 ? *k : 0;
}

}  // namespace

bool IsTemporaryOf(std::string_view name, std::string_view target) {
  // For the target "a.jar" this is 1 + 5 + 1 + 6 + 4 = 17, as in ".a.jar.AbC123.tmp". Because the
  // length must match exactly, the fixed positions used below all exist.
  const size_t fixed = 1 + target.size() + 1 + kUniqueLength + kTempSuffix.size();
  if (name.size() != fixed || name[0] != '.' || name.substr(1, target.size()) != target) return false;
  name.remove_prefix(1 + target.size());
  if (name[0] != '.' || name.substr(1 + kUniqueLength) != kTempSuffix) return false;
  for (const char c : name.substr(1, kUniqueLength))
    if (!IsUniqueChar(c)) return false;
  return true;
}

// Nothing is escaped, so names must hold no tab or line break, or the text would not decode to the
// same journal. Puts are written before removes, the order DecodeJournal insists on.
std::string EncodeJournal(const TSetJournal& journal) {
  std::string text = std::string(kHead) + "\nbook\t" + journal.Book + "\nmode\t" +
                     (journal.Classic ? "classic" : "named") + "\n";
  for (const TJournalPut& put : journal.Puts) {
    text += "put\t" + put.Jar + "\t" + put.JarTemp + "\t" + std::to_string(put.JarSize) + "\t" + put.Jad + "\t" +
            put.JadTemp + "\t" + std::to_string(put.JadSize) + "\n";
  }
  for (const std::string& name : journal.Removes) text += "remove\t" + name + "\n";
  text += "end\n";
  return text + std::string(kSumField) + "\t" + Hex8(Crc(text)) + "\n";
}

std::optional<TSetJournal> DecodeJournal(std::string_view bytes) {
  if (bytes.size() > kMaxJournalBytes || bytes.empty() || bytes.back() != '\n') return std::nullopt;
  // The checksum line is the last; everything before it is what it sums.
  const size_t sumLine = bytes.rfind('\n', bytes.size() - 2);
  if (sumLine == std::string_view::npos) return std::nullopt;
  const std::string_view body = bytes.substr(0, sumLine + 1);
  const std::vector<std::string_view> sum = Fields(bytes.substr(sumLine + 1, bytes.size() - sumLine - 2));
  // Compared as text, so a checksum in capital letters is refused too.
  if (sum.size() != 2 || sum[0] != kSumField || sum[1] != Hex8(Crc(body))) return std::nullopt;

  TSetJournal journal;
  enum { kHeadLine, kBookLine, kModeLine, kEntries, kEnded } at = kHeadLine;
  for (size_t from = 0; from < body.size();) {
    // Always found, because body was cut just after a line break.
    const size_t end = body.find('\n', from);
    const std::string_view line = body.substr(from, end - from);
    from = end + 1;
    const std::vector<std::string_view> fields = Fields(line);
    switch (at) {
      case kHeadLine:
        if (line != kHead) return std::nullopt;
        at = kBookLine;
        break;
      case kBookLine:
        if (fields.size() != 2 || fields[0] != "book" || fields[1].empty()) return std::nullopt;
        journal.Book = fields[1];
        at = kModeLine;
        break;
      case kModeLine:
        if (fields.size() != 2 || fields[0] != "mode" || (fields[1] != "classic" && fields[1] != "named"))
          return std::nullopt;
        journal.Classic = fields[1] == "classic";
        at = kEntries;
        break;
      case kEntries:
        // A put after the first remove matches no branch here and ends in the refusal below.
        if (fields[0] == "put" && fields.size() == 7 && journal.Removes.empty()) {
          if (journal.Puts.size() >= kMaxJournalVolumes) return std::nullopt;
          const auto jarSize = Number(fields[3]), jadSize = Number(fields[6]);
          if (!jarSize || !jadSize) return std::nullopt;
          // The line gives each size after its temporary, but the struct holds both sizes last,
          // hence the changed order.
          journal.Puts.push_back({std::string(fields[1]), std::string(fields[2]), std::string(fields[4]),
                                  std::string(fields[5]), *jarSize, *jadSize});
        } else if (fields[0] == "remove" && fields.size() == 2) {
          // Twice the volume limit, as a volume has two files to remove, its .jar and its .jad.
          if (journal.Removes.size() >= 2 * kMaxJournalVolumes) return std::nullopt;
          journal.Removes.emplace_back(fields[1]);
        } else if (line == "end") {
          at = kEnded;
        } else {
          return std::nullopt;
        }
        break;
      case kEnded:
        return std::nullopt;  // nothing but the checksum follows the end
    }
  }
  // A body without its end line is refused even with a matching checksum, and so is one that puts
  // no volume in place.
  if (at != kEnded || journal.Puts.empty()) return std::nullopt;
  return journal;
}

std::string JournalNamesProblem(const TSetJournal& journal) {
  if (!MidletNameProblem(journal.Book).empty()) return "имя книги «" + journal.Book + "» в ней не годится";
  const uint64_t count = journal.Puts.size();
  for (uint64_t k = 1; k <= count; ++k) {
    const TJournalPut& put = journal.Puts[k - 1];
    // The position in Puts fixes the volume number, so a gap, a duplicate or a swapped pair shows
    // up as a wrong name.
    const std::string name = VolumeName(journal.Book, static_cast<int>(k), journal.Classic);
    if (put.Jar != name + ".jar" || put.Jad != name + ".jad")
      return "том " + std::to_string(k) + " назван в ней «" + put.Jar + "», «" + put.Jad + "», а не «" + name + "»";
    if (!IsTemporaryOf(put.JarTemp, put.Jar) || !IsTemporaryOf(put.JadTemp, put.Jad))
      return "временные файлы тома «" + name + "» названы в ней не по его имени";
  }
  for (const std::string& remove : journal.Removes) {
    const bool jar = remove.ends_with(".jar"), jad = remove.ends_with(".jad");
    // A name of another form gives 0, which the next test refuses as not above count. With three
    // volumes put, volume 3 is refused and volume 4 accepted.
    const uint64_t k = jar || jad ? HigherVolumeNumber(std::string_view(remove).substr(0, remove.size() - 4), journal) : 0;
    if (k <= count || k > 2 * kMaxJournalVolumes)
      return "файл «" + remove + "» к удалению в ней не том этой книги сверх " + std::to_string(count);
  }
  return {};
}

}  // namespace book
