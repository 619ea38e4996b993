/*
 * Shares one timing target among all threads.
 */
#include "JobTiming.h"

namespace {
std::atomic<TPhaseTimes*> gTimes{nullptr};
}  // namespace

void SetPhaseTimes(TPhaseTimes* ATimes) {
  // Release makes the object's initialisation visible to threads that load the pointer.
  gTimes.store(ATimes, std::memory_order_release);
}

TPhaseTimes* PhaseTimes() {
  return gTimes.load(std::memory_order_acquire);
}
