/*
 * Measures the running process and the programs it starts. CpuSeconds and PeakRssKb read the
 * process's own figures; Spawn starts a child and Reap waits for it, killing it once a deadline
 * has passed. RunMeasured joins the two: it runs a command under GNU time, then takes the peak
 * memory, and the signal if one ended the program, from the report file. Statuses are kept in the
 * raw form wait4 gives, which DescribeStatus turns into text.
 */
#include "Timing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace benchtiming {

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // strtol skips the blanks after the six characters of the label and stops at the unit: "VmHWM:
  // 5120 kB" gives 5120.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// With pipeFd the child's output goes to a pipe whose read end the caller must close; otherwise it
// goes to stdoutFd. A program that cannot be executed still yields a pid and shows up later as
// exit code 127.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, int* pipeFd, bool ownGroup) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copy dup2 puts on
  // descriptor 1 does not inherit the flag.
  if (pipeFd != nullptr && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Built before the fork: the child only calls what is safe there.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The new group's id is the child's pid, which lets Reap kill the child's descendants through
    // -pid.
    if (ownGroup) ::setpgid(0, 0);
    ::dup2(pipeFd != nullptr ? fds[1] : stdoutFd, 1);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    if (pipeFd == nullptr) ::dup2(devnull, 2);  // tools' warnings stay quiet
    ::execvp(args[0], args.data());
    // Unlike exit, _exit does not flush stdio buffers copied from the parent, which would write
    // their contents twice.
    _exit(127);
  }
  if (pipeFd != nullptr) {
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return -1;
    }
    *pipeFd = fds[0];
  }
  return pid;
}

int Reap(pid_t pid, std::optional<Clock::time_point> deadline, bool& timedOut, long& peakKb) {
  timedOut = false;
  int status = 0;
  struct rusage ru {};
  for (;;) {
    // Without a deadline this blocks; with one it returns 0 while the child runs, and the loop
    // polls about every 2 ms.
    const pid_t r = ::wait4(pid, &status, deadline ? WNOHANG : 0, &ru);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    // The second kill reaches a child that leads no group. The blocking wait4 then collects it, so
    // no zombie stays behind and status and ru are filled.
    if (deadline && Clock::now() > *deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &ru);
      timedOut = true;
      break;
    }
    ::usleep(2000);
  }
  peakKb = ru.ru_maxrss;
  return status;
}

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sig == SIGSEGV   ? "SIGSEGV"
                       : sig == SIGABRT ? "SIGABRT"
                       : sig == SIGKILL ? "SIGKILL"
                       : sig == SIGBUS  ? "SIGBUS"
                       : sig == SIGALRM ? "SIGALRM"
                                        : nullptr;
    return "crashed (" + (name != nullptr ? std::string(name) : "signal " + std::to_string(sig)) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "exit code " + std::to_string(WEXITSTATUS(status));
  return {};
}

ProcessRun RunMeasured(const std::vector<std::string>& argv, int stdoutFd, double timeoutSeconds) {
  ProcessRun run;
  char report[] = "/tmp/benchtiming.XXXXXX";
  const int reportFd = ::mkstemp(report);
  if (reportFd < 0) return run;
  ::close(reportFd);
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
  timed.insert(timed.end(), argv.begin(), argv.end());
  // Taken before the fork, so the seconds include starting GNU time as well as the program.
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn(timed, stdoutFd, nullptr, true);  // a timeout ends GNU time and the program
  if (pid < 0) {
    ::unlink(report);
    return run;
  }
  run.started = true;
  std::optional<Clock::time_point> deadline;
  if (timeoutSeconds > 0)
    deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  long timePeakKb = 0;
  run.status = Reap(pid, deadline, run.timedOut, timePeakKb);
  run.seconds = Seconds(Clock::now() - start);
  // GNU time's last line is the peak; earlier ones report a non-zero exit
  // (grep's 1), passed on as its own, or the signal that ended the
  // program, passed on as 128 plus the signal: the status is made the
  // program's again.
  std::ifstream in(report);
  const std::string signalled = "Command terminated by signal ";
  // Each later number replaces the earlier one, so the last line's peak stays. For "signal 11"
  // status becomes 11, which WIFSIGNALED recognises, in place of GNU time's exit code 139.
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(signalled, 0) == 0)
      run.status = std::atoi(line.c_str() + signalled.size()) & 0x7f;  // as wait reports a signal
    else if (!line.empty())
      run.peakKb = std::strtol(line.c_str(), nullptr, 10);
  }
  ::unlink(report);
  return run;
}

}  // namespace benchtiming
