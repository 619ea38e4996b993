// email_compare: measures our address extraction side by side with other
// ways of extracting the same addresses, on the same bytes, and checks that
// every one of them finds exactly the matches we find.
//
//   email_compare [options] CORPUS     the comparison (CORPUS holds real/
//                                      and adversarial/, see bench/corpus)
//   email_compare --extract PATH...    our extraction as a whole process:
//                                      prints "file:address" lines
//
// Every in-process engine runs in a child process of its own (this program
// again, with --child), so that a crash (std::regex overflows its stack on
// long inputs) or a run-away engine is killed after a time-out without
// taking the comparison down, and so that each engine's peak memory is its
// own.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engines.h"
#include "ExtractEmails.h"
#include "TextDecode.h"

namespace fs = std::filesystem;
using namespace emailbench;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

constexpr double kMB = 1e6;

std::string Fixed(double v, int prec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", prec, v);
  return buf;
}

// Three significant digits.
std::string Sig3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

long HighWaterKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

// Appends "path:match\n" for every match of a result text (matches each
// followed by CR LF).
void AppendLines(const std::string& path, const std::string& result, std::string& out) {
  size_t pos = 0;
  while (pos < result.size()) {
    size_t end = result.find("\r\n", pos);
    if (end == std::string::npos) end = result.size();
    out += path;
    out += ':';
    out.append(result, pos, end - pos);
    out += '\n';
    pos = end + 2;
  }
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// ---------------------------------------------------------------------------
// --extract: our extraction as a whole process, the counterpart of `rg -o`
// and `grep -oE` over a folder.

int ExtractMain(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (fs::is_directory(a)) {
      std::string dir = a;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      for (auto& f : ListFiles(dir)) files.push_back(std::move(f));
    } else {
      files.push_back(a);
    }
  }
  std::string bytes, error, out;
  for (const auto& path : files) {
    if (!ReadFileBytes(path, bytes, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    AppendLines(path, ToUtf8(ExtractEmails(DecodeAsTool(bytes))), out);
    if (out.size() > (1 << 20)) {
      if (!WriteAll(1, out)) return 2;
      out.clear();
    }
  }
  return WriteAll(1, out) ? 0 : 2;
}

// ---------------------------------------------------------------------------
// --child: one engine over a list of files. Reports on stdout, one fact per
// line, so that the parent keeps what was measured even if a later run is
// killed:
//   load SECONDS HWM_KB
//   run SECONDS            (one per timed pass)
//   count N
//   hwm KB
//   error MESSAGE

constexpr int kMinPasses = 3;

int ChildMain(const std::string& engine_id, const std::string& list_path, int runs, double budget,
              const std::string& out_path) {
  // Freed memory stays with the process and is handed out again. By
  // default glibc maps blocks above a threshold (which moves, up to 32 MB)
  // afresh and returns them when freed, so the result texts of a 15 MB
  // file were reused warm while those of a 30 MB file were new pages every
  // pass; on virtual machines the first touch of a page costs ~3 ms per MB,
  // which made every engine's time grow much faster than its work.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  const EngineInfo* info = FindEngine(engine_id);
  if (info == nullptr) {
    std::printf("error unknown engine %s\n", engine_id.c_str());
    return 2;
  }
  Texts texts;
  {
    std::ifstream list(list_path);
    std::string line;
    while (std::getline(list, line))
      if (!line.empty()) texts.paths.push_back(line);
  }
  for (const auto& p : texts.paths) texts.sizes.push_back(FileSize(p));
  auto load_start = Clock::now();
  if (info->input != Input::kPaths) {
    std::string bytes, error;
    for (const auto& p : texts.paths) {
      if (!ReadFileBytes(p, bytes, error)) {
        std::printf("error %s\n", error.c_str());
        return 2;
      }
      std::u16string wide = DecodeAsTool(bytes);
      if (info->input == Input::kWide)
        texts.wide.push_back(std::move(wide));
      else
        texts.narrow.push_back(ToUtf8(wide));
    }
  }
  std::printf("load %.6f %ld\n", Seconds(Clock::now() - load_start), HighWaterKb());
  std::fflush(stdout);

  try {
    std::unique_ptr<Scanner> scanner = MakeScanner(engine_id);
    auto start = Clock::now();
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      const size_t n = texts.paths.size();
      scanner->Begin(n);
      if (r == 0) {
        // The first pass tells how far it got now and then, so that a pass
        // stopped at the time limit still shows a throughput.
        auto last_report = t0;
        uint64_t done = 0;
        for (size_t i = 0; i < n; ++i) {
          scanner->ScanText(texts, i);
          done += texts.sizes[i];
          if (auto now = Clock::now(); now - last_report > std::chrono::seconds(1)) {
            std::printf("progress %llu %.6f\n", static_cast<unsigned long long>(done), Seconds(now - t0));
            std::fflush(stdout);
            last_report = now;
          }
        }
      } else {
        for (size_t i = 0; i < n; ++i) scanner->ScanText(texts, i);
      }
      double t = Seconds(Clock::now() - t0);
      std::printf("run %.6f\n", t);
      std::fflush(stdout);
      if (r == 0) {
        std::printf("count %llu\n", static_cast<unsigned long long>(scanner->Count()));
        std::fflush(stdout);
        if (!out_path.empty() && scanner->HasMatches()) {
          std::string lines;
          for (size_t i = 0; i < texts.paths.size(); ++i)
            AppendLines(texts.paths[i], scanner->ResultUtf8(i), lines);
          std::ofstream(out_path, std::ios::binary) << lines;
        }
      }
      // The first pass also meets memory never touched before; after three
      // the median is a pass like every later one.
      if (r + 1 >= kMinPasses && Seconds(Clock::now() - start) > budget) break;
    }
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    std::fflush(stdout);
    return 3;
  }
  std::printf("hwm %ld\n", HighWaterKb());
  return 0;
}

// ---------------------------------------------------------------------------
// The parent: runs children and tools, collects and prints.

struct Options {
  int runs = 5;
  double budget = 30;         // seconds of timed passes per engine on the realistic files
  double timeout = 10;        // seconds one pass may take on an adversarial file
  double real_timeout = 600;  // seconds one engine may take on the realistic files
  uint64_t std_regex_cap = 256 * 1024;
  bool real = true;
  bool adversarial = true;
  std::vector<std::string> only;  // engine ids to run; empty: all
  std::string corpus;
  std::string self;
  std::string tmp;
};

struct Outcome {
  bool ran = false;     // at least one timed pass completed
  std::string failure;  // timeout, crash or error; empty when none
  std::vector<double> runs;
  uint64_t count = 0;
  long load_hwm_kb = 0;
  long hwm_kb = 0;              // peak resident memory of the process
  std::string out_path;         // "path:match" lines, when the engine finds matches
  uint64_t progress_bytes = 0;  // how far the first pass got, and when
  double progress_seconds = 0;

  double Median() const {
    std::vector<double> v = runs;
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGKILL:
      return "SIGKILL";
    case SIGBUS:
      return "SIGBUS";
    default:
      return "signal " + std::to_string(sig);
  }
}

// Starts argv with stdout on `stdout_fd` (or a pipe returned in *pipe_fd).
pid_t Spawn(const std::vector<std::string>& argv, int stdout_fd, int* pipe_fd) {
  int fds[2] = {-1, -1};
  if (pipe_fd != nullptr && ::pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = pipe_fd != nullptr ? fds[1] : stdout_fd;
    ::dup2(out, 1);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    if (pipe_fd == nullptr) ::dup2(devnull, 2);  // tools' warnings stay quiet
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  if (pipe_fd != nullptr) {
    ::close(fds[1]);
    *pipe_fd = fds[0];
  }
  return pid;
}

// Waits for pid until `deadline`, killing it then. Returns the wait status
// and the child's peak memory; `timed_out` tells whether it was killed.
int Reap(pid_t pid, std::optional<Clock::time_point> deadline, bool& timed_out, long& maxrss_kb) {
  timed_out = false;
  int status = 0;
  struct rusage ru {};
  for (;;) {
    pid_t r = ::wait4(pid, &status, deadline ? WNOHANG : 0, &ru);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) break;
    if (deadline && Clock::now() > *deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &ru);
      timed_out = true;
      break;
    }
    ::usleep(2000);
  }
  maxrss_kb = ru.ru_maxrss;
  return status;
}

std::string DescribeStatus(int status) {
  if (WIFSIGNALED(status)) return "crashed (" + SignalName(WTERMSIG(status)) + ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "exit code " + std::to_string(WEXITSTATUS(status));
  return {};
}

// One in-process engine in a child over the files of `list_path`.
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

// A whole process (rg, grep, our --extract) with its output to a file.
Outcome RunProcess(const Options& opt, const std::vector<std::string>& argv, int runs, double budget,
                   double timeout, const std::string& tag, const std::string& name) {
  Outcome o;
  o.out_path = opt.tmp + "/" + tag + "." + name + ".out";
  auto start = Clock::now();
  for (int r = 0; r < runs; ++r) {
    int fd = ::open(o.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto t0 = Clock::now();
    pid_t pid = Spawn(argv, fd, nullptr);
    bool timed_out = false;
    long maxrss = 0;
    int status =
        Reap(pid, t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout)),
             timed_out, maxrss);
    double t = Seconds(Clock::now() - t0);
    ::close(fd);
    if (timed_out) {
      o.failure = "timeout > " + std::to_string(static_cast<int>(timeout)) + " s";
      break;
    }
    // grep exits 1 when nothing matched: that is a result, not a failure.
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 1)) {
      o.failure = DescribeStatus(status);
      break;
    }
    o.runs.push_back(t);
    o.hwm_kb = std::max(o.hwm_kb, maxrss);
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

using MatchMap = std::map<std::string, std::vector<std::string>>;

MatchMap ReadMatches(const std::string& path) {
  MatchMap m;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    m[line.substr(0, colon)].push_back(line.substr(colon + 1));
  }
  return m;
}

std::string Shorten(const std::string& s) {
  return s.size() <= 40 ? s : s.substr(0, 37) + "...";
}

// "yes", or where the first difference is, comparing on `files` only.
std::string Compare(const MatchMap& ref, const MatchMap& other, const std::vector<std::string>& files) {
  static const std::vector<std::string> none;
  for (const auto& f : files) {
    auto a = ref.find(f);
    auto b = other.find(f);
    const auto& va = a == ref.end() ? none : a->second;
    const auto& vb = b == other.end() ? none : b->second;
    if (va == vb) continue;
    size_t k = 0;
    while (k < va.size() && k < vb.size() && va[k] == vb[k]) ++k;
    std::string where = fs::path(f).filename().string() + " #" + std::to_string(k + 1) + ": ";
    std::string x = k < va.size() ? "'" + Shorten(va[k]) + "'" : "(none)";
    std::string y = k < vb.size() ? "'" + Shorten(vb[k]) + "'" : "(none)";
    return "NO (" + where + x + " vs " + y + ")";
  }
  for (const auto& [path, v] : other)
    if (std::find(files.begin(), files.end(), path) == files.end())
      return "NO (unexpected file " + path + ")";
  return "yes";
}

std::string WriteList(const Options& opt, const std::string& tag, const std::vector<std::string>& files) {
  std::string path = opt.tmp + "/" + tag + ".list";
  std::ofstream out(path);
  for (const auto& f : files) out << f << '\n';
  return path;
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

// Milliseconds with three significant digits or more.
std::string Millis(double seconds) {
  double ms = seconds * 1000;
  return Fixed(ms, ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

std::string Pad(const std::string& s, size_t w, bool right = false) {
  // Counts UTF-8 characters, not bytes, for the width.
  size_t chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars >= w) return s;
  return right ? std::string(w - chars, ' ') + s : s + std::string(w - chars, ' ');
}

// The one-minute load average.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "?" : first;
}

bool Wanted(const Options& opt, const std::string& id) {
  return opt.only.empty() || std::find(opt.only.begin(), opt.only.end(), id) != opt.only.end();
}

// ---------------------------------------------------------------------------
// The realistic folder.

struct Row {
  std::string label;
  Outcome o;
  double bytes = 0;
  std::string note;
  std::string same;
  bool count_shown = true;
};

void PrintRealRow(const Row& r, double ours_mbs) {
  std::string mbs, med, ratio, mem, count;
  if (r.o.ran) {
    double m = r.o.Median();
    double v = r.bytes / kMB / m;
    mbs = Fixed(v, v < 10 ? 1 : 0);
    med = Fixed(m, 3);
    if (ours_mbs > 0) ratio = Sig3(ours_mbs / v) + "x";
    if (r.count_shown) count = std::to_string(r.o.count);
  } else {
    mbs = r.o.failure;
  }
  if (r.o.hwm_kb > 0) {
    mem = Fixed(r.o.hwm_kb / 1024.0, 0);
    if (r.o.load_hwm_kb > 0)
      mem += " (+" + Fixed(std::max(0L, r.o.hwm_kb - r.o.load_hwm_kb) / 1024.0, 0) + ")";
  }
  std::printf("%s %s %s %s %s %s %s %s\n", Pad(r.label, 34).c_str(), Pad(mbs, 9, true).c_str(),
              Pad(med, 9, true).c_str(), Pad(r.o.ran ? std::to_string(r.o.runs.size()) : "", 4, true).c_str(),
              Pad(ratio, 8, true).c_str(), Pad(mem, 14, true).c_str(), Pad(count, 9, true).c_str(),
              r.same.c_str());
  if (!r.note.empty()) std::printf("%s   %s\n", std::string(34, ' ').c_str(), r.note.c_str());
}

void RunReal(const Options& opt) {
  std::string dir = opt.corpus + "/real";
  std::vector<std::string> files = ListFiles(dir);
  if (files.empty()) {
    std::printf("no files in %s\n", dir.c_str());
    return;
  }
  double total = 0;
  for (const auto& f : files) total += static_cast<double>(FileSize(f));
  std::string list = WriteList(opt, "real", files);
  {
    // Once through every file, so that every engine and tool finds them in
    // the page cache.
    std::string bytes, error;
    for (const auto& f : files) ReadFileBytes(f, bytes, error);
  }
  std::fprintf(stderr, "realistic folder: %zu files, %.1f MB\n", files.size(), total / kMB);

  std::vector<Row> scan_rows, process_rows, limit_rows;
  // Every engine's matches are compared with ours; should ours not finish,
  // with the first engine that did.
  MatchMap ref;
  std::string ref_label;
  auto check = [&](Row& row, const std::vector<std::string>& on) {
    MatchMap m = ReadMatches(row.o.out_path);
    if (ref_label.empty()) {
      ref = std::move(m);
      ref_label = row.label;
      row.same = row.label.rfind("ours:", 0) == 0 ? "(reference)" : "(reference: no result of ours)";
      return;
    }
    row.same = Compare(ref, m, on);
    if (ref_label.rfind("ours:", 0) != 0) row.same += " (vs " + ref_label + ")";
  };
  for (const auto& e : Engines()) {
    if (!Wanted(opt, e.id)) continue;
    std::fprintf(stderr, "  %s ...\n", e.label);
    Row row{e.label, RunChild(opt, e.id, list, opt.runs, opt.budget, opt.real_timeout, "real"), total, "",
            ""};
    if (std::string(e.id) == "std-regex" && !row.o.ran) {
      // std::regex recurses once per character it repeats over and
      // overflows the stack on long runs; measure it where it survives.
      std::vector<std::string> small;
      double small_bytes = 0;
      for (const auto& f : files)
        if (FileSize(f) <= opt.std_regex_cap) {
          small.push_back(f);
          small_bytes += static_cast<double>(FileSize(f));
        }
      std::string why = row.o.failure;
      std::fprintf(stderr, "  %s on the whole folder: %s; again on files <= %llu KB\n", e.label, why.c_str(),
                   static_cast<unsigned long long>(opt.std_regex_cap / 1024));
      row.o = RunChild(opt, e.id, WriteList(opt, "real-small", small), opt.runs, opt.budget, opt.real_timeout,
                       "real-small");
      row.bytes = small_bytes;
      row.note = "whole folder: " + why + "; figures for the " + std::to_string(small.size()) + " of " +
                 std::to_string(files.size()) + " files <= " + std::to_string(opt.std_regex_cap / 1024) +
                 " KB (" + Fixed(small_bytes / kMB, 1) + " MB)";
      if (row.o.ran && !ref_label.empty()) check(row, small);
    } else if (row.o.ran && !e.limit) {
      check(row, files);
    }
    row.count_shown = !e.limit || std::string(e.id).find("at") != std::string::npos;
    (e.limit ? limit_rows : scan_rows).push_back(std::move(row));
  }

  // Whole processes over the folder, output to a file.
  struct Tool {
    std::string label, name;
    std::vector<std::string> argv;
  };
  std::vector<Tool> tools;
  if (Wanted(opt, "ours-process"))
    tools.push_back({"ours: --extract (1 thread)", "ours-process", {opt.self, "--extract", dir}});
  std::string rg = FindTool("rg"), grep = FindTool("grep");
  if (Wanted(opt, "rg"))
    tools.push_back(
        {"rg -o (all cores)", "rg", rg.empty() ? std::vector<std::string>{} : RgCommand(rg, dir)});
  if (Wanted(opt, "grep")) {
    tools.push_back(
        {"grep -oE", "grep", grep.empty() ? std::vector<std::string>{} : GrepCommand(grep, dir, false)});
    tools.push_back({"grep -oE (LC_ALL=C)", "grep-c",
                     grep.empty() ? std::vector<std::string>{} : GrepCommand(grep, dir, true)});
  }
  for (const auto& t : tools) {
    std::fprintf(stderr, "  %s ...\n", t.label.c_str());
    Row row{t.label, {}, total, "", ""};
    if (t.argv.empty()) {
      row.o.failure = "not installed";
    } else {
      row.o = RunProcess(opt, t.argv, opt.runs, opt.budget, opt.real_timeout, "real", t.name);
      if (row.o.ran) check(row, files);
    }
    process_rows.push_back(std::move(row));
  }

  auto mbs_of = [](const std::vector<Row>& rows, const std::string& label) {
    for (const auto& r : rows)
      if (r.label.rfind(label, 0) == 0 && r.o.ran) return r.bytes / kMB / r.o.Median();
    return 0.0;
  };
  double ours_scan = mbs_of(scan_rows, "ours:");
  double ours_proc = mbs_of(process_rows, "ours:");

  std::printf("\nRealistic folder: %zu files, %.1f MB (%s)\n", files.size(), total / kMB, dir.c_str());
  std::printf(
      "MB/s = input bytes / median time; \"ours/peer\" = our MB/s divided by the row's (above 1: we are "
      "faster);\n");
  std::printf(
      "peak MB = the process's peak resident memory (+ what the engine added on top of the loaded "
      "texts).\n\n");
  std::printf("%s %s %s %s %s %s %s %s\n", Pad("scan only, in-process", 34).c_str(),
              Pad("MB/s", 9, true).c_str(), Pad("median s", 9, true).c_str(), Pad("runs", 4, true).c_str(),
              Pad("ours/peer", 8, true).c_str(), Pad("peak MB", 14, true).c_str(),
              Pad("matches", 9, true).c_str(), "same as ours");
  for (const auto& r : scan_rows) PrintRealRow(r, r.label.rfind("ours:", 0) == 0 ? 0 : ours_scan);
  std::printf("\n%s\n", Pad("whole process over the folder", 34).c_str());
  for (const auto& r : process_rows) PrintRealRow(r, r.label.rfind("ours:", 0) == 0 ? 0 : ours_proc);
  std::printf("\n%s  (ours/peer: our scan-only MB/s against the limit's; matches: the '@' found)\n",
              Pad("physical limits", 34).c_str());
  for (const auto& r : limit_rows) PrintRealRow(r, ours_scan);
}

// ---------------------------------------------------------------------------
// The adversarial files: each at 1x, 2x and 4x.

struct AdvEngine {
  std::string id, label;
  bool process;
};

void RunAdversarial(const Options& opt) {
  std::string dir = opt.corpus + "/adversarial";
  std::vector<std::string> files = ListFiles(dir);
  // NAME-1x.ext, NAME-2x.ext, NAME-4x.ext
  std::map<std::string, std::map<int, std::string>> kinds;
  std::vector<std::string> order;
  for (const auto& f : files) {
    std::string stem = fs::path(f).stem().string();
    size_t dash = stem.rfind('-');
    if (dash == std::string::npos || stem.size() < dash + 3 || stem.back() != 'x') continue;
    int factor = std::atoi(stem.c_str() + dash + 1);
    std::string name = stem.substr(0, dash);
    if (!kinds.count(name)) order.push_back(name);
    kinds[name][factor] = f;
  }
  std::string rg = FindTool("rg"), grep = FindTool("grep");
  std::vector<AdvEngine> engines;
  for (const auto& e : Engines())
    if (!e.limit && Wanted(opt, e.id)) engines.push_back({e.id, e.label, false});
  if (!rg.empty() && Wanted(opt, "rg")) engines.push_back({"rg", "rg -o (process)", true});
  if (!grep.empty() && Wanted(opt, "grep")) {
    engines.push_back({"grep", "grep -oE (process)", true});
    engines.push_back({"grep-c", "grep -oE, LC_ALL=C (process)", true});
  }

  std::printf("\nAdversarial files (%s): milliseconds per pass (median) at 1x, 2x, 4x;\n", dir.c_str());
  std::printf("growth = time factor per doubling, (t4x/t1x)^(1/2) (1.0 to 2.0 is linear, 4.0 quadratic);\n");
  std::printf("+MB/in = memory the engine added at the largest size it finished, per MB of input;\n");
  std::printf("a pass over %.0f s is stopped and larger sizes are skipped.\n", opt.timeout);
  for (const auto& name : order) {
    const auto& sizes = kinds[name];
    std::string head = name + " (";
    for (const auto& [factor, f] : sizes)
      head += (factor == sizes.begin()->first ? "" : " / ") + Fixed(FileSize(f) / kMB, 2);
    head += " MB)";
    std::printf("\n%s %s %s %s %s %s %s %s\n", Pad(head, 40).c_str(), Pad("1x ms", 9, true).c_str(),
                Pad("2x ms", 9, true).c_str(), Pad("4x ms", 9, true).c_str(), Pad("growth", 7, true).c_str(),
                Pad("+MB/in", 7, true).c_str(), Pad("matches", 9, true).c_str(), "same as ours");
    // Per size: ours, or where ours did not finish the first engine that did.
    std::map<int, MatchMap> reference;
    std::map<int, std::string> reference_label;
    for (const auto& e : engines) {
      std::fprintf(stderr, "  %s: %s ...\n", name.c_str(), e.label.c_str());
      std::map<int, double> t;
      std::string failure, same;
      double mem_per_mb = -1;
      uint64_t count = 0;
      bool is_reference = false;
      std::string compared_with;  // a reference other than ours
      for (const auto& [factor, f] : sizes) {
        Outcome o;
        std::string tag = "adv-" + name + "-" + std::to_string(factor);
        if (e.process) {
          auto argv = e.id == "rg" ? RgCommand(rg, f) : GrepCommand(grep, f, e.id == "grep-c");
          o = RunProcess(opt, argv, 5, std::min(2.0, opt.timeout), opt.timeout, tag, e.id);
        } else {
          o = RunChild(opt, e.id, WriteList(opt, tag, {f}), 9, std::min(2.0, opt.timeout), opt.timeout, tag);
        }
        std::string at = factor == sizes.begin()->first ? "" : std::to_string(factor) + "x: ";
        if (!o.ran) {
          failure = at + o.failure;
          break;
        }
        if (!o.failure.empty()) failure = at + o.failure;  // finished, but too slow to go on
        t[factor] = o.Median();
        count = o.count;
        if (!e.process && o.load_hwm_kb > 0)
          mem_per_mb = std::max(0L, o.hwm_kb - o.load_hwm_kb) / 1024.0 / (FileSize(f) / kMB);
        MatchMap m = ReadMatches(o.out_path);
        if (!reference.count(factor)) {
          reference[factor] = std::move(m);
          reference_label[factor] = e.label;
          is_reference = true;
        } else {
          std::string c = Compare(reference[factor], m, {f});
          if (c != "yes" && same.empty()) same = std::to_string(factor) + "x: " + c;
          if (e.id != "ours" && reference_label[factor].rfind("ours:", 0) != 0)
            compared_with = reference_label[factor];
        }
        if (!failure.empty()) break;
      }
      std::string cols[3];
      int k = 0;
      for (int factor : {1, 2, 4}) {
        auto it = t.find(factor);
        cols[k++] = it != t.end() ? Millis(it->second) : "";
      }
      std::string growth;
      double largest = t.empty() ? 0 : t.rbegin()->second;
      if (largest > 0 && largest < 0.0005)
        growth = "fast";  // under half a millisecond the noise outweighs the growth
      else if (t.count(1) && t.count(4) && t[1] > 0)
        growth = Fixed(std::sqrt(t[4] / t[1]), 2);
      else if (t.count(1) && t.count(2) && t[1] > 0)
        growth = Fixed(t[2] / t[1], 2);
      if (same.empty() && !t.empty()) {
        if (e.id == "ours")
          same = "(reference)";
        else if (is_reference)
          same = "(reference where ours has no result)";
        else if (!compared_with.empty())
          same = "yes (vs " + compared_with + " where ours has no result)";
        else
          same = "yes";
      }
      std::printf("%s %s %s %s %s %s %s %s\n", Pad("  " + e.label, 40).c_str(), Pad(cols[0], 9, true).c_str(),
                  Pad(cols[1], 9, true).c_str(), Pad(cols[2], 9, true).c_str(), Pad(growth, 7, true).c_str(),
                  Pad(mem_per_mb >= 0 ? Fixed(mem_per_mb, 1) : "", 7, true).c_str(),
                  Pad(t.empty() ? "" : std::to_string(count), 9, true).c_str(), same.c_str());
      if (!failure.empty()) std::printf("%s   -> %s\n", std::string(40, ' ').c_str(), failure.c_str());
    }
  }
}

void Usage() {
  std::fprintf(stderr,
               "usage: email_compare [options] CORPUS\n"
               "       email_compare --extract PATH...\n"
               "options:\n"
               "  --runs N            timed passes per engine (median is reported), default 5\n"
               "  --budget S          stop repeating passes after S seconds (at least 3 passes), default 30\n"
               "  --timeout S         limit for one pass over an adversarial file, default 10\n"
               "  --real-timeout S    limit for one pass over the realistic folder, default 600\n"
               "  --std-regex-cap KB  std::regex fallback: only files up to this size, default 256\n"
               "  --real-only | --adversarial-only\n"
               "  --engines a,b,...   only these (ours pcre2-jit pcre2-jit-16 pcre2 re2 std-regex\n"
               "                      read read-decode scan-at-16 memchr-at ours-process rg grep)\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--extract") return ExtractMain({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "--child") {
    // --child ENGINE --list FILE --runs N --budget S --out FILE
    std::string engine = args.size() > 1 ? args[1] : "", list, out;
    int runs = 1;
    double budget = 0;
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
      if (args[i] == "--list") list = args[i + 1];
      if (args[i] == "--runs") runs = std::atoi(args[i + 1].c_str());
      if (args[i] == "--budget") budget = std::atof(args[i + 1].c_str());
      if (args[i] == "--out") out = args[i + 1];
    }
    return ChildMain(engine, list, std::max(1, runs), budget, out);
  }

  Options opt;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        Usage();
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--runs") {
      opt.runs = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--budget") {
      opt.budget = std::atof(next().c_str());
    } else if (a == "--timeout") {
      opt.timeout = std::atof(next().c_str());
    } else if (a == "--real-timeout") {
      opt.real_timeout = std::atof(next().c_str());
    } else if (a == "--std-regex-cap") {
      opt.std_regex_cap = static_cast<uint64_t>(std::atoll(next().c_str())) * 1024;
    } else if (a == "--real-only") {
      opt.adversarial = false;
    } else if (a == "--adversarial-only") {
      opt.real = false;
    } else if (a == "--engines") {
      std::istringstream in(next());
      std::string id;
      while (std::getline(in, id, ',')) opt.only.push_back(id);
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      Usage();
      return 2;
    } else {
      opt.corpus = a;
    }
  }
  if (opt.corpus.empty()) {
    Usage();
    return 2;
  }
  while (opt.corpus.size() > 1 && opt.corpus.back() == '/') opt.corpus.pop_back();
  opt.self = fs::read_symlink("/proc/self/exe").string();
  char tmpl[] = "/tmp/email-compare.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  opt.tmp = tmpl;
  ::signal(SIGPIPE, SIG_IGN);

  std::printf("Address extraction compared (pattern for the peers: %s)\n", kPeerPattern);
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  std::printf("Locale %s: files without byte-order mark are decoded as %s (its character set); line breaks\n",
              ctype ? ctype : "?", LocaleCharset().c_str());
  std::printf(
      "become CR LF and each text ends at its first NUL, as the tool loads a file. Scan-only figures\n");
  std::printf(
      "exclude reading and decoding. Ours: a fresh TRegExpr per file (compiled per file, as the tool\n");
  std::printf(
      "does); the peers compile once. PCRE2/RE2/std::regex scan the same text in UTF-8, PCRE2 (UTF-16)\n");
  std::printf("the very UTF-16 buffers ours scans. Every engine runs in a child process of its own, whose\n");
  std::printf("allocator keeps freed memory; the median is of at least 3 passes, the first touching new memory.\n");
  std::printf(
      "Machine: %u cores, load average %s at the start (other work on the machine skews the figures).\n",
      std::thread::hardware_concurrency(), LoadAverage().c_str());
  if (opt.real) RunReal(opt);
  if (opt.adversarial) RunAdversarial(opt);
  std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
  std::error_code ec;
  fs::remove_all(opt.tmp, ec);
  return 0;
}
