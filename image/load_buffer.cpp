/*
 * Owns one malloc block whose pointer, size and capacity are emptied together by release(), which
 * growth and move assignment call before taking other storage.
 */
#include "image/load_buffer.h"

#include <cstdlib>
#include <utility>

namespace vesko {

LoadBuffer::LoadBuffer(LoadBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LoadBuffer& LoadBuffer::operator=(LoadBuffer&& other) noexcept {
  // Without this test a self-move would free the block it is meant to keep.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool LoadBuffer::resizeForOverwrite(size_t n) {
  if (n > capacity_) {
    release();
    data_ = static_cast<uint8_t*>(std::malloc(n));
    // release() has already zeroed size and capacity, so failure leaves a consistent empty buffer.
    if (!data_) return false;
    capacity_ = n;
  }
  size_ = n;
  return true;
}

void LoadBuffer::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace vesko
