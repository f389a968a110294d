#pragma once
// The whole-picture coefficient buffer of multi-scan JPEGs, from memory the
// decoding thread keeps for its next file.
//
// libjpeg's memory manager gets the buffer from malloc and frees it when
// the file is done; a buffer of tens of megabytes is mapped fresh from the
// system each time, so every file pays the page faults and the kernel's
// clearing of all its pages before libjpeg clears them once more. Here the
// block arrays come from one block each thread keeps, up to
// kKeptCoefficientBytes, and libjpeg's own manager keeps everything else.
// The arrays behave as libjpeg's own do when they fit in memory (which
// libjpeg's manager without a memory limit always assumes): rows are
// cleared on first access when the array asks for it, and the same
// accesses are refused.
#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

namespace vesko {

// Most bytes a thread keeps between files, and most all threads keep
// together; a file that needs more gets its own block, freed with the file.
inline constexpr size_t kKeptCoefficientBytes = size_t{128} << 20;

class CoefficientMemory {
 public:
  CoefficientMemory() = default;
  ~CoefficientMemory() { release(); }
  CoefficientMemory(const CoefficientMemory&) = delete;
  CoefficientMemory& operator=(const CoefficientMemory&) = delete;

  // Takes over the block arrays of this decompression: call after the
  // decompression object is created and before decompression starts. Sets
  // the object's client_data.
  void attach(jpeg_decompress_struct* cinfo);
  // Gives the block back once libjpeg is done with it (the decompression
  // finished or destroyed).
  void release();

  // The methods libjpeg calls. Public for the C callbacks only.
  struct Hooks;

 private:
  void* arrays_ = nullptr;     // the requested arrays, a list
  void (*realizeOthers_)(void*) = nullptr;  // libjpeg's own realize_virt_arrays
  void* block_ = nullptr;      // storage of all arrays
  bool kept_ = false;          // block_ is the thread's kept block
};

// Bytes of the block the calling thread keeps now.
size_t keptCoefficientBytes();

// Bytes of the blocks all threads keep now.
size_t keptCoefficientBytesOfAllThreads();

}  // namespace vesko
