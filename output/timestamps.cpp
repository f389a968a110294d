#include "output/timestamps.h"

#include "platform/file_times.h"
#include "platform/path_split.h"

namespace vesko {

TimestampSequence::TimestampSequence(uint64_t nowFileTime, size_t recordCount) {
  // Whole minutes only, and far enough back that the last picture still
  // lies before the current minute.
  const uint64_t minute = nowFileTime / kFileTimeMinute * kFileTimeMinute;
  nextTime = minute - (static_cast<uint64_t>(recordCount) + 1) * kFileTimeMinute;
}

void stampFiles(const std::vector<ImageSignature*>& resultOrder, TimestampSequence& sequence,
                FILE* report) {
  for (const ImageSignature* picture : resultOrder) {
    // A file that cannot be re-dated keeps its minute, so the files after it
    // get the same times as if it had been there.
    if (!picture->isReference && !setAccessAndWriteTime(picture->path.c_str(), sequence.nextTime) &&
        report && !picture->path.empty())
      std::fprintf(report, "%s : file times not rewritten\n", listedPath(picture->path).c_str());
    sequence.nextTime += kFileTimeMinute;
  }
}

}  // namespace vesko
