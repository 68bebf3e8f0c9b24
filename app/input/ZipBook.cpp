#include "app/input/ZipBook.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "app/input/BookInput.h"

namespace bookinput {
namespace {

// The Russian reason for one of the library's error codes.
std::string ZipReason(int code) {
  switch (code) {
    case ZIP_ER_NOZIP: return "это не ZIP-архив";
    case ZIP_ER_INCONS: case ZIP_ER_CRC: return "архив повреждён";
    case ZIP_ER_MEMORY: return "не хватило памяти";
    case ZIP_ER_READ: case ZIP_ER_EOF: return "архив обрывается";
    case ZIP_ER_COMPNOTSUPP: return "сжатие неизвестного вида";
    case ZIP_ER_ENCRNOTSUPP: case ZIP_ER_NOPASSWD: case ZIP_ER_WRONGPASSWD: return "архив зашифрован";
    case ZIP_ER_ZLIB: return "сжатые данные повреждены";
    default: return "архив не читается";
  }
}

// The reason, with the library's own words after it in parentheses. An
// error of our own (not the archive's or the file's) is finished here.
std::string ZipProblem(zip_error_t* error, bool keep = false) {
  const std::string text = ZipReason(zip_error_code_zip(error)) + " (" + zip_error_strerror(error) + ")";
  if (!keep) zip_error_fini(error);
  return text;
}

// Members a zipped book may have: an EPUB holds a few hundred files, a
// picture book a few thousand. libzip reads the whole directory in one
// call that cannot be stopped, so a larger count is refused before it.
constexpr uint64_t kMaxMembers = 50000;

uint64_t Le(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t k = 0; k < width; ++k) value |= static_cast<uint64_t>(bytes[at + k]) << (8 * k);
  return value;
}

// The member count the archive's end record claims (its Zip64 record's,
// where it points to one); nullopt without an end record, which libzip
// then refuses itself.
std::optional<uint64_t> ClaimedMembers(std::span<const uint8_t> bytes) {
  constexpr size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;
  if (bytes.size() < kEndSize) return std::nullopt;
  const size_t lowest = bytes.size() > kEndSize + 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  for (size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
    if (Le(bytes, at, 4) != 0x06054B50) continue;
    uint64_t count = Le(bytes, at + 10, 2);
    if (at >= kLocatorSize && Le(bytes, at - kLocatorSize, 4) == 0x07064B50) {
      const uint64_t zip64 = Le(bytes, at - kLocatorSize + 8, 8);
      if (bytes.size() >= kZip64EndSize && zip64 <= bytes.size() - kZip64EndSize &&
          Le(bytes, static_cast<size_t>(zip64), 4) == 0x06064B50)
        count = std::max(count, Le(bytes, static_cast<size_t>(zip64) + 32, 8));
    }
    return count;
  }
  return std::nullopt;
}

}  // namespace

bool LooksLikeZip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

TZipBook::TZipBook(std::span<const uint8_t> bytes) : Bytes_(bytes) {
  if (const std::optional<uint64_t> members = ClaimedMembers(bytes); members && *members > kMaxMembers) {
    throw EBookInputError("в ZIP-архиве книги " + std::to_string(*members) + " файлов, больше " +
                          std::to_string(kMaxMembers) + "; такие архивы не читаются");
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) throw EBookInputError("не удалось прочитать ZIP-архив книги: " + ZipProblem(&error));
  Archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!Archive_) {
    zip_source_free(source);
    throw EBookInputError("не удалось прочитать ZIP-архив книги: " + ZipProblem(&error));
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(Archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(Archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    Names_.push_back(name ? name : "");
  }
}

TZipBook::~TZipBook() {
  if (Archive_) zip_discard(Archive_);
}

bool TZipBook::Has(const std::string& name) const {
  return std::find(Names_.begin(), Names_.end(), name) != Names_.end();
}

std::optional<std::vector<uint8_t>> TZipBook::Read(const std::string& name, size_t limit) const {
  const auto found = std::find(Names_.begin(), Names_.end(), name);
  if (found == Names_.end()) return std::nullopt;
  const auto index = static_cast<zip_uint64_t>(found - Names_.begin());
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size in the directory is only a claim: it bounds the first
  // allocation, and the reading below stops at the limit whatever it says.
  if (zip_stat_index(Archive_, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) && stat.size > limit) {
    throw EBookInputError("файл «" + name + "» в архиве книги больше " + std::to_string(limit) + " байт (" +
                          std::to_string(stat.size) + ")");
  }
  zip_file_t* file = zip_fopen_index(Archive_, index, 0);
  if (!file) {
    throw EBookInputError("файл «" + name + "» в архиве книги не читается: " +
                          ZipProblem(zip_get_error(Archive_), true));
  }
  std::vector<uint8_t> data;
  if (stat.valid & ZIP_STAT_SIZE) data.reserve(static_cast<size_t>(stat.size));
  uint8_t chunk[64 * 1024];
  for (;;) {
    const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
    if (got < 0) {
      const std::string problem = ZipProblem(zip_file_get_error(file), true);
      zip_fclose(file);
      throw EBookInputError("файл «" + name + "» в архиве книги повреждён: " + problem);
    }
    if (got == 0) break;
    if (data.size() + static_cast<size_t>(got) > limit) {
      zip_fclose(file);
      throw EBookInputError("файл «" + name + "» в архиве книги распаковывается больше чем в " +
                            std::to_string(limit) + " байт");
    }
    data.insert(data.end(), chunk, chunk + got);
  }
  zip_fclose(file);
  return data;
}

std::optional<TStoredMember> TZipBook::ReadStored(const std::string& name, size_t limit) const {
  const auto found = std::find(Names_.begin(), Names_.end(), name);
  if (found == Names_.end()) return std::nullopt;
  const auto index = static_cast<zip_uint64_t>(found - Names_.begin());
  const std::string where = "файл «" + name + "» в архиве книги";
  zip_stat_t stat;
  zip_stat_init(&stat);
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                   ZIP_STAT_ENCRYPTION_METHOD;
  if (zip_stat_index(Archive_, index, 0, &stat) != 0 || (stat.valid & kNeeded) != kNeeded) {
    throw EBookInputError(where + " не читается");
  }
  if (stat.size > limit) throw EBookInputError(where + " больше " + std::to_string(limit) + " байт");
  if (stat.encryption_method != ZIP_EM_NONE) throw EBookInputError(where + " зашифрован");
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE) {
    throw EBookInputError(where + " сжат неизвестным способом");
  }
  // The stored bytes lie within the archive, whatever the entry claims.
  if (stat.comp_size > Bytes_.size()) throw EBookInputError(where + " обрывается");
  zip_file_t* file = zip_fopen_index(Archive_, index, ZIP_FL_COMPRESSED);
  if (!file) throw EBookInputError(where + " не читается: " + ZipProblem(zip_get_error(Archive_), true));
  TStoredMember member;
  member.Deflated = stat.comp_method == ZIP_CM_DEFLATE;
  member.Size = stat.size;
  member.Crc = stat.crc;
  member.Bytes.resize(static_cast<size_t>(stat.comp_size));
  size_t have = 0;
  while (have < member.Bytes.size()) {
    const zip_int64_t got = zip_fread(file, member.Bytes.data() + have, member.Bytes.size() - have);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  zip_fclose(file);
  if (have != member.Bytes.size()) throw EBookInputError(where + " обрывается");
  return member;
}

std::vector<uint8_t> Unstore(const TStoredMember& member, const std::string& name) {
  const std::string where = "файл «" + name + "» в архиве книги";
  std::vector<uint8_t> out;
  if (!member.Deflated) {
    if (member.Bytes.size() != member.Size) throw EBookInputError(where + " повреждён");
    out = member.Bytes;
  } else {
    // The claimed size bounds what is unpacked: a stream that would give
    // more, or less, is damaged. No deflated stream gives more than about
    // a thousand times its length.
    constexpr uint64_t kMostRatio = 1100;
    if (member.Size / kMostRatio > member.Bytes.size()) throw EBookInputError(where + " повреждён");
    out.resize(static_cast<size_t>(member.Size));
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw EBookInputError(where + " не распаковывается");
    int status = Z_OK;
    size_t in = 0, got = 0;
    constexpr size_t kStep = std::numeric_limits<uInt>::max();
    while (status == Z_OK) {
      stream.next_in = const_cast<Bytef*>(member.Bytes.data() + in);
      stream.avail_in = static_cast<uInt>(std::min(kStep, member.Bytes.size() - in));
      // zlib takes no output buffer at all for an error, even an empty one.
      uint8_t none = 0;
      stream.next_out = out.empty() ? &none : out.data() + got;
      stream.avail_out = static_cast<uInt>(std::min(kStep, out.size() - got));
      const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
      status = inflate(&stream, Z_NO_FLUSH);
      in += inBefore - stream.avail_in;
      got += outBefore - stream.avail_out;
      if (status == Z_OK && inBefore == stream.avail_in && outBefore == stream.avail_out) break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || got != out.size()) throw EBookInputError(where + " повреждён");
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < out.size();) {
    const size_t step = std::min<size_t>(out.size() - at, std::numeric_limits<uInt>::max());
    crc = crc32(crc, out.data() + at, static_cast<uInt>(step));
    at += step;
  }
  if (static_cast<uint32_t>(crc) != member.Crc) throw EBookInputError(where + " повреждён (контрольная сумма)");
  return out;
}

}  // namespace bookinput
