#pragma once
// Small helpers shared by the fuzz targets: a reader that takes fixed-size
// values from the front of the input (zeros once it runs dry) and a check
// that reports a broken property and aborts, so libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace vesko::fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    const size_t n = sizeof(T) < remaining() ? sizeof(T) : remaining();
    if (n) std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }
  // A value in [0, bound) for bound > 0, from one byte.
  uint32_t below(uint32_t bound) { return take<uint8_t>() % bound; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* rest() const { return data_ + pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads each of the bytes, so that uninitialised or out-of-bounds memory
// shows up under the sanitizers.
inline void readEveryByte(const uint8_t* bytes, size_t count) {
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < count; ++i) sink = sink ^ bytes[i];
  (void)sink;
}

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vesko::fuzz

// Checks a property on every build (also with NDEBUG).
#define FUZZ_CHECK(cond) \
  do { \
    if (!(cond)) ::vesko::fuzz::fail(__FILE__, __LINE__, #cond); \
  } while (0)
