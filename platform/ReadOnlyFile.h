// A file opened for reading only, refused when its last path component is a
// symbolic link or when it is not a regular file. Used where a path must not
// lead anywhere but to the file that was meant (files handed out to others).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TReadOnlyFile {
 public:
  TReadOnlyFile() = default;
  ~TReadOnlyFile();
  TReadOnlyFile(TReadOnlyFile&& other) noexcept;
  TReadOnlyFile& operator=(TReadOnlyFile&& other) noexcept;
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // The file at path, or an empty object (IsOpen() false) when it is
  // missing, a link, not a regular file or cannot be read.
  static TReadOnlyFile Open(std::string_view path);

  bool IsOpen() const { return fd_ >= 0; }
  // The size when it was opened.
  uint64_t Size() const { return size_; }
  // The whole file when it holds at most limit bytes and reads whole;
  // nullopt otherwise. Reads from the start whatever was read before.
  std::optional<std::string> ReadAll(uint64_t limit) const;
  // Hands the descriptor to a new owner, who closes it; the object is empty
  // afterwards.
  int Release();

 private:
  void Close();
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace platform
