// Bytes in memory that several holders share without copying them: a vector
// of their own, or a stretch of a larger buffer (a page inside the book's
// text) that its owner keeps alive, and unchanged, while anyone holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace archiver {

class TSharedBytes {
 public:
  TSharedBytes() = default;
  // The bytes of vector, held with it (nullptr: none).
  TSharedBytes(std::shared_ptr<const std::vector<uint8_t>> vector)  // NOLINT: converts like the pointer it takes
      : data_(vector ? vector->data() : nullptr), size_(vector ? vector->size() : 0), owner_(std::move(vector)) {}
  template <typename TVector, typename = std::enable_if_t<std::is_same_v<TVector, std::vector<uint8_t>>>>
  TSharedBytes(std::shared_ptr<TVector> vector)  // NOLINT
      : TSharedBytes(std::shared_ptr<const std::vector<uint8_t>>(std::move(vector))) {}
  // size bytes at data, which owner keeps alive and does not change.
  TSharedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
      : data_(data), size_(size), owner_(std::move(owner)) {}

  // Empty bytes that are there (an empty file), as opposed to none.
  static TSharedBytes Empty() {
    static const auto kNone = std::make_shared<const std::vector<uint8_t>>();
    return TSharedBytes(kNone);
  }

  explicit operator bool() const { return owner_ != nullptr; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  std::span<const uint8_t> Span() const { return {data_, size_}; }
  void reset() { *this = TSharedBytes(); }

  // Tells later whether bytes are the very ones it was taken from (the same
  // stretch of the same owner), without keeping them alive.
  class TWitness {
   public:
    TWitness() = default;
    bool Of(const TSharedBytes& bytes) const {
      return bytes && !owner_.expired() && !owner_.owner_before(bytes.owner_) && !bytes.owner_.owner_before(owner_) &&
             data_ == bytes.data_ && size_ == bytes.size_;
    }

   private:
    friend class TSharedBytes;
    std::weak_ptr<const void> owner_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
  };
  TWitness Witness() const {
    TWitness witness;
    witness.owner_ = owner_;
    witness.data_ = data_;
    witness.size_ = size_;
    return witness;
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::shared_ptr<const void> owner_;
};

}  // namespace archiver
