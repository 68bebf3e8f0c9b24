#include "archiver/ZipCommitJournal.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

#include "archiver/ZipCompress.h"
#include "archiver/ZipRecords.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace archiver {

namespace {

constexpr std::string_view kMagic = "zandora-commit 1";
constexpr size_t kMaxMarkerSize = 8192;

struct TMarker {
  std::string State, Tail;
  int64_t Start = -1, Length = -1;
  uint32_t Crc = 0, Head = 0;
};

bool Parse(const std::string& text, TMarker& marker) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kMagic) return false;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    try {
      if (key == "state") marker.State = value;
      else if (key == "tail") marker.Tail = value;
      else if (key == "start") marker.Start = std::stoll(value);
      else if (key == "length") marker.Length = std::stoll(value);
      else if (key == "crc") marker.Crc = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
      else if (key == "head") marker.Head = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
      else return false;
    } catch (...) {
      return false;
    }
  }
  return (marker.State == "saving" || marker.State == "saved") && !marker.Tail.empty() && marker.Start >= 0 &&
         marker.Length >= 0;
}

// Only a tail file of a commit may be read or deleted on the word of a
// marker: "FC", six characters, ".tmp".
bool IsTailFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.size() == 12 && name.compare(0, 2, "FC") == 0 && name.compare(8, 4, ".tmp") == 0 &&
         name.find('/') == std::string::npos;
}

void RemoveMarker(const std::string& archive) {
  const std::string marker = TCommitJournal::MarkerPath(archive);
  platform::DeleteFile(marker + ".tmp");
  platform::DeleteFile(marker);
}

uint32_t CrcOf(platform::TStream& stream, int64_t length, int64_t from = 0) {
  uint32_t crc = 0xFFFFFFFF;
  std::vector<uint8_t> buffer(1 << 16);
  stream.SetPosition(from);
  for (int64_t left = length; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    stream.ReadBuffer(buffer.data(), n);
    Crc32Update(buffer.data(), static_cast<int64_t>(n), crc);
    left -= static_cast<int64_t>(n);
  }
  return crc ^ 0xFFFFFFFF;
}

}  // namespace

// The bytes just in front of the cut: the archive a marker was written for
// still has them, one copied over it since most likely not.
constexpr int64_t kHeadWindow = 1 << 16;
uint32_t HeadCrc(platform::TStream& archive, int64_t tailStart) {
  const int64_t from = std::max<int64_t>(0, tailStart - kHeadWindow);
  return CrcOf(archive, tailStart - from, from);
}

// Whether the file ends with an end record whose comment reaches its end: a
// commit writes that last, so the file is then a whole archive, the one the
// commit finished or another one put there since.
bool EndsWithEndRecord(platform::TStream& file) {
  const int64_t size = file.Size();
  const int64_t n = std::min<int64_t>(size, 22 + 0xFFFF);
  if (n < 22) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  file.SetPosition(size - n);
  file.ReadBuffer(bytes.data(), bytes.size());
  for (int64_t i = n - 22; i >= 0; --i) {
    const uint8_t* p = &bytes[static_cast<size_t>(i)];
    if (platform::GetLE32(p) == EndRecordSignature && platform::GetLE16(p + 20) == n - i - 22)
      return true;
  }
  return false;
}

std::string TCommitJournal::MarkerPath(const std::string& archive) { return archive + ".commit"; }

TCommitJournal::TCommitJournal(std::string archive, std::string tailFile, bool durable)
    : archive_(std::move(archive)), tailFile_(std::move(tailFile)), durable_(durable) {}

bool TCommitJournal::Write(const std::string& state, uint32_t crc) {
  std::ostringstream text;
  // The tail's name comes first, so that even a marker cut short by a kill
  // names the (then empty) tail file it was written for.
  text << kMagic << "\ntail " << tailFile_ << "\nstate " << state << "\nstart " << tailStart_ << "\nlength "
       << tailLength_ << "\ncrc " << std::hex << crc << "\nhead " << headCrc_ << "\n";
  const std::string marker = MarkerPath(archive_);
  const std::string temporary = marker + ".tmp";
  try {
    {
      platform::TFileStream out(temporary, platform::TFileMode::fmCreate);
      const std::string bytes = text.str();
      out.WriteBuffer(bytes.data(), bytes.size());
      if (durable_) out.Flush();
    }
    if (std::rename(temporary.c_str(), marker.c_str()) != 0) throw platform::EWriteError(marker);
  } catch (const platform::EStreamError&) {
    platform::DeleteFile(temporary);
    return false;
  }
  return true;
}

bool TCommitJournal::Saving(platform::TStream& archive, int64_t tailStart, int64_t tailLength) {
  tailStart_ = tailStart;
  tailLength_ = tailLength;
  headCrc_ = HeadCrc(archive, tailStart);
  active_ = Write("saving", 0);
  return active_;
}

bool TCommitJournal::Saved(uint32_t tailCrc) {
  if (!active_) return false;
  if (!Write("saved", tailCrc)) {
    // A marker that still says "saving" would have the tail deleted and the
    // cut archive kept; none is better.
    Close();
    return false;
  }
  return true;
}

void TCommitJournal::Close() {
  if (active_) RemoveMarker(archive_);
  active_ = false;
}

bool TCommitJournal::Recover(const std::string& archive, bool durable) {
  const std::string markerPath = MarkerPath(archive);
  if (!platform::FileExists(markerPath)) {
    // Killed while the first marker was written: the archive is untouched
    // and the tail file, made just before, still empty.
    const std::string temporary = markerPath + ".tmp";
    if (platform::FileExists(temporary)) {
      try {
        platform::TFileStream in(temporary, platform::TFileMode::fmOpenRead);
        std::string text(static_cast<size_t>(std::min<int64_t>(in.Size(), kMaxMarkerSize)), '\0');
        in.ReadBuffer(text.data(), text.size());
        const std::string prefix = std::string(kMagic) + "\ntail ";
        const size_t end = text.find('\n', prefix.size());
        if (text.compare(0, prefix.size(), prefix) == 0 && end != std::string::npos) {
          const std::string tail = text.substr(prefix.size(), end - prefix.size());
          if (IsTailFileName(tail) && platform::FileSize(tail).value_or(1) == 0) platform::DeleteFile(tail);
        }
      } catch (const platform::EStreamError&) {
      }
      platform::DeleteFile(temporary);
    }
    return false;
  }
  try {
    TMarker marker;
    std::string text;
    {
      platform::TFileStream in(markerPath, platform::TFileMode::fmOpenRead);
      const int64_t size = in.Size();
      if (size > static_cast<int64_t>(kMaxMarkerSize)) throw platform::EReadError(markerPath);
      text.resize(static_cast<size_t>(size));
      in.ReadBuffer(text.data(), text.size());
    }
    if (!Parse(text, marker) || !IsTailFileName(marker.Tail) || !platform::FileExists(archive)) {
      RemoveMarker(archive);
      return false;
    }
    // Held as a commit holds it: while another process works on the
    // archive, its marker is its own business.
    platform::TFileStream file(archive, platform::TFileMode::fmOpenReadWriteDenyWrite);
    const auto tailSize = platform::FileSize(marker.Tail);
    if (marker.State == "saving") {
      // The archive was not touched yet; the half-filled tail goes.
      if (tailSize && static_cast<int64_t>(*tailSize) <= marker.Length) platform::DeleteFile(marker.Tail);
      RemoveMarker(archive);
      return false;
    }
    bool restored = false;
    if (EndsWithEndRecord(file)) {
      // Nothing to undo: the commit got to its end, or the file is another
      // archive now. The tail is of no use any more.
      if (tailSize) platform::DeleteFile(marker.Tail);
    } else if (tailSize && static_cast<int64_t>(*tailSize) == marker.Length) {
      platform::TFileStream tail(marker.Tail, platform::TFileMode::fmOpenRead);
      if (file.Size() >= marker.Start && HeadCrc(file, marker.Start) == marker.Head &&
          CrcOf(tail, marker.Length) == marker.Crc) {
        file.SetSize(marker.Start);
        file.SetPosition(marker.Start);
        tail.SetPosition(0);
        if (marker.Length > 0) file.CopyFrom(tail, marker.Length);
        if (durable) file.Flush();
        restored = true;
      }
    }
    if (restored) platform::DeleteFile(marker.Tail);
    RemoveMarker(archive);
    return restored;
  } catch (const platform::EStreamError&) {
    // Another process holds the archive, or the disk fails: the marker stays
    // for a later Open.
    return false;
  }
}

}  // namespace archiver
