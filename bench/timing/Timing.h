// Clocks and processes for the benchmarks: wall and CPU time, this
// process's peak memory, and other programs run as whole processes with
// their time, exit status and peak memory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace benchtiming {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// This process's CPU time (user and system, so page faults count): other
// work on the machine does not stretch it as it stretches the wall clock.
double CpuSeconds();

// This process's peak resident memory (VmHWM), in KB.
long PeakRssKb();

// Starts argv (looked up on PATH) with stdin from /dev/null and stdout on
// `stdoutFd`, or on a pipe whose reading end is returned in *pipeFd; the
// standard error goes to /dev/null unless a pipe is asked for. -1 when it
// could not start.
// With `ownGroup` it leads a process group of its own, which a timeout in
// Reap kills whole.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, int* pipeFd = nullptr, bool ownGroup = false);

// Waits for pid, killing it at `deadline`. Returns the wait status and
// the child's peak memory in KB; `timedOut` tells whether it was killed.
// The peak includes the pages of this process at the fork: for a large
// parent, measure through RunMeasured.
int Reap(pid_t pid, std::optional<Clock::time_point> deadline, bool& timedOut, long& peakKb);

// "" for a clean exit, else "exit code N" or "crashed (SIGSEGV)".
std::string DescribeStatus(int status);

struct ProcessRun {
  bool started = false;
  bool timedOut = false;
  int status = 0;
  double seconds = 0;  // from the start to the end of the wait
  long peakKb = 0;     // the program's own peak resident memory
};

// Runs argv as a whole process under GNU time (/usr/bin/time, a small
// process between this one and the program, so that the peak memory is
// the program's alone, whatever the size of this process), its output to
// `stdoutFd`; killed (with GNU time) after `timeoutSeconds` when that is
// not 0.
ProcessRun RunMeasured(const std::vector<std::string>& argv, int stdoutFd, double timeoutSeconds = 0);

}  // namespace benchtiming
