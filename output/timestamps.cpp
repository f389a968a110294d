// STUB: to be replaced by timestamp rewriting.
#include "output/timestamps.h"

#include "app/run_context.h"

namespace vesko {

TimestampSequence::TimestampSequence(RunContext& r) : run(r) {}
TimestampSequence::TimestampSequence(RunContext& r, uint64_t now) : run(r), nextTime(now) {}
void stampFiles(const std::vector<ImageSignature*>&, TimestampSequence&) {}

}  // namespace vesko
