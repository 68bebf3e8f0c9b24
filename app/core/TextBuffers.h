// The two text buffers of the book builder and the size limits of a book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace book {

// Least size of each buffer; they grow beyond it for a larger book.
constexpr size_t kMinBufferSize = 2'500'000;
// Largest source file a run accepts.
constexpr size_t kMaxBookSize = size_t{256} << 20;
// Largest normalised text: the passes may lengthen a text (a CR before every
// lone LF, a second blank at line starts, four lines per bracket line); a
// book that would grow beyond this is refused instead of exhausting memory.
constexpr size_t kMaxTextSize = size_t{1} << 30;

// The room to reserve for a text of length bytes: the text, its zero byte,
// and what the normalisation usually adds (a CR for every lone LF, a second
// blank at indented line starts), so that it is normalised where it lies.
// Room never written is never touched, and costs no memory.
constexpr size_t TextRoom(size_t length) { return length + 1 + length / 16 + (size_t{64} << 10); }

// Pages per volume.
constexpr int kMaxPagesPerVolume = 9999;

// Gives the elements a vector grows by no value: a buffer that is about to
// be overwritten whole is not zero-filled first, and each of its pages is
// first touched by the thread that writes it, not all by the one that grew it.
template <typename T>
struct TUnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnfilledAllocator<U>;
  };
  TUnfilledAllocator() = default;
  template <typename U>
  TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* at, TArgs&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<TArgs>(args)...);
  }
};

// Bytes whose new room holds whatever it held: written before it is read.
using TUnfilledBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;

// cp1251 text bytes. Each text ends at its first zero byte, or at the end of
// the vector when it holds none.
struct TTextBuffers {
  std::vector<uint8_t> TextBuf;  // the book as read, later the normalised text
  TUnfilledBytes WorkBuf;        // the first pass's output, then the page buffer
};

// The book, or its normalised form, is larger than the limits above.
class EBookTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file of the run could not be written. FileName() names it as the run
// built its path; Error() is the system's reason (an errno value), 0 when
// the failure was no system call's (a folder where a file should be made).
class EBookFileError : public std::runtime_error {
 public:
  EBookFileError(const std::string& fileName, const std::string& what, int error = 0)
      : std::runtime_error(what), FileName_(fileName), Error_(error) {}
  const std::string& FileName() const { return FileName_; }
  int Error() const { return Error_; }

 private:
  std::string FileName_;
  int Error_ = 0;
};

}  // namespace book
