// Seekable byte streams: the stand-in for the toolkit's file streams, plus a
// memory stream for tests and in-memory data. Read and Write report how many
// bytes moved; the Buffer forms throw EStreamError when fewer moved.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Errors of the platform's streams; messages are for the user (Russian).
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  // Returns the new position; past the end is allowed (a write there fills
  // the gap with zeros), before the start raises EStreamError.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Truncates or extends (with zeros); a position past the new end moves
  // to the new end, any other position stays.
  virtual void SetSize(int64_t size) = 0;
  virtual void Flush() {}                                          // to disk

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  int64_t Size();

  void ReadBuffer(void* buffer, size_t count);         // EReadError when short
  void WriteBuffer(const void* buffer, size_t count);  // EWriteError when short

  // Copies count bytes from source's position into this stream's position,
  // in blocks of at least 64 KiB. count 0 copies all of source from its start.
  // Returns the bytes copied; EReadError/EWriteError when short.
  int64_t CopyFrom(TStream& source, int64_t count);

 protected:
  // The message of ReadBuffer's or WriteBuffer's error after a short move.
  virtual std::string ShortMoveMessage(bool writing) const;
};

enum class TFileMode {
  fmCreate,                  // create or truncate, read-write, locked like the next
  fmOpenReadWriteDenyWrite,  // read-write, others denied writing (flock)
  fmOpenRead,                // read only, no lock
};

class TFileStream : public TStream {
 public:
  // EFCreateError / EFOpenError when the file cannot be created or opened
  // (also for a folder); fmCreate and fmOpenReadWriteDenyWrite fail while
  // another handle holds the lock, and fmCreate then leaves the file whole.
  TFileStream(const std::string& path, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  void Flush() override;  // what is gathered, then fsync

  // Writes of fewer than limit bytes are gathered and go out together, in
  // one system call, once limit bytes are held or before anything else is
  // done with the file (a read, a seek elsewhere, a size change, Drain,
  // Flush, closing). A failure of the gathered write comes from the call
  // that sends it, so a caller that gathers must Drain before it counts its
  // bytes written; closing drops its error. 0, the default, writes each
  // call through at once.
  void GatherWrites(size_t limit);
  // Sends what is gathered; EWriteError when it cannot all go out.
  void Drain();

  const std::string& FileName() const { return path_; }

 protected:
  std::string ShortMoveMessage(bool writing) const override;

 private:
  size_t WriteThrough(const char* in, size_t count);

  std::string path_;
  int fd_ = -1;
  int lastError_ = 0;  // errno of the last failed read or write, 0 for end of file
  // Where the descriptor stands: no one else moves it, so asking where it
  // is, or going where it is, costs no system call (in the browser each
  // one is a round trip to the thread that holds the files).
  int64_t pos_ = 0;
  size_t gatherLimit_ = 0;
  std::vector<uint8_t> gathered_;  // written after pos_ - its size, not yet sent
};

// The reason (errno) of the last write of a file stream on this thread that
// moved fewer bytes than asked, 0 when none did since the last Clear: for a
// caller that gets a failure from deep inside a component and must say why.
int LastWriteFailure();
void ClearLastWriteFailure();

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

}  // namespace platform
