#pragma once
// Bytes read from a client and not yet used. Grows by one read chunk at a time, to exactly what
// the unfinished frame needs, so a client holding a partial frame costs a known amount.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace quon::relay {

class InputBuffer {
 public:
  explicit InputBuffer(std::size_t chunk) : chunk_(chunk) {}

  // Room for the next read: at least one chunk past the bytes held.
  std::span<char> prepare() {
    if (capacity_ - size_ < chunk_) reallocate(size_ + chunk_);
    return {data_.get() + size_, capacity_ - size_};
  }
  void commit(std::size_t n) { size_ += n; }

  void append(std::string_view bytes) {
    if (capacity_ - size_ < bytes.size()) reallocate(size_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data_.get() + size_);
    size_ += bytes.size();
  }

  std::span<char> held() { return {data_.get(), size_}; }
  bool empty() const { return size_ == 0; }

  // Drops the first `n` bytes; an emptied buffer gives its memory back.
  void consume(std::size_t n) {
    std::copy(data_.get() + n, data_.get() + size_, data_.get());
    size_ -= n;
    if (size_ == 0 && capacity_ > chunk_) {
      data_.reset();
      capacity_ = 0;
    }
  }

  void clear() { consume(size_); }

  std::size_t capacity() const { return capacity_; }

 private:
  void reallocate(std::size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::copy(data_.get(), data_.get() + size_, bigger.get());
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::size_t chunk_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quon::relay
