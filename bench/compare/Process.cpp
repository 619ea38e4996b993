// Running the engines in child processes of this program and the tools as
// whole processes: start, read what a child reports, stop it at its time
// limit, reap it with its peak memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Engines.h"
#include "Harness.h"

namespace emailbench {

using benchtiming::DescribeStatus;
using benchtiming::Reap;
using benchtiming::Spawn;

double Outcome::Median() const {
  std::vector<double> v = runs;
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

Outcome RunChild(const Options& opt, const std::string& engine, const std::string& list_path, int runs,
                 double budget, double timeout, const std::string& tag) {
  Outcome o;
  o.out_path = opt.tmp + "/" + tag + "." + engine + ".out";
  ::unlink(o.out_path.c_str());
  int fd = -1;
  pid_t pid = Spawn({opt.self, "--child", engine, "--list", list_path, "--runs", std::to_string(runs),
                     "--budget", std::to_string(budget), "--out", o.out_path},
                    -1, &fd);
  if (pid < 0) {
    o.failure = "could not start";
    return o;
  }
  // Until the texts are loaded there is no time limit; from then on the
  // first pass has `timeout` seconds, later passes the rest of the budget.
  std::optional<Clock::time_point> deadline;
  std::string buffer, error;
  bool timed_out = false;
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 1000));
    }
    struct pollfd p {
      fd, POLLIN, 0
    };
    int pr = ::poll(&p, 1, wait_ms);
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      std::istringstream in(line);
      std::string key;
      in >> key;
      if (key == "load") {
        double t;
        in >> t >> o.load_hwm_kb;
        deadline = Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
      } else if (key == "run") {
        double t;
        in >> t;
        o.runs.push_back(t);
        if (o.runs.size() == 1) {
          if (t > timeout) timed_out = true;  // finished, but past the limit
          // The child starts no pass after `budget` seconds but makes at
          // least kMinPasses; the last one gets `timeout` more.
          const double more = std::max(budget, (kMinPasses - 1) * t);
          deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(more + timeout));
        }
      } else if (key == "progress") {
        in >> o.progress_bytes >> o.progress_seconds;
      } else if (key == "count") {
        in >> o.count;
      } else if (key == "hwm") {
        in >> o.hwm_kb;
      } else if (key == "error") {
        std::getline(in, error);
        if (!error.empty() && error[0] == ' ') error.erase(0, 1);
      }
    }
  }
  ::close(fd);
  bool killed = false;
  long maxrss = 0;
  int status = Reap(pid, Clock::now() + std::chrono::seconds(5), killed, maxrss);
  if (o.hwm_kb == 0) o.hwm_kb = maxrss;
  o.ran = !o.runs.empty();
  if (!error.empty()) {
    o.failure = "error: " + error;
    o.ran = false;
  } else if (timed_out && o.runs.empty()) {
    o.failure = "timeout > " + std::to_string(static_cast<int>(timeout)) + " s";
    if (o.progress_seconds > 0)
      o.failure += " (" + Fixed(o.progress_bytes / kMB, 1) + " MB done in " + Fixed(o.progress_seconds, 0) +
                   " s: " + Sig3(o.progress_bytes / kMB / o.progress_seconds) + " MB/s)";
  } else if (timed_out && o.runs.front() > timeout) {
    o.failure = "slow: " + std::to_string(static_cast<int>(o.runs.front())) + " s > " +
                std::to_string(static_cast<int>(timeout)) + " s";
  } else if (!timed_out && !o.ran) {
    o.failure = DescribeStatus(status);
    if (o.failure.empty()) o.failure = "no result";
  } else if (!timed_out) {
    std::string s = DescribeStatus(status);
    if (!s.empty()) {  // died after a pass (a later pass crashed)
      o.failure = s;
      o.ran = false;
    }
  }
  return o;
}

Outcome RunProcess(const Options& opt, const std::vector<std::string>& argv, int runs, double budget,
                   double timeout, const std::string& tag, const std::string& name) {
  Outcome o;
  o.out_path = opt.tmp + "/" + tag + "." + name + ".out";
  auto start = Clock::now();
  for (int r = 0; r < runs; ++r) {
    int fd = ::open(o.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const benchtiming::ProcessRun run = benchtiming::RunMeasured(argv, fd, timeout);
    ::close(fd);
    if (!run.started) {
      o.failure = "could not start";
      break;
    }
    if (run.timedOut) {
      o.failure = "timeout > " + std::to_string(static_cast<int>(timeout)) + " s";
      break;
    }
    // grep exits 1 when nothing matched: that is a result, not a failure.
    if (WIFSIGNALED(run.status) || (WIFEXITED(run.status) && WEXITSTATUS(run.status) > 1)) {
      o.failure = DescribeStatus(run.status);
      break;
    }
    o.runs.push_back(run.seconds);
    o.hwm_kb = std::max(o.hwm_kb, run.peakKb);
    if (Seconds(Clock::now() - start) > budget) break;
  }
  o.ran = o.failure.empty() && !o.runs.empty();
  if (o.ran) {
    std::ifstream in(o.out_path);
    std::string line;
    while (std::getline(in, line)) ++o.count;
  }
  return o;
}

std::string FindTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::vector<std::string> RgCommand(const std::string& rg, const std::string& target) {
  return {rg,
          "-o",
          "-H",
          "-a",
          "--no-config",
          "--no-ignore",
          "--hidden",
          "--no-line-number",
          "--no-heading",
          "--color",
          "never",
          "-e",
          kPeerPattern,
          target};
}

// GNU grep in a UTF-8 locale is several times slower than in the C locale,
// with the same matches for this ASCII pattern; both are measured.
std::vector<std::string> GrepCommand(const std::string& grep, const std::string& target, bool c_locale) {
  std::vector<std::string> argv;
  if (c_locale) argv = {"env", "LC_ALL=C"};
  argv.insert(argv.end(), {grep, "-r", "-o", "-E", "-a", "-H", "--color=never", "-e", kPeerPattern, target});
  return argv;
}

}  // namespace emailbench
