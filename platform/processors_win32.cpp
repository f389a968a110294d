// The processors a Windows process may use: those of its affinity mask.
#include <windows.h>

#include <thread>

#include "platform/bit_count.h"
#include "platform/workers.h"

namespace vesko {

namespace {

unsigned affinityProcessors() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  return popCount64(processMask);
}

}  // namespace

unsigned cgroupQuotaProcessors(const std::string&, std::string_view) { return 0; }

unsigned processorsAllowed() {
  static const unsigned count =
      processorsWithin(affinityProcessors(), 0, std::thread::hardware_concurrency());
  return count;
}

}  // namespace vesko
