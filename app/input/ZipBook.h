// Reading the members of a zipped book (an EPUB, an .fb2.zip) from memory
// through libzip, with every size bounded: a member is read only up to the
// limit its caller names, whatever its header claims, so that a ZIP bomb
// stops at the limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace bookinput {

// A member as it lies in the archive, to be unpacked away from it (by
// Unstore, on any thread): its bytes as stored and what its directory
// entry claims of them.
struct TStoredMember {
  std::vector<uint8_t> Bytes;
  bool Deflated = false;  // else stored as it is
  uint64_t Size = 0;
  uint32_t Crc = 0;
};

class TZipBook {
 public:
  // Opens the archive held in bytes (which must outlive the object).
  // Throws EBookInputError when libzip cannot read it.
  explicit TZipBook(std::span<const uint8_t> bytes);
  ~TZipBook();
  TZipBook(const TZipBook&) = delete;
  TZipBook& operator=(const TZipBook&) = delete;

  // The archive's bytes, as handed in.
  std::span<const uint8_t> Bytes() const { return Bytes_; }
  // Member names as stored, in the archive's order.
  const std::vector<std::string>& Names() const { return Names_; }
  bool Has(const std::string& name) const;
  // The member's bytes; nullopt when there is none of that name. Throws
  // EBookInputError when it is larger than limit or cannot be read (a bad
  // checksum, encryption, a damaged stream).
  std::optional<std::vector<uint8_t>> Read(const std::string& name, size_t limit) const;
  // The member's stored bytes; nullopt when there is none of that name.
  // Throws EBookInputError when it claims more than limit unpacked, is
  // encrypted or packed otherwise than deflated or stored, or cannot be
  // read.
  std::optional<TStoredMember> ReadStored(const std::string& name, size_t limit) const;

 private:
  std::span<const uint8_t> Bytes_;
  zip* Archive_ = nullptr;
  std::vector<std::string> Names_;
};

// The member's bytes, unpacked and checked against the size and checksum
// it claims; throws EBookInputError when they do not agree.
std::vector<uint8_t> Unstore(const TStoredMember& member, const std::string& name);

// Whether bytes start like a ZIP archive.
bool LooksLikeZip(std::span<const uint8_t> bytes);

}  // namespace bookinput
