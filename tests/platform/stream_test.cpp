#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
using testsupport::TempDir;

// i * 131 alone repeats after 256 bytes and would hide a copy that is off by a whole block. The i
// / 251 term prevents that: bytes 65536 apart differ by 5 or 6 (modulo 256), as 65536 / 251 is a
// little over 261.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// The range from .. from + count must lie inside bytes; it is not checked here.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(from),
                              bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// The same behaviour is asked of file and memory streams.
class StreamKinds : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<TStream> Make() {
    if (!GetParam()) return std::make_unique<TMemoryStream>();
    // A new number for each file, so that a second stream in the same test does not meet the lock
    // the first one holds.
    return std::make_unique<TFileStream>(dir_ / ("stream" + std::to_string(++made_)), TFileMode::fmCreate);
  }
  // The tests keep their streams in locals, which are closed before this member is destroyed.
  TempDir dir_;
  int made_ = 0;
};

TEST_P(StreamKinds, ReadWriteSeekSizeAndTruncate) {
  auto s = Make();
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->Write("hello world", 11), 11u);
  EXPECT_EQ(s->Position(), 11);
  EXPECT_EQ(s->Size(), 11);
  EXPECT_EQ(s->Position(), 11);  // Size() leaves the position alone

  char buf[16] = {};
  // 11 - 5 = 6, where "world" begins.
  EXPECT_EQ(s->Seek(-5, TSeekOrigin::soEnd), 6);
  EXPECT_EQ(s->Read(buf, sizeof buf), 5u);  // fewer than asked at the end
  EXPECT_EQ(std::string(buf, 5), "world");
  // At the end Read answers 0 and does not throw; the exact ReadBuffer further down throws in the
  // same place.
  EXPECT_EQ(s->Read(buf, sizeof buf), 0u);

  s->SetPosition(0);
  EXPECT_EQ(s->Seek(2, TSeekOrigin::soCurrent), 2);
  // Overwrites bytes 2 and 3 without inserting: the text is still 11 bytes long, and reading a
  // twelfth fails.
  s->WriteBuffer("LL", 2);
  s->SetPosition(0);
  s->ReadBuffer(buf, 11);
  EXPECT_EQ(std::string(buf, 11), "heLLo world");
  EXPECT_THROW(s->ReadBuffer(buf, 1), EReadError);

  // Truncating moves a position past the new end back to it.
  s->SetSize(5);
  EXPECT_EQ(s->Size(), 5);
  EXPECT_EQ(s->Position(), 5);
  // Position 1 lies before the new end at 3, so the cut must leave it alone.
  s->SetPosition(1);
  s->SetSize(3);
  EXPECT_EQ(s->Position(), 1);

  // Extending, and writing past the end, fill with zeros.
  s->SetSize(6);
  // Two past the end at 6. Writing one byte there makes the size 9: "heL", three zeros from
  // SetSize, two from the gap at 6 and 7, then "!".
  s->SetPosition(8);
  s->WriteBuffer("!", 1);
  s->SetPosition(0);
  EXPECT_EQ(s->Read(buf, sizeof buf), 9u);
  // The length is given because a plain literal would end at its first zero.
  EXPECT_EQ(std::string(buf, 9), std::string("heL\0\0\0\0\0!", 9));

  EXPECT_THROW(s->Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  EXPECT_THROW(s->SetSize(-1), EStreamError);
  s->Flush();
}

TEST_P(StreamKinds, CopyFromCrossesBlockBoundaries) {
  // 196731 bytes: three runs of 65536 and a short rest, so the last piece is not a full one.
  const auto data = Pattern(3 * 65536 + 123);
  TMemoryStream source(data);

  // count 0: the whole source from its start, wherever it was positioned.
  auto all = Make();
  source.SetPosition(1000);
  EXPECT_EQ(all->CopyFrom(source, 0), static_cast<int64_t>(data.size()));
  EXPECT_EQ(all->Size(), static_cast<int64_t>(data.size()));
  std::vector<uint8_t> back(data.size());
  all->SetPosition(0);
  all->ReadBuffer(back.data(), back.size());
  EXPECT_EQ(back, data);

  // A part from the source's position into the target's position.
  auto part = Make();
  part->WriteBuffer("head", 4);
  // From 65530 up to 131086, across the multiples of 65536 at both 65536 and 131072.
  source.SetPosition(65530);
  EXPECT_EQ(part->CopyFrom(source, 65536 + 20), 65536 + 20);
  EXPECT_EQ(source.Position(), 65530 + 65536 + 20);
  std::vector<uint8_t> got(65536 + 20);
  // Skips "head", which the copy must have left in front of its own bytes.
  part->SetPosition(4);
  part->ReadBuffer(got.data(), got.size());
  EXPECT_EQ(got, Slice(data, 65530, 65536 + 20));

  // Asking for more than the source holds is an error, not a quiet short copy.
  source.SetPosition(static_cast<int64_t>(data.size()) - 10);
  // 10 bytes are left and 11 are asked for.
  EXPECT_THROW(part->CopyFrom(source, 11), EReadError);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(FileStream, ReadWriteOpenLocksOutOtherWriters) {
  TempDir dir;
  const std::string path = dir / "archive.zip";
  testsupport::WriteFile(path, "archive");

  auto first = std::make_unique<TFileStream>(path, TFileMode::fmOpenReadWriteDenyWrite);
  // Both handles belong to this process, so the lock has to work between two opens of one process
  // and not just between processes.
  EXPECT_THROW(TFileStream(path, TFileMode::fmOpenReadWriteDenyWrite), EFOpenError);
  // Creating over a locked file fails too, and leaves its bytes alone.
  EXPECT_THROW(TFileStream(path, TFileMode::fmCreate), EFCreateError);
  EXPECT_EQ(testsupport::ReadFileString(path), "archive");
  {
    // The lock keeps out writers; a reader still gets in and sees the bytes.
    TFileStream reader(path, TFileMode::fmOpenRead);
    char buf[7];
    reader.ReadBuffer(buf, 7);
    EXPECT_EQ(std::string(buf, 7), "archive");
    EXPECT_EQ(reader.Write("x", 1), 0u);  // a read-only handle moves nothing
    EXPECT_THROW(reader.WriteBuffer("x", 1), EWriteError);
  }
  // Closing the handle gives up the lock. The temporary in the next check is gone at the end of
  // its statement, so the create after it finds the file free.
  first.reset();
  EXPECT_NO_THROW(TFileStream(path, TFileMode::fmOpenReadWriteDenyWrite));

  // A created file holds the lock as well.
  TFileStream created(path, TFileMode::fmCreate);
  EXPECT_EQ(created.Size(), 0);
  EXPECT_THROW(TFileStream(path, TFileMode::fmOpenReadWriteDenyWrite), EFOpenError);
}

TEST(FileStream, OpenFailuresNameTheFileInRussian) {
  TempDir dir;
  struct Case {
    std::string Path;
    TFileMode Mode;
    std::string Start;
  } cases[] = {
      {dir / "missing.zip", TFileMode::fmOpenRead, "Не удалось открыть файл «" + dir / "missing.zip" + "»: "},
      {dir / "missing.zip", TFileMode::fmOpenReadWriteDenyWrite,
       "Не удалось открыть файл «" + dir / "missing.zip" + "»: "},
      {dir / "no/such/x.zip", TFileMode::fmCreate, "Не удалось создать файл «" + dir / "no/such/x.zip" + "»: "},
      {dir.Path(), TFileMode::fmOpenRead, "Не удалось открыть файл «" + dir.Path() + "»: "},
  };
  for (const auto& c : cases) {
    try {
      TFileStream s(c.Path, c.Mode);
      ADD_FAILURE() << "opened " << c.Path;
    } catch (const EStreamError& e) {
      const std::string what = e.what();
      // The system's own reason follows this prefix and differs between platforms, so the test
      // asks just that there is one.
      EXPECT_EQ(what.substr(0, c.Start.size()), c.Start);
      EXPECT_GT(what.size(), c.Start.size()) << "no reason given";
      // Holds both ways: a failed create throws EFCreateError, a failed open must not.
      EXPECT_EQ(c.Mode == TFileMode::fmCreate, dynamic_cast<const EFCreateError*>(&e) != nullptr);
    }
  }

  testsupport::WriteFile(dir / "short", "abc");
  TFileStream s(dir / "short", TFileMode::fmOpenRead);
  char buf[4];
  try {
    // The file has 3 bytes, one fewer than asked; the message must name the file.
    s.ReadBuffer(buf, 4);
    ADD_FAILURE() << "read past the end";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("«" + dir / "short" + "»"), std::string::npos) << e.what();
  }
}

TEST(FileStream, CreateTruncatesAndWritesReachTheDisk) {
  TempDir dir;
  const std::string path = dir / "f";
  testsupport::WriteFile(path, "old content");
  {
    TFileStream s(path, TFileMode::fmCreate);
    EXPECT_EQ(s.FileName(), path);
    s.WriteBuffer("new", 3);
    s.Flush();
    // Read by its path while s is still open, so the bytes must be out after Flush, without
    // waiting for the close.
    EXPECT_EQ(testsupport::ReadFileString(path), "new");
  }
  {
    TFileStream s(path, TFileMode::fmOpenReadWriteDenyWrite);
    // This mode keeps the old bytes and the test moves to the end itself, so "er" follows "new".
    s.Seek(0, TSeekOrigin::soEnd);
    s.WriteBuffer("er", 2);
  }
  EXPECT_EQ(testsupport::ReadFileString(path), "newer");
}

// A file stream knows where it stands without asking the system: in step
// with a memory stream over reads, writes, seeks of every origin, refused
// seeks, short writes and truncations, it reports the same positions and
// holds the same bytes; a seek that needs no call is still one the test
// hooks can fail.
TEST(FileStream, ItsOwnPositionStaysTheSystemsOne) {
  TempDir dir;
  const std::string path = dir / "f";
  TMemoryStream memory;
  {
    TFileStream file(path, TFileMode::fmCreate);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    const auto next = [&x](uint64_t below) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      return static_cast<int64_t>(x % below);
    };
    const std::vector<uint8_t> bytes = Pattern(5000);
    std::vector<uint8_t> a(700), b(700);
    for (int step = 0; step < 3000; ++step) {
      SCOPED_TRACE(step);
      const int64_t size = memory.Size();
      switch (next(8)) {
        case 0:
        case 1: {
          const size_t n = static_cast<size_t>(next(600));
          const size_t from = static_cast<size_t>(next(4000));
          EXPECT_EQ(file.Write(bytes.data() + from, n), memory.Write(bytes.data() + from, n));
          break;
        }
        case 2: {
          const size_t n = static_cast<size_t>(next(700));
          ASSERT_EQ(file.Read(a.data(), n), memory.Read(b.data(), n));
          EXPECT_EQ(a, b);
          break;
        }
        case 3: {
          const int64_t to = next(size + 50);
          EXPECT_EQ(file.Seek(to, TSeekOrigin::soBeginning), memory.Seek(to, TSeekOrigin::soBeginning));
          break;
        }
        case 4: {
          const int64_t by = next(200) - 100;
          int64_t there = -1;
          try {
            there = memory.Seek(by, TSeekOrigin::soCurrent);
          } catch (const EStreamError&) {
          }
          if (there < 0) {
            EXPECT_THROW(file.Seek(by, TSeekOrigin::soCurrent), EStreamError);
          } else {
            EXPECT_EQ(file.Seek(by, TSeekOrigin::soCurrent), there);
          }
          break;
        }
        case 5: {
          const int64_t back = next(std::max<int64_t>(size, 1));
          EXPECT_EQ(file.Seek(-back, TSeekOrigin::soEnd), memory.Seek(-back, TSeekOrigin::soEnd));
          break;
        }
        case 6: {
          const int64_t to = next(size + 100);
          file.SetSize(to);
          memory.SetSize(to);
          break;
        }
        case 7: {
          // The disk full half-way through a write: half of it moved.
          fault::Arm(fault::TOperation::foWrite, 1, fault::TAction::faShortWrite);
          const size_t n = static_cast<size_t>(next(600)) + 2;
          EXPECT_EQ(file.Write(bytes.data(), n), n / 2);
          fault::Disarm();
          memory.Write(bytes.data(), n / 2);
          break;
        }
      }
      ASSERT_EQ(file.Position(), memory.Position());
    }
    fault::Arm(fault::TOperation::foSeek, 1, fault::TAction::faFail);
    EXPECT_THROW(file.Position(), EStreamError);
    fault::Disarm();
    EXPECT_EQ(file.Position(), memory.Position());
  }
  EXPECT_EQ(testsupport::ReadFileBytes(path), memory.Bytes());
}

// Gathered writes: whatever the limit, the stream stays in step with a
// memory stream over writes small and large, reads, seeks of every origin
// and truncations, and the file ends with the same bytes.
TEST(FileStream, GatheredWritesKeepTheBytesAndPositionsOfWritesThrough) {
  for (const size_t limit : {size_t{64}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(limit);
    TempDir dir;
    const std::string path = dir / "f";
    TMemoryStream memory;
    {
      TFileStream file(path, TFileMode::fmCreate);
      file.GatherWrites(limit);
      uint64_t x = 0x2545F4914F6CDD1Dull;
      const auto next = [&x](uint64_t below) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return static_cast<int64_t>(x % below);
      };
      const std::vector<uint8_t> bytes = Pattern(9000);
      std::vector<uint8_t> a(700), b(700);
      for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(step);
        const int64_t size = memory.Size();
        switch (next(8)) {
          case 0:
          case 1:
          case 2: {
            const size_t n = static_cast<size_t>(next(8) == 0 ? 5000 : next(300));
            const size_t from = static_cast<size_t>(next(4000));
            EXPECT_EQ(file.Write(bytes.data() + from, n), memory.Write(bytes.data() + from, n));
            break;
          }
          case 3: {
            const size_t n = static_cast<size_t>(next(700));
            ASSERT_EQ(file.Read(a.data(), n), memory.Read(b.data(), n));
            EXPECT_EQ(a, b);
            break;
          }
          case 4: {
            const int64_t to = next(size + 50);
            EXPECT_EQ(file.Seek(to, TSeekOrigin::soBeginning), memory.Seek(to, TSeekOrigin::soBeginning));
            break;
          }
          case 5: {
            const int64_t by = -next(std::max<int64_t>(memory.Position(), 1));
            EXPECT_EQ(file.Seek(by, TSeekOrigin::soCurrent), memory.Seek(by, TSeekOrigin::soCurrent));
            break;
          }
          case 6: {
            const int64_t back = next(std::max<int64_t>(size, 1));
            EXPECT_EQ(file.Seek(-back, TSeekOrigin::soEnd), memory.Seek(-back, TSeekOrigin::soEnd));
            break;
          }
          case 7: {
            const int64_t to = next(size + 100);
            file.SetSize(to);
            memory.SetSize(to);
            break;
          }
        }
        ASSERT_EQ(file.Position(), memory.Position());
      }
      file.Seek(0, TSeekOrigin::soEnd);
      file.Write("end", 3);  // held until the stream closes
    }
    memory.Seek(0, TSeekOrigin::soEnd);
    memory.Write("end", 3);
    EXPECT_EQ(testsupport::ReadFileBytes(path), memory.Bytes());
  }
}

// Small writes go out as one call, once the limit is held or when drained;
// a write that fails then fails the call that sends it, which names the
// file, and the stream stands where the file really ends.
TEST(FileStream, GatheredWritesGoOutTogetherAndFailWhereTheySend) {
  TempDir dir;
  const std::string path = dir / "f";
  TFileStream file(path, TFileMode::fmCreate);
  file.GatherWrites(4096);
  fault::ResetCounts();
  for (int i = 0; i < 100; ++i) file.WriteBuffer("0123456789", 10);
  EXPECT_EQ(fault::Count(fault::TOperation::foWrite), 0u);
  EXPECT_EQ(file.Position(), 1000);
  EXPECT_TRUE(testsupport::ReadFileBytes(path).empty());
  file.Drain();
  EXPECT_EQ(fault::Count(fault::TOperation::foWrite), 1u);
  EXPECT_EQ(testsupport::ReadFileBytes(path).size(), 1000u);
  for (int i = 0; i < 410; ++i) file.WriteBuffer("0123456789", 10);  // the limit reached at 4,100 bytes
  EXPECT_EQ(fault::Count(fault::TOperation::foWrite), 2u);
  EXPECT_EQ(testsupport::ReadFileBytes(path).size(), 5100u);

  for (const auto action : {fault::TAction::faFail, fault::TAction::faShortWrite}) {
    const int64_t end = file.Position();
    file.WriteBuffer("abcdefgh", 8);
    fault::Arm(fault::TOperation::foWrite, 1, action);
    try {
      file.Drain();
      ADD_FAILURE() << "the failed write went unnoticed";
    } catch (const EWriteError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    fault::Disarm();
    const int64_t sent = action == fault::TAction::faFail ? 0 : 4;
    EXPECT_EQ(file.Position(), end + sent);
    EXPECT_EQ(static_cast<int64_t>(testsupport::ReadFileBytes(path).size()), end + sent);
  }
  // A failure met while the stream closes goes with the close.
  const std::string other = dir / "g";
  {
    TFileStream closing(other, TFileMode::fmCreate);
    closing.GatherWrites(64);
    closing.WriteBuffer("tail", 4);
    fault::Arm(fault::TOperation::foWrite, 1, fault::TAction::faFail);
  }
  EXPECT_TRUE(fault::Struck());
  fault::Disarm();
  EXPECT_TRUE(testsupport::ReadFileBytes(other).empty());
}

}  // namespace
