// STUB: to be replaced by the listings.
#include "output/listings.h"

#include "app/run_context.h"

namespace vesko {

void RunContext::printName(uint32_t, uint16_t, uint16_t, const ImageSignature&) {}
void printAllNames(const std::vector<ImageSignature*>&, RunContext&) {}
void printNearNames(const std::vector<ImageSignature*>&, RunContext&) {}
void printSameNames(const std::vector<ImageSignature*>&, RunContext&) {}
void GroupBuffer::flush() {}
void printNotSameDirNames(const std::vector<ImageSignature*>&, GroupBuffer&) {}

}  // namespace vesko
