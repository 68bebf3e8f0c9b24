#include "archiver/ZipDirManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace archiver {

namespace {

// The largest comment (65,535) plus the end record, with room to spare.
constexpr int64_t EndRecordScanSize = 65600;
constexpr size_t LocalHeaderSearchWindow = 65535;
constexpr size_t PrefixSearchWindow = 10000;
// A local header with a longer extra field is taken for noise by the rebuild.
constexpr uint16_t MaxRebuildExtraLength = 260;

std::vector<uint8_t> ReadAt(platform::TStream& stream, int64_t position, size_t count) {
  std::vector<uint8_t> bytes(count);
  stream.SetPosition(position);
  stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

// The central directory is parsed from memory; a record that runs past the
// bytes read is reported the way a short stream read would be.
[[noreturn]] void CutOff() {
  throw platform::EReadError("Центральный каталог архива обрывается раньше конца записи");
}

std::string CutAtZero(std::string text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// Size of the Zip64 field the writer produces for an item (header included),
// 0 when no 32/16-bit field holds the marker.
size_t Zip64FieldSize(const TDirItem& item) {
  size_t size = 0;
  if (item.UncompressedSize == Zip64Marker32) size += 8;
  if (item.CompressedSize == Zip64Marker32) size += 8;
  if (item.LocalHeaderOffset == Zip64Marker32) size += 8;
  if (item.DiskNumberStart == Zip64Marker16) size += 4;
  return size ? size + 4 : 0;
}

void TakeZip64Values(TDirItem& item, const std::vector<uint8_t>& data) {
  size_t at = 0;
  auto take64 = [&](uint64_t& value) {
    if (at + 8 > data.size()) return;
    value = GetLE64(data.data() + at);
    at += 8;
  };
  if (item.UncompressedSize == Zip64Marker32) take64(item.Zip64UncompressedSize);
  if (item.CompressedSize == Zip64Marker32) take64(item.Zip64CompressedSize);
  if (item.LocalHeaderOffset == Zip64Marker32) take64(item.Zip64LocalHeaderOffset);
  if (item.DiskNumberStart == Zip64Marker16 && at + 4 <= data.size())
    item.Zip64DiskNumberStart = GetLE32(data.data() + at);
  item.NeedsZip64 = true;
}

}  // namespace

TZipDirManager::TZipDirManager(platform::TStream& stream, IZipDirOwner& owner, bool createNew,
                               bool externalStream)
    : stream_(&stream), externalStream_(externalStream), owner_(owner) {
  Reset();
  if (createNew) {
    owner_.SetVolumeNumbers(0, 0);
    if (!owner_.SFXStub().empty()) CopyStub();
  }
}

void TZipDirManager::Reset() {
  currentDir_.SetCount(0);
  endRecord_ = TEndRecord{};
}

bool TZipDirManager::FindEndRecord(TEndRecord& record, int64_t& position) {
  position = -1;
  zipComment_.clear();
  record = TEndRecord{};
  record.Signature = 0;

  const int64_t size = stream_->Size();
  const int64_t n = std::min(size, EndRecordScanSize);
  if (n < static_cast<int64_t>(EndRecordSize)) return false;
  const int64_t base = size - n;
  const std::vector<uint8_t> buffer = ReadAt(*stream_, base, static_cast<size_t>(n));

  std::vector<int64_t> candidates;  // from the end backwards
  for (int64_t i = n - 1; i >= 3; --i) {
    if (buffer[i] != 0x06 || buffer[i - 1] != 0x05 || buffer[i - 2] != 0x4B || buffer[i - 3] != 0x50)
      continue;
    const int64_t at = i - 3;
    if (size - (base + at) >= static_cast<int64_t>(EndRecordSize)) candidates.push_back(at);
  }
  auto take = [&](int64_t at, size_t commentLength) {
    record = TEndRecord::Unpack(&buffer[static_cast<size_t>(at)]);
    const auto commentStart = buffer.begin() + at + static_cast<int64_t>(EndRecordSize);
    zipComment_.assign(commentStart, commentStart + static_cast<int64_t>(commentLength));
    position = base + at;
    endRecordPosition_ = position;
  };
  // The last record whose comment exactly reaches the end of the file wins,
  // so a comment holding the signature is no trap.
  for (const int64_t at : candidates) {
    const int64_t p = base + at;
    const uint16_t commentLength = GetLE16(&buffer[static_cast<size_t>(at + 20)]);
    if (commentLength != size - p - static_cast<int64_t>(EndRecordSize)) continue;
    take(at, commentLength);
    return true;
  }
  // Other tools accept bytes behind the end record, and so a record with
  // anything behind it counts when the directory it describes is there.
  for (const int64_t at : candidates) {
    const int64_t p = base + at;
    const TEndRecord candidate = TEndRecord::Unpack(&buffer[static_cast<size_t>(at)]);
    if (!DirectoryChecksOut(candidate, p)) continue;
    const int64_t behind = size - p - static_cast<int64_t>(EndRecordSize);
    take(at, static_cast<size_t>(std::min<int64_t>(candidate.CommentLength, behind)));
    return true;
  }
  return false;
}

bool TZipDirManager::DirectoryChecksOut(const TEndRecord& record, int64_t position) {
  const int64_t size = stream_->Size();
  // Behind Zip64 end records the reading checks them itself.
  if (position >= static_cast<int64_t>(Zip64LocatorSize)) {
    const auto image = ReadAt(*stream_, position - static_cast<int64_t>(Zip64LocatorSize), 4);
    if (GetLE32(image.data()) == Zip64LocatorSignature) return true;
  }
  if (record.TotalEntries == 0 || record.DirectorySize == 0)
    return record.TotalEntries == 0 && record.DirectorySize == 0 &&
           record.DirectoryOffset == static_cast<uint64_t>(position);
  if (record.DirectorySize > static_cast<uint64_t>(position) || position > size) return false;
  // Every record the count gives must be there, and nothing else; and each
  // must lead to a local header of its name, at its offset or behind a
  // prefix that the offsets do not count. An archive stored inside an entry
  // has a directory of its own that would pass the first test.
  const int64_t start = position - static_cast<int64_t>(record.DirectorySize);
  // Cheap tests first: the bytes behind the end record may hold many
  // signatures, and each would otherwise cost a read of its directory.
  if (record.DirectorySize < uint64_t{record.TotalEntries} * CentralFileHeaderSize ||
      GetLE32(ReadAt(*stream_, start, 4).data()) != CentralFileHeaderSignature)
    return false;
  const std::vector<uint8_t> bytes = ReadAt(*stream_, start, record.DirectorySize);
  const int64_t shift = start - static_cast<int64_t>(record.DirectoryOffset);
  // A prefix is a stub, not an entry: what begins with a local header is
  // an archive whose entry holds this one.
  const bool shiftedIntoAnEntry =
      shift > 0 && size >= 4 && GetLE32(ReadAt(*stream_, 0, 4).data()) == LocalFileHeaderSignature;
  size_t at = 0;
  for (unsigned i = 0; i < record.TotalEntries; ++i) {
    if (bytes.size() - at < CentralFileHeaderSize || GetLE32(&bytes[at]) != CentralFileHeaderSignature)
      return false;
    const uint16_t nameLength = GetLE16(&bytes[at + 28]);
    const size_t length = CentralFileHeaderSize + nameLength + GetLE16(&bytes[at + 30]) + GetLE16(&bytes[at + 32]);
    if (length > bytes.size() - at) return false;
    const uint32_t offset = GetLE32(&bytes[at + 42]);
    if (offset != Zip64Marker32) {
      const std::string name(bytes.begin() + static_cast<ptrdiff_t>(at + CentralFileHeaderSize),
                             bytes.begin() + static_cast<ptrdiff_t>(at + CentralFileHeaderSize + nameLength));
      auto headerAt = [&](int64_t local) {
        if (local < 0 || local > start - static_cast<int64_t>(LocalFileHeaderSize) - nameLength) return false;
        const auto head = ReadAt(*stream_, local, LocalFileHeaderSize + nameLength);
        return GetLE32(head.data()) == LocalFileHeaderSignature && GetLE16(&head[26]) == nameLength &&
               std::equal(name.begin(), name.end(), head.begin() + LocalFileHeaderSize);
      };
      if (!headerAt(offset) && (shift <= 0 || !headerAt(offset + shift) || shiftedIntoAnEntry)) return false;
    }
    at += length;
  }
  return at == bytes.size();
}

bool TZipDirManager::HasEndRecord() {
  int64_t position = -1;
  const bool found = FindEndRecord(endRecord_, position);
  return found || owner_.OpenDamaged();
}

std::string TZipDirManager::DecodeName(const std::string& stored, uint16_t flags,
                                       bool& exact) const {
  // A name flagged as UTF-8 is UTF-8 whatever the code-page setting says.
  const bool utf8 = (flags & FlagUtf8Names) != 0;
  std::string name = CutAtZero(utf8 ? platform::Utf8ToAnsi(stored) : StoredToAnsi(stored));
  exact = (utf8 ? platform::AnsiToUtf8(name) : AnsiToStored(name)) == stored;
  return name;
}

std::string TZipDirManager::StoredToAnsi(const std::string& stored) const {
  return owner_.OEMFileNames() ? platform::OemToAnsi(stored) : stored;
}

std::string TZipDirManager::AnsiToStored(const std::string& ansi) const {
  return owner_.OEMFileNames() ? platform::AnsiToOem(ansi) : ansi;
}

void TZipDirManager::ReadDirectory() {
  Reset();
  prefixSize_ = 0;
  usesZip64_ = false;
  rebuilt_ = false;
  endRecordPosition_ = -1;
  zip64Locator_ = TZip64Locator{};
  zip64EndRecord_ = TZip64EndRecord{};

  TEndRecord record;
  int64_t p = -1;
  if (!FindEndRecord(record, p)) {
    RebuildFromLocalHeaders();
    return;
  }
  endRecord_ = record;
  const int64_t size = stream_->Size();

  if (p > static_cast<int64_t>(Zip64LocatorSize)) {
    const auto image = ReadAt(*stream_, p - static_cast<int64_t>(Zip64LocatorSize), Zip64LocatorSize);
    const TZip64Locator locator = TZip64Locator::Unpack(image.data());
    if (locator.Signature == Zip64LocatorSignature) {
      zip64Locator_ = locator;
      usesZip64_ = true;
      p -= static_cast<int64_t>(Zip64LocatorSize);
    }
  }

  if (usesZip64_) {
    // At the offset the locator gives, or, when a prefix that the offsets
    // do not count has shifted it, directly in front of the locator.
    auto recordAt = [&](uint64_t offset) {
      if (p <= static_cast<int64_t>(Zip64EndRecordSize) || offset > static_cast<uint64_t>(p) ||
          static_cast<uint64_t>(p) - offset < Zip64EndRecordSize)
        return false;
      const auto image = ReadAt(*stream_, static_cast<int64_t>(offset), Zip64EndRecordSize);
      zip64EndRecord_ = TZip64EndRecord::Unpack(image.data());
      return zip64EndRecord_.Signature == Zip64EndRecordSignature;
    };
    int64_t found = -1;
    if (recordAt(zip64Locator_.EndRecordOffset))
      found = static_cast<int64_t>(zip64Locator_.EndRecordOffset);
    else if (p > static_cast<int64_t>(Zip64EndRecordSize) && recordAt(static_cast<uint64_t>(p) - Zip64EndRecordSize))
      found = p - static_cast<int64_t>(Zip64EndRecordSize);
    if (found < 0) {
      if (!owner_.OpenDamaged()) RaiseZipError(ZipError::NoZip64EndRecord);
      RebuildFromLocalHeaders();
      return;
    }
    p = found;
  } else if (endRecord_.TotalEntries == Zip64Marker16) {
    RebuildFromLocalHeaders();
    return;
  }

  // Volume numbers as the end records give them.
  int64_t startDisk = endRecord_.StartDiskNumber;
  if (startDisk == Zip64Marker16) startDisk = usesZip64_ ? zip64EndRecord_.StartDiskNumber : 0;
  int64_t lastDisk = endRecord_.DiskNumber;
  if (lastDisk == Zip64Marker16) lastDisk = usesZip64_ ? int64_t(zip64Locator_.TotalDisks) - 1 : 0;
  owner_.SetVolumeNumbers(static_cast<int>(std::clamp<int64_t>(startDisk, INT_MIN, INT_MAX)),
                          static_cast<int>(std::clamp<int64_t>(lastDisk, INT_MIN, INT_MAX)));

  const uint64_t directorySize = usesZip64_ ? zip64EndRecord_.DirectorySize : endRecord_.DirectorySize;
  const uint64_t count = usesZip64_ ? (zip64EndRecord_.TotalEntries & 0xFFFFFFFFu) : endRecord_.TotalEntries;

  try {
    // The directory is found from where its end record lies, not from the
    // stored offset, so a prefix that the offsets do not count is no obstacle.
    if (directorySize > static_cast<uint64_t>(p)) RaiseZipError(ZipError::SizesExceedArchive);
    ReadCentralItems(p - static_cast<int64_t>(directorySize), count, directorySize);
  } catch (const EZipException&) {
    if (!owner_.OpenDamaged()) throw;
    RebuildFromLocalHeaders();
    return;
  } catch (const platform::EStreamError&) {
    if (!owner_.OpenDamaged()) throw;
    RebuildFromLocalHeaders();
    return;
  }

  if (!owner_.OpenDamaged() && !owner_.IsMultiVolume()) {
    uint64_t total = 0;
    for (int i = 0; i < currentDir_.Count(); ++i) {
      total += currentDir_.ItemPtr(i).ActualCompressedSize();
      if (total > static_cast<uint64_t>(size)) RaiseZipError(ZipError::SizesExceedArchive);
    }
  }

  if (lastDisk == 0) MeasurePrefix(p);
  if (prefixSize_ > 0) {
    for (int i = 0; i < currentDir_.Count(); ++i) {
      const TDirItem& first = currentDir_.ItemPtr(i);
      if (first.ActualCompressedSize() == 0) continue;
      if (first.ActualLocalHeaderOffset() < prefixSize_) {
        for (int k = 0; k < currentDir_.Count(); ++k) {
          TDirItem& item = currentDir_.ItemPtr(k);
          item.SetActualLocalHeaderOffset(item.ActualLocalHeaderOffset() + prefixSize_);
        }
      }
      break;
    }
  }
}

void TZipDirManager::ReadCentralItems(int64_t start, uint64_t count, uint64_t directorySize) {
  const int64_t size = stream_->Size();
  const uint64_t available = static_cast<uint64_t>(size - start);
  // Every item needs its 46-byte head: a count that cannot fit in the bytes
  // that are there is refused before anything is allocated for it.
  if (count > available / CentralFileHeaderSize || count > static_cast<uint64_t>(INT_MAX))
    RaiseZipError(ZipError::SizesExceedArchive);

  const std::vector<uint8_t> bytes = ReadAt(*stream_, start, static_cast<size_t>(available));
  size_t at = 0;
  auto need = [&](size_t n) {
    if (n > bytes.size() - at) CutOff();
  };

  currentDir_.SetCount(static_cast<int>(count));
  for (int i = 0; i < static_cast<int>(count); ++i) {
    TDirItem& item = currentDir_.ItemPtr(i);
    need(CentralFileHeaderSize);
    item.UnpackHeader(&bytes[at]);
    // A head without its signature means the walk has left the records
    // (a length of an earlier record or the directory size is wrong). Taken
    // as it stands it would be written back as a broken record, so the
    // directory counts as damaged instead.
    if (item.Signature != CentralFileHeaderSignature) RaiseZipError(ZipError::SizesExceedArchive);
    at += CentralFileHeaderSize;

    need(item.NameLength);
    std::string stored(reinterpret_cast<const char*>(bytes.data() + at), item.NameLength);
    at += item.NameLength;
    bool exact = true;
    const std::string name = DecodeName(stored, item.Flags, exact);
    currentDir_.NameNewItem(i, name, stored, exact);

    const size_t extraLength = item.ExtraLength;
    need(extraLength);
    size_t consumed = 0;
    while (consumed < extraLength) {
      // A tail too short for a field header is padding; it is dropped.
      if (extraLength - consumed < 4) break;
      TExtraField field;
      field.HeaderId = GetLE16(&bytes[at + consumed]);
      size_t dataSize = GetLE16(&bytes[at + consumed + 2]);
      consumed += 4;
      dataSize = std::min(dataSize, extraLength - consumed);
      field.DataSize = static_cast<uint16_t>(dataSize);
      field.Data.assign(bytes.begin() + static_cast<ptrdiff_t>(at + consumed),
                        bytes.begin() + static_cast<ptrdiff_t>(at + consumed + dataSize));
      consumed += dataSize;
      if (field.HeaderId == Zip64ExtraFieldId) TakeZip64Values(item, field.Data);
      item.ExtraFields.push_back(std::move(field));
    }
    at += extraLength;

    need(item.CommentLength);
    item.Comment.assign(reinterpret_cast<const char*>(bytes.data() + at), item.CommentLength);
    at += item.CommentLength;
  }
  // The records must fill the directory: a count lower than the records
  // there would leave entries unknown, and the next commit would write over
  // them. Only a digital signature record may follow the last one.
  if (at != directorySize) {
    const bool signature = at < directorySize && directorySize - at >= 6 &&
                           GetLE32(&bytes[at]) == 0x05054B50 &&
                           at + 6 + GetLE16(&bytes[at + 4]) == directorySize;
    if (!signature) RaiseZipError(ZipError::SizesExceedArchive);
  }
}

int64_t TZipDirManager::FindSignature(uint32_t signature, int64_t from, size_t window,
                                      size_t minRemain) {
  const int64_t saved = stream_->Position();
  const int64_t size = stream_->Size();
  uint8_t sig[4];
  PutLE32(sig, signature);
  int64_t found = -1;
  std::vector<uint8_t> buffer(window);
  for (int64_t pos = std::max<int64_t>(from, 0); found < 0 && size - pos >= 4;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(window), size - pos));
    stream_->SetPosition(pos);
    stream_->ReadBuffer(buffer.data(), n);
    for (size_t i = 0; i + 4 <= n; ++i) {
      if (std::memcmp(&buffer[i], sig, 4) != 0) continue;
      const int64_t hit = pos + static_cast<int64_t>(i);
      if (size - hit < static_cast<int64_t>(minRemain)) continue;
      found = hit;
      break;
    }
    if (pos + static_cast<int64_t>(n) >= size) break;
    // Each window begins 4 bytes before the end of the one before, so that a
    // signature across a boundary is not missed.
    pos += std::max<int64_t>(static_cast<int64_t>(n) - 4, 1);
  }
  stream_->SetPosition(saved);
  return found;
}

void TZipDirManager::MeasurePrefix(int64_t endPosition) {
  if (endRecord_.TotalEntries == 0 || currentDir_.Count() == 0) {
    prefixSize_ = static_cast<uint64_t>(endPosition);
    return;
  }
  const TDirItem& reference = currentDir_.ItemPtr(0);
  const int64_t size = stream_->Size();
  const uint64_t offset = reference.ActualLocalHeaderOffset();
  if (offset >= static_cast<uint64_t>(size)) return;
  int64_t start = static_cast<int64_t>(offset);
  while (start < size) {
    const int64_t q = FindSignature(LocalFileHeaderSignature, start, PrefixSearchWindow, 0);
    if (q < 0) return;
    if (size - q >= static_cast<int64_t>(LocalFileHeaderSize)) {
      const auto image = ReadAt(*stream_, q, LocalFileHeaderSize);
      const TLocalFileHeader h = TLocalFileHeader::Unpack(image.data());
      const bool nameFits = size - q - static_cast<int64_t>(LocalFileHeaderSize) >= h.NameLength;
      // A local header may leave the CRC and sizes to a data descriptor
      // (zeros) or to its Zip64 field (markers); such values are not
      // evidence against it.
      const bool deferred = (h.Flags & FlagDataDescriptor) != 0;
      auto agrees = [&](uint32_t local, uint32_t central) {
        return local == central || local == Zip64Marker32 || (deferred && local == 0);
      };
      const bool same = agrees(h.Crc32, reference.Crc32) && h.VersionNeeded == reference.VersionNeeded &&
                        h.Method == reference.Method && h.ModTime == reference.ModTime &&
                        h.ModDate == reference.ModDate && agrees(h.CompressedSize, reference.CompressedSize) &&
                        agrees(h.UncompressedSize, reference.UncompressedSize);
      if (nameFits && (q == 0 || same)) {
        prefixSize_ = static_cast<uint64_t>(q);
        return;
      }
    }
    start = q + 1;
  }
}

namespace {

// Whether four bytes begin one of the records that may follow entry data.
bool IsRecordSignature(const std::vector<uint8_t>& bytes) {
  const uint32_t s = GetLE32(bytes.data());
  return s == LocalFileHeaderSignature || s == CentralFileHeaderSignature || s == DataDescriptorSignature ||
         s == EndRecordSignature || s == Zip64EndRecordSignature || s == Zip64LocatorSignature ||
         s == 0x08064B50 /* archive extra data */ || s == 0x05054B50 /* digital signature */;
}

}  // namespace

void TZipDirManager::RebuildFromLocalHeaders() {
  currentDir_.Clear();
  rebuilt_ = true;
  if (owner_.IsMultiVolume()) RaiseZipError(ZipError::SpannedRebuild);

  const int64_t size = stream_->Size();
  int64_t pos = FindSignature(LocalFileHeaderSignature, 0, LocalHeaderSearchWindow, LocalFileHeaderSize);
  if (pos < 0) RaiseZipError(ZipError::NoLocalHeader);

  // The descriptor search of an entry starts at its header and may run to
  // the end of the file. Headers come in rising order, so a search that
  // already ran from an earlier header answers every later one whose header
  // lies before its hit (or every later one, when it found nothing); without
  // this, many headers without descriptors cost a pass over the file each.
  int64_t descriptorFrom = -1;
  int64_t descriptorHit = -1;
  auto findDescriptor = [&](int64_t from) {
    if (descriptorFrom < 0 || from < descriptorFrom || (descriptorHit >= 0 && descriptorHit < from)) {
      descriptorFrom = from;
      descriptorHit = FindSignature(DataDescriptorSignature, from, LocalHeaderSearchWindow, 0);
    }
    return descriptorHit;
  };

  while (pos >= 0) {
    int64_t next = pos + 4;
    const auto image = ReadAt(*stream_, pos, LocalFileHeaderSize);
    const TLocalFileHeader h = TLocalFileHeader::Unpack(image.data());
    if (h.CompressedSize < static_cast<uint64_t>(size) && h.ExtraLength <= MaxRebuildExtraLength) {
      const int n = currentDir_.Count();
      currentDir_.SetCount(n + 1);
      TDirItem& item = currentDir_.ItemPtr(n);
      item.Signature = CentralFileHeaderSignature;
      item.VersionMadeBy = h.VersionNeeded;
      item.VersionNeeded = h.VersionNeeded;
      item.Flags = h.Flags;
      item.Method = h.Method;
      item.ModTime = h.ModTime;
      item.ModDate = h.ModDate;
      item.Crc32 = h.Crc32;
      item.CompressedSize = h.CompressedSize;
      item.UncompressedSize = h.UncompressedSize;
      item.NameLength = h.NameLength;
      item.ExtraLength = h.ExtraLength;
      item.ExternalAttributes =
          (h.UncompressedSize == 0 && (h.Flags & FlagDataDescriptor) == 0) ? platform::faDirectory : platform::faArchive;
      item.SetActualLocalHeaderOffset(static_cast<uint64_t>(pos));
      const int64_t nameStart = pos + static_cast<int64_t>(LocalFileHeaderSize);
      if (size - nameStart < h.NameLength) {
        currentDir_.NameNewItem(n, "");
      } else {
        const auto bytes = ReadAt(*stream_, nameStart, h.NameLength);
        const std::string stored(bytes.begin(), bytes.end());
        bool exact = true;
        const std::string name = DecodeName(stored, h.Flags, exact);
        currentDir_.NameNewItem(n, name, stored, exact);
      }
      if (h.Flags & FlagDataDescriptor) {
        const int64_t d = findDescriptor(pos);
        if (d >= 0 && size - d >= static_cast<int64_t>(DataDescriptorSize)) {
          const auto bytes = ReadAt(*stream_, d, DataDescriptorSize);
          const TDataDescriptor descriptor = TDataDescriptor::Unpack(bytes.data());
          TDirItem& same = currentDir_.ItemPtr(n);
          same.Crc32 = descriptor.Crc32;
          same.CompressedSize = descriptor.CompressedSize;
          same.UncompressedSize = descriptor.UncompressedSize;
        }
      } else if (h.CompressedSize != Zip64Marker32) {
        // The sizes are known: the next header is looked for behind the
        // data, or a header inside the data (a stored archive, say) would
        // become an entry overlapping this one. Sizes that do not lead to
        // the next record are not trusted.
        const int64_t dataEnd = pos + static_cast<int64_t>(LocalFileHeaderSize) + h.NameLength +
                                h.ExtraLength + static_cast<int64_t>(h.CompressedSize);
        if (dataEnd <= size && (size - dataEnd < 4 || IsRecordSignature(ReadAt(*stream_, dataEnd, 4))))
          next = dataEnd;
      }
    }
    pos = FindSignature(LocalFileHeaderSignature, std::max(next, pos + 4), LocalHeaderSearchWindow,
                        LocalFileHeaderSize);
  }
}

void TZipDirManager::WriteDirectory(bool atEnd, platform::TStream* stream) {
  if (stream) stream_ = stream;
  const std::string component = owner_.ComponentName();

  // Everything that cannot be represented is refused before the file is cut.
  std::vector<std::string> storedNames(static_cast<size_t>(currentDir_.Count()));
  for (int i = 0; i < currentDir_.Count(); ++i) {
    const TDirItem& item = currentDir_.ItemPtr(i);
    storedNames[static_cast<size_t>(i)] = item.StoredName ? *item.StoredName : AnsiToStored(item.Name);
    size_t extra = Zip64FieldSize(item);
    for (const TExtraField& field : item.ExtraFields)
      if (field.HeaderId != Zip64ExtraFieldId) extra += 4 + field.Data.size();
    if (storedNames[static_cast<size_t>(i)].size() > 0xFFFF || extra > 0xFFFF ||
        item.Comment.size() > 0xFFFF)
      RaiseZipError(ZipError::WriteFailed, component);
  }
  if (zipComment_.size() > 0xFFFF) RaiseZipError(ZipError::WriteFailed, component);

  const std::string comment = zipComment_;
  int64_t position = stream_->Size();
  if (!atEnd) {
    TEndRecord found;
    int64_t p = -1;
    if (FindEndRecord(found, p)) {
      int64_t start = p - static_cast<int64_t>(endRecord_.DirectorySize);
      // Behind Zip64 end records the old directory ends before them.
      if (p >= static_cast<int64_t>(Zip64LocatorSize)) {
        const auto image = ReadAt(*stream_, p - static_cast<int64_t>(Zip64LocatorSize), Zip64LocatorSize);
        const TZip64Locator locator = TZip64Locator::Unpack(image.data());
        const int64_t size = stream_->Size();
        if (locator.Signature == Zip64LocatorSignature && locator.EndRecordOffset < static_cast<uint64_t>(size) &&
            static_cast<uint64_t>(size) - locator.EndRecordOffset >= Zip64EndRecordSize) {
          const auto record = ReadAt(*stream_, static_cast<int64_t>(locator.EndRecordOffset), Zip64EndRecordSize);
          const TZip64EndRecord z = TZip64EndRecord::Unpack(record.data());
          if (z.Signature == Zip64EndRecordSignature && z.DirectorySize <= locator.EndRecordOffset)
            start = static_cast<int64_t>(locator.EndRecordOffset - z.DirectorySize);
        }
      }
      if (start >= 0) position = start;
    }
  }
  zipComment_ = comment;

  stream_->SetSize(position);
  stream_->SetPosition(position);
  const int64_t directoryStart = position;
  int64_t volume = owner_.VolumeNumber();
  if (volume < 0) volume = 0;
  const uint16_t disk16 = volume >= Zip64Marker16 ? Zip64Marker16 : static_cast<uint16_t>(volume);
  endRecord_.StartDiskNumber = disk16;

  // The records are gathered and written a few hundred KiB at a time: one
  // write of two per entry would cost a system call each (in the browser a
  // round trip between threads), for the same bytes and the same error.
  constexpr size_t kRecordsPiece = size_t{256} << 10;
  std::vector<uint8_t> records;
  std::vector<uint8_t> tail;
  for (int i = 0; i < currentDir_.Count(); ++i) {
    TDirItem& item = currentDir_.ItemPtr(i);
    const std::string& stored = storedNames[static_cast<size_t>(i)];
    const size_t zip64Size = Zip64FieldSize(item);
    size_t extra = zip64Size;
    for (const TExtraField& field : item.ExtraFields)
      if (field.HeaderId != Zip64ExtraFieldId) extra += 4 + field.Data.size();
    item.ExtraLength = static_cast<uint16_t>(extra);
    item.NameLength = static_cast<uint16_t>(stored.size());
    item.CommentLength = static_cast<uint16_t>(item.Comment.size());

    const auto head = item.PackHeader();
    records.insert(records.end(), head.begin(), head.end());

    tail.assign(stored.begin(), stored.end());
    auto put16 = [&](uint16_t v) {
      uint8_t b[2];
      PutLE16(b, v);
      tail.insert(tail.end(), b, b + 2);
    };
    auto put32 = [&](uint32_t v) {
      uint8_t b[4];
      PutLE32(b, v);
      tail.insert(tail.end(), b, b + 4);
    };
    auto put64 = [&](uint64_t v) {
      uint8_t b[8];
      PutLE64(b, v);
      tail.insert(tail.end(), b, b + 8);
    };
    if (zip64Size > 0) {
      put16(Zip64ExtraFieldId);
      put16(static_cast<uint16_t>(zip64Size - 4));
      if (item.UncompressedSize == Zip64Marker32) put64(item.Zip64UncompressedSize);
      if (item.CompressedSize == Zip64Marker32) put64(item.Zip64CompressedSize);
      if (item.LocalHeaderOffset == Zip64Marker32) put64(item.Zip64LocalHeaderOffset);
      if (item.DiskNumberStart == Zip64Marker16) put32(item.Zip64DiskNumberStart);
    }
    for (TExtraField& field : item.ExtraFields) {
      if (field.HeaderId == Zip64ExtraFieldId) continue;
      field.DataSize = static_cast<uint16_t>(field.Data.size());
      put16(field.HeaderId);
      put16(field.DataSize);
      tail.insert(tail.end(), field.Data.begin(), field.Data.end());
    }
    tail.insert(tail.end(), item.Comment.begin(), item.Comment.end());
    records.insert(records.end(), tail.begin(), tail.end());
    if (records.size() >= kRecordsPiece) {
      WriteRecordBytes(*stream_, records.data(), records.size(), component);
      records.clear();
    }
  }
  WriteRecordBytes(*stream_, records.data(), records.size(), component);

  const int64_t end = stream_->Position();
  const uint64_t directorySize = static_cast<uint64_t>(end - directoryStart);
  const uint64_t count = static_cast<uint64_t>(currentDir_.Count());
  endRecord_.Signature = EndRecordSignature;
  endRecord_.EntriesOnDisk = count >= Zip64Marker16 ? Zip64Marker16 : static_cast<uint16_t>(count);
  endRecord_.TotalEntries = endRecord_.EntriesOnDisk;
  endRecord_.DirectorySize =
      directorySize >= Zip64Marker32 ? Zip64Marker32 : static_cast<uint32_t>(directorySize);
  endRecord_.DirectoryOffset = static_cast<uint64_t>(directoryStart) >= Zip64Marker32
                                   ? Zip64Marker32
                                   : static_cast<uint32_t>(directoryStart);
  endRecord_.CommentLength = static_cast<uint16_t>(zipComment_.size());
  endRecord_.DiskNumber = disk16;

  // A directory whose last bytes spell the Zip64 locator's signature where
  // a locator would stand (a name or a comment that ends so) is taken for a
  // Zip64 archive by every reader: it gets real Zip64 records then.
  bool spellsLocator = false;
  if (end - directoryStart >= static_cast<int64_t>(Zip64LocatorSize)) {
    const auto last = ReadAt(*stream_, end - static_cast<int64_t>(Zip64LocatorSize), 4);
    spellsLocator = GetLE32(last.data()) == Zip64LocatorSignature;
    stream_->SetPosition(end);
  }
  if (static_cast<uint64_t>(end) >= Zip64Marker32 || count >= Zip64Marker16 || spellsLocator) {
    zip64EndRecord_ = TZip64EndRecord{};
    zip64EndRecord_.DiskNumber = static_cast<uint32_t>(volume);
    zip64EndRecord_.StartDiskNumber = static_cast<uint32_t>(volume);
    zip64EndRecord_.EntriesOnDisk = count;
    zip64EndRecord_.TotalEntries = count;
    zip64EndRecord_.DirectorySize = directorySize;
    zip64EndRecord_.DirectoryOffset = static_cast<uint64_t>(directoryStart);
    zip64Locator_ = TZip64Locator{};
    zip64Locator_.EndRecordDisk = static_cast<uint32_t>(volume);
    zip64Locator_.EndRecordOffset = static_cast<uint64_t>(end);
    zip64Locator_.TotalDisks = static_cast<uint32_t>(volume + 1);
    WriteRecord(*stream_, zip64EndRecord_, component);
    WriteRecord(*stream_, zip64Locator_, component);
    usesZip64_ = true;
  } else {
    // Whatever the archive read held, this one has no Zip64 records.
    usesZip64_ = false;
  }

  endRecordPosition_ = stream_->Position();
  WriteRecord(*stream_, endRecord_, component);
  WriteRecordBytes(*stream_, zipComment_.data(), zipComment_.size(), component);
}

void TZipDirManager::CopyStub() {
  platform::TFileStream stub(owner_.SFXStub(), platform::TFileMode::fmOpenRead);
  stream_->SetPosition(0);
  prefixSize_ = static_cast<uint64_t>(stream_->CopyFrom(stub, 0));
}

}  // namespace archiver
