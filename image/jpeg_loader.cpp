// STUB until the decoder lands.
#include "image/jpeg_loader.h"

namespace vesko {
bool readFileInto(const char*, std::vector<uint8_t>&) { return false; }
DecodeOutcome decodeJpegFile(const char*, const uint8_t*, size_t, bool) { return {}; }
}  // namespace vesko
