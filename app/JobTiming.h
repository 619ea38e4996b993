// Phase times of the extraction jobs, for measurement programs. Nothing is
// timed unless a program installs a TPhaseTimes; otherwise each phase costs
// one load of a null pointer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

enum class TPhase {
  Read,        // reading and decoding a file, ahead of its step or after it, a large
               // file's scan beside the reading included (worker)
  Step,        // a step on the user-interface thread, hand-over and wait included (worker)
  StepUi,      // the same steps' own work on the user-interface thread
  StepCheck,   //   of it: each file's name and stamp checked against the list and the file
  StepShow,    //   of it: the viewer's text set and the result pane extended
  Extract,     // the scan of the viewer pane's text (worker)
  CountLabel,  // the count label's ticks (user-interface thread)
  Count
};

// Nanoseconds and number of occurrences per phase, summed over every job.
struct TPhaseTimes {
  std::atomic<std::int64_t> Nanoseconds[static_cast<int>(TPhase::Count)] = {};
  std::atomic<std::int64_t> Occurrences[static_cast<int>(TPhase::Count)] = {};
};

// Installs `ATimes` (nullptr stops the timing); the caller keeps it alive.
void SetPhaseTimes(TPhaseTimes* ATimes);
TPhaseTimes* PhaseTimes();

// Adds the time from its construction to its destruction to one phase, when
// timing is on.
class TPhaseClock {
 public:
  explicit TPhaseClock(TPhase APhase) : fTimes(PhaseTimes()), fPhase(APhase) {
    if (fTimes != nullptr) fStart = std::chrono::steady_clock::now();
  }
  ~TPhaseClock() {
    if (fTimes == nullptr) return;
    const auto elapsed = std::chrono::steady_clock::now() - fStart;
    const int i = static_cast<int>(fPhase);
    fTimes->Nanoseconds[i] += std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    ++fTimes->Occurrences[i];
  }
  TPhaseClock(const TPhaseClock&) = delete;
  TPhaseClock& operator=(const TPhaseClock&) = delete;

 private:
  TPhaseTimes* fTimes;
  TPhase fPhase;
  std::chrono::steady_clock::time_point fStart;
};
