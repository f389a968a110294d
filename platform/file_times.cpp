// STUB: to be replaced by the file-time layer.
#include "platform/file_times.h"

namespace vesko {

uint64_t currentFileTime() { return 0; }
bool setAccessAndWriteTime(const char*, uint64_t) { return false; }

}  // namespace vesko
