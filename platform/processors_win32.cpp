// The processors a Windows process may use: those of its affinity mask.
#include <windows.h>

#include <thread>

#include "platform/workers.h"

namespace vesko {

namespace {

unsigned affinityProcessors() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  unsigned count = 0;
  for (; processMask != 0; processMask &= processMask - 1) ++count;
  return count;
}

}  // namespace

unsigned processorsAllowed() {
  static const unsigned count =
      processorsWithin(affinityProcessors(), 0, std::thread::hardware_concurrency());
  return count;
}

}  // namespace vesko
