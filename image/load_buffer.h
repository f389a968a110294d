#pragma once
#include <cstddef>
#include <cstdint>

namespace vesko {

// A growable byte buffer for a file's bytes. Unlike std::vector it does not
// fill the bytes it grows by, which a read overwrites at once: growing to a
// file's size costs no pass over the storage before the read.
class LoadBuffer {
 public:
  LoadBuffer() = default;
  ~LoadBuffer() { release(); }
  LoadBuffer(LoadBuffer&& other) noexcept;
  LoadBuffer& operator=(LoadBuffer&& other) noexcept;
  LoadBuffer(const LoadBuffer&) = delete;
  LoadBuffer& operator=(const LoadBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  // Size 0; the storage stays.
  void clear() { size_ = 0; }
  // Makes the size n. Bytes up to the old size keep their values, bytes
  // beyond it are unspecified. Storage that must grow is given back first
  // (the old bytes are then lost: callers read the file afresh). False when
  // the storage cannot be had; the buffer is then empty without storage.
  bool resizeForOverwrite(size_t n);
  // Frees the storage.
  void release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vesko
