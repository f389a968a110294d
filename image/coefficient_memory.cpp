#include "image/coefficient_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace vesko {

namespace {

// One whole-picture array of coefficient blocks, as libjpeg's memory
// manager keeps an array that fits in memory.
struct BlockArray {
  JBLOCKARRAY rows;          // null until the arrays are realized
  JDIMENSION rowCount;
  JDIMENSION blocksPerRow;
  JDIMENSION maxAccess;
  JDIMENSION firstUndefinedRow;  // rows from here on were never written
  bool preZero;              // undefined rows read as zeros
  BlockArray* next;
};

// libjpeg-turbo's SIMD routines read coefficient blocks with aligned loads,
// and its own memory manager aligns everything it hands out to 32 bytes;
// malloc promises 8 on 32-bit Windows. Blocks are allocated this much
// larger, and the arrays begin at the first aligned byte.
constexpr size_t kBlockAlignment = 32;

// Bytes of the kept blocks of all threads, leased or not.
std::atomic<size_t> gKeptTotal{0};

// The block a thread keeps for its next file.
struct KeptBlock {
  void* data = nullptr;
  size_t capacity = 0;
  bool leased = false;
  // Only reads the block's members: with some thread-local implementations
  // (mingw-w64's) the storage may be given back before the destructor runs.
  ~KeptBlock() {
    std::free(data);
    gKeptTotal.fetch_sub(capacity);
  }
  void drop() {
    std::free(data);
    data = nullptr;
    gKeptTotal.fetch_sub(capacity);
    capacity = 0;
  }
  // Storage for at least `bytes`; false when there is none.
  bool grow(size_t bytes) {
    drop();
    data = std::malloc(bytes + kBlockAlignment - 1);
    if (!data) return false;
    capacity = bytes;
    gKeptTotal.fetch_add(capacity);
    return true;
  }
};

thread_local KeptBlock tKept;

JBLOCK* firstAlignedBlock(void* storage) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
  return reinterpret_cast<JBLOCK*>((at + kBlockAlignment - 1) & ~uintptr_t{kBlockAlignment - 1});
}

}  // namespace

struct CoefficientMemory::Hooks {
  static CoefficientMemory& of(j_common_ptr cinfo) {
    return *static_cast<CoefficientMemory*>(cinfo->client_data);
  }

  static jvirt_barray_ptr request(j_common_ptr cinfo, int poolId, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rowCount, JDIMENSION maxAccess) {
    // As libjpeg's: arrays live as long as the image.
    if (poolId != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, poolId);
    CoefficientMemory& self = of(cinfo);
    auto* a = static_cast<BlockArray*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(BlockArray)));
    a->rows = nullptr;
    a->rowCount = rowCount;
    a->blocksPerRow = blocksPerRow;
    a->maxAccess = maxAccess;
    a->firstUndefinedRow = 0;
    a->preZero = preZero != FALSE;
    a->next = static_cast<BlockArray*>(self.arrays_);
    self.arrays_ = a;
    return reinterpret_cast<jvirt_barray_ptr>(a);
  }

  static void realize(j_common_ptr cinfo) {
    CoefficientMemory& self = of(cinfo);
    // libjpeg's own arrays of samples, if any.
    reinterpret_cast<void (*)(j_common_ptr)>(self.realizeOthers_)(cinfo);
    size_t total = 0;
    for (auto* a = static_cast<BlockArray*>(self.arrays_); a; a = a->next)
      if (!a->rows) total += size_t{a->rowCount} * a->blocksPerRow * sizeof(JBLOCK);
    if (total == 0) return;
    if (self.block_) ERREXIT(cinfo, JERR_VIRTUAL_BUG);
    if (!tKept.leased) {
      // Growing would hold the old block and the new at once.
      if (total > tKept.capacity) tKept.grow(total);
      if (tKept.data) {
        tKept.leased = true;
        self.block_ = tKept.data;
        self.kept_ = true;
      }
    } else {
      // Another decompression of this thread holds the kept block.
      self.block_ = std::malloc(total + kBlockAlignment - 1);
    }
    // What libjpeg's manager reports when the system refuses memory.
    if (!self.block_) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
    JBLOCK* next = firstAlignedBlock(self.block_);
    for (auto* a = static_cast<BlockArray*>(self.arrays_); a; a = a->next) {
      if (a->rows) continue;
      a->rows = static_cast<JBLOCKARRAY>(
          (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, size_t{a->rowCount} * sizeof(JBLOCKROW)));
      for (JDIMENSION r = 0; r < a->rowCount; ++r, next += a->blocksPerRow) a->rows[r] = next;
    }
  }

  // libjpeg's access_virt_barray for an array held whole in memory.
  static JBLOCKARRAY access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION startRow,
                            JDIMENSION rowCount, boolean writable) {
    auto* a = reinterpret_cast<BlockArray*>(handle);
    const JDIMENSION endRow = startRow + rowCount;
    if (endRow > a->rowCount || rowCount > a->maxAccess || !a->rows)
      ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (a->firstUndefinedRow < endRow) {
      JDIMENSION undefinedRow;
      if (a->firstUndefinedRow < startRow) {
        // A writer may not skip rows; a reader may read ahead.
        if (writable) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
        undefinedRow = startRow;
      } else {
        undefinedRow = a->firstUndefinedRow;
      }
      if (writable) a->firstUndefinedRow = endRow;
      if (a->preZero) {
        for (; undefinedRow < endRow; ++undefinedRow)
          std::memset(a->rows[undefinedRow], 0, size_t{a->blocksPerRow} * sizeof(JBLOCK));
      } else if (!writable) {
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      }
    }
    return a->rows + startRow;
  }
};

void CoefficientMemory::attach(jpeg_decompress_struct* cinfo) {
  release();
  arrays_ = nullptr;
  cinfo->client_data = this;
  jpeg_memory_mgr* mem = cinfo->mem;
  realizeOthers_ = reinterpret_cast<void (*)(void*)>(mem->realize_virt_arrays);
  mem->request_virt_barray = Hooks::request;
  mem->realize_virt_arrays = Hooks::realize;
  mem->access_virt_barray = Hooks::access;
}

void CoefficientMemory::release() {
  arrays_ = nullptr;
  if (!block_) return;
  if (kept_) {
    tKept.leased = false;
    // Too large to keep, or the threads together would keep too much.
    if (tKept.capacity > kKeptCoefficientBytes || gKeptTotal.load() > kKeptCoefficientBytes)
      tKept.drop();
  } else {
    std::free(block_);
  }
  block_ = nullptr;
  kept_ = false;
}

size_t keptCoefficientBytes() { return tKept.capacity; }

size_t keptCoefficientBytesOfAllThreads() { return gKeptTotal.load(); }

}  // namespace vesko
