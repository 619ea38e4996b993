// email_patterns: the engine as a library user runs it, on many kinds of
// pattern, side by side with PCRE2 (JIT and interpreter), RE2 and
// Boost.Regex: every match of each pattern over a haystack of real
// technical text, once over the whole haystack and once line by line (one
// search per line, like grep), each engine's match list checked equal to
// ours (offsets; the text is ASCII, so bytes and 16-bit units agree).
//
// Each engine and pattern runs in a fresh child process: its first pass is
// the cold figure (the engine's memory touched for the first time, as in a
// tool that searches each file once), the median of the passes after it the
// warm one (the allocator keeps freed memory for them). Compiling is not
// timed (nor is the child's first read of the haystack it shares with its
// parent). MB/s = haystack bytes / CPU seconds of the process.
//
//   email_patterns [options] HAYSTACK
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/version.hpp>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExtractEmails.h"
#include "Kinds.h"
#include "Pcre2.h"
#include "Searchers.h"
#include "Timing.h"

using namespace extract;

using namespace patternbench;

namespace {

using benchtiming::CpuSeconds;

struct Options {
  int runs = 5;         // warm passes at most
  double budget = 1.0;  // seconds of warm passes per engine, kind and mode (at least one pass)
  int timeout = 120;    // seconds a child may take
  std::vector<std::string> kinds, engines, modes;
  std::string haystack;
};

bool Selected(const std::vector<std::string>& only, const std::string& id) {
  return only.empty() || std::find(only.begin(), only.end(), id) != only.end();
}

// What one child measured.
struct Result {
  std::string failure;  // why there is no figure: n/a, error, timeout
  double cold = 0;
  std::vector<double> warm;
  uint64_t count = 0, hash = 0;
  bool Ran() const { return cold > 0 || !warm.empty(); }
  double Warm() const {
    if (warm.empty()) return cold;
    std::vector<double> v = warm;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

void Say(int fd, const std::string& line) {
  const std::string s = line + "\n";
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

volatile unsigned touched;

// Reads every page of the haystack once. A forked child shares its
// parent's pages, and its first read of each one faults (about 1.5 ms per
// MB here): a process that loaded the text itself has touched it already,
// so this stays out of the cold pass.
void Touch(const Haystack& h) {
  unsigned sum = 0;
  for (size_t i = 0; i < h.bytes.size(); i += 512) sum += static_cast<unsigned char>(h.bytes[i]);
  for (size_t i = 0; i < h.wide.size(); i += 256) sum += h.wide[i];
  for (const auto& line : h.wideLines)
    for (size_t i = 0; i < line.size(); i += 256) sum += line[i];
  for (const auto& line : h.lines) sum += line.empty() ? 0u : static_cast<unsigned char>(line[0]);
  for (uint64_t start : h.lineStarts) sum += static_cast<unsigned>(start);
  touched = sum;
}

void Pass(Searcher& s, const Haystack& h, bool lines, Sink& sink) {
  if (lines)
    s.Lines(h, sink);
  else
    s.Whole(h, sink);
}

// The child: prepare, one cold pass, warm passes; one fact per line on `fd`.
[[noreturn]] void Child(int fd, const Options& opt, const Haystack& h, const Kind& kind,
                        const std::string& engine, bool lines) {
  // Freed memory stays with the process for the warm passes (large blocks
  // would otherwise be mapped afresh, and touched for the first time, on
  // every pass).
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  ::alarm(static_cast<unsigned>(opt.timeout));
  try {
    auto searcher = MakeSearcher(engine);
    const std::string why = searcher->Prepare(kind);
    if (!why.empty()) {
      Say(fd, "skip " + why);
      ::_exit(0);
    }
    Touch(h);
    Sink first;
    double t0 = CpuSeconds();
    Pass(*searcher, h, lines, first);
    const double cold = CpuSeconds() - t0;
    char line[128];
    std::snprintf(line, sizeof line, "cold %.9f %llu %llu", cold,
                  static_cast<unsigned long long>(first.Count()),
                  static_cast<unsigned long long>(first.Hash()));
    Say(fd, line);
    const double start = CpuSeconds();
    for (int r = 0; r < opt.runs; ++r) {
      Sink sink;
      t0 = CpuSeconds();
      Pass(*searcher, h, lines, sink);
      char run[64];
      std::snprintf(run, sizeof run, "run %.9f", CpuSeconds() - t0);
      Say(fd, run);
      if (CpuSeconds() - start > opt.budget) break;
    }
  } catch (const std::exception& e) {
    Say(fd, std::string("error ") + e.what());
    ::_exit(3);
  }
  ::_exit(0);
}

Result Run(const Options& opt, const Haystack& h, const Kind& kind, const std::string& engine, bool lines) {
  Result r;
  int fds[2];
  if (::pipe(fds) != 0) {
    r.failure = "pipe failed";
    return r;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1], opt, h, kind, engine, lines);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string key;
    l >> key;
    if (key == "skip" || key == "error") {
      r.failure = line.substr(key.size() + 1);
      if (key == "error") r.failure = "error: " + r.failure;
    } else if (key == "cold") {
      l >> r.cold >> r.count >> r.hash;
    } else if (key == "run") {
      double t;
      l >> t;
      r.warm.push_back(t);
    }
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (!r.Ran())
      r.failure = sig == SIGALRM ? "timeout > " + std::to_string(opt.timeout) + " s"
                                 : benchtiming::DescribeStatus(status);
  }
  if (!r.failure.empty()) {
    r.cold = 0;
    r.warm.clear();
  }
  return r;
}

// Where two engines' match lists part, searched again in this process.
std::string FirstDifference(const Haystack& h, const Kind& kind, const std::string& a, const std::string& b,
                            bool lines) {
  Sink sa(true), sb(true);
  auto ea = MakeSearcher(a), eb = MakeSearcher(b);
  ea->Prepare(kind);
  eb->Prepare(kind);
  Pass(*ea, h, lines, sa);
  Pass(*eb, h, lines, sb);
  const auto& ma = sa.Matches();
  const auto& mb = sb.Matches();
  size_t k = 0;
  while (k < ma.size() && k < mb.size() && ma[k] == mb[k]) ++k;
  auto show = [&](const std::vector<std::pair<uint64_t, uint64_t>>& m) {
    if (k >= m.size()) return std::string("(none)");
    std::string text = h.bytes.substr(m[k].first, std::min<uint64_t>(m[k].second - m[k].first, 30));
    for (char& c : text)
      if (c == '\n') c = ' ';
    return std::to_string(m[k].first) + " '" + text + "'";
  };
  return "#" + std::to_string(k + 1) + ": " + show(ma) + " vs " + show(mb);
}

std::string Pad(const std::string& s, size_t w, bool right = true) {
  if (s.size() >= w) return s;
  return right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
}

std::string Rate(double mbs) {
  char buf[32];
  std::snprintf(buf, sizeof buf, mbs >= 100 ? "%.0f" : mbs >= 10 ? "%.1f" : "%.2f", mbs);
  return buf;
}

std::string Ratio(double r) {
  char buf[32];
  std::snprintf(buf, sizeof buf, r >= 10 ? "%.1f" : r >= 0.1 ? "%.2f" : "%.3f", r);
  return buf;
}

// The failure in a cell: its first word (the notes under the table say more).
std::string Short(const std::string& failure) {
  if (failure.rfind("n/a", 0) == 0) return "n/a";
  if (failure.rfind("timeout", 0) == 0) return "timeout";
  if (failure.rfind("crashed", 0) == 0) return "crashed";
  return "error";
}

struct Table {
  std::vector<const Kind*> kinds;
  std::map<std::string, std::map<std::string, Result>> results;  // kind id -> engine id -> result
  std::map<std::string, std::string> same;                       // kind id -> "yes" or the difference
};

void Print(const Table& t, const Haystack& h, bool warm, const std::string& title, bool showSame) {
  const double mb = static_cast<double>(h.bytes.size()) / 1e6;
  std::vector<EngineInfo> engines;
  for (const auto& e : Engines())
    for (const auto& [kind, row] : t.results)
      if (row.count(e.id)) {
        engines.push_back(e);
        break;
      }
  std::printf("\n%s\n", title.c_str());
  std::string head = Pad("pattern kind", 42, false);
  for (const auto& e : engines) head += " " + Pad(e.label, 9);
  head += " " + Pad("ours/JIT", 9) + " " + Pad("ours/JIT16", 10) + " " + Pad("ours/RE2", 9) + " " +
          Pad("matches", 9);
  if (showSame) head += "  same as ours";
  std::printf("%s\n", head.c_str());
  std::map<std::string, std::vector<double>> logs;  // engine -> log MB/s
  std::vector<double> logJit, logJit16, logRe2;
  std::vector<std::string> notes;
  auto speed = [&](const Result& r) { return mb / (warm ? r.Warm() : r.cold); };
  for (const Kind* k : t.kinds) {
    const auto& row = t.results.at(k->id);
    std::string line = Pad(k->label, 42, false);
    for (const auto& e : engines) {
      auto it = row.find(e.id);
      std::string cell;
      if (it != row.end()) {
        if (it->second.Ran()) {
          cell = Rate(speed(it->second));
          logs[e.id].push_back(std::log(speed(it->second)));
        } else {
          cell = Short(it->second.failure);
          if (cell != "n/a")
            notes.push_back(std::string(k->label) + ", " + e.label + ": " + it->second.failure);
        }
      }
      line += " " + Pad(cell, 9);
    }
    auto ratio = [&](const char* peer, std::vector<double>& acc) {
      auto o = row.find("ours"), p = row.find(peer);
      if (o == row.end() || p == row.end() || !o->second.Ran() || !p->second.Ran()) return std::string();
      const double r = speed(o->second) / speed(p->second);
      acc.push_back(std::log(r));
      return Ratio(r);
    };
    line += " " + Pad(ratio("pcre2-jit", logJit), 9) + " " + Pad(ratio("pcre2-jit16", logJit16), 10) + " " +
            Pad(ratio("re2", logRe2), 9);
    auto o = row.find("ours");
    line += " " + Pad(o != row.end() && o->second.Ran() ? std::to_string(o->second.count) : "", 9);
    if (showSame) {
      auto s = t.same.find(k->id);
      line += "  " + (s != t.same.end() ? s->second : std::string());
    }
    std::printf("%s\n", line.c_str());
  }
  auto geo = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : std::exp(sum / static_cast<double>(v.size()));
  };
  std::string line = Pad("geometric mean", 42, false);
  for (const auto& e : engines) line += " " + Pad(logs[e.id].empty() ? "" : Rate(geo(logs[e.id])), 9);
  line += " " + Pad(logJit.empty() ? "" : Ratio(geo(logJit)), 9) + " " +
          Pad(logJit16.empty() ? "" : Ratio(geo(logJit16)), 10) + " " +
          Pad(logRe2.empty() ? "" : Ratio(geo(logRe2)), 9);
  std::printf("%s\n", line.c_str());
  std::printf(
      "(ratios over %zu kinds against PCRE2-JIT, %zu against PCRE2-JIT on 16 bits, %zu against RE2)\n",
      logJit.size(), logJit16.size(), logRe2.size());
  for (const auto& n : notes) std::printf("  note: %s\n", n.c_str());
}

// The memory's speed beside the tables: a scan for a unit that never occurs
// over the whole 16-bit text (what ours reads) and over the bytes (what the
// peers read), in MB of text per second as in the tables.
void PrintScans(const Options& opt, const Haystack& h) {
  const double mb = static_cast<double>(h.bytes.size()) / 1e6;
  auto figures = [&](const char* id) {
    const Result r = Run(opt, h, Kinds().front(), id, false);
    if (!r.Ran()) return std::string("failed: ") + r.failure;
    return "cold " + Rate(mb / r.cold) + ", warm " + Rate(mb / r.Warm()) + " MB/s";
  };
  std::printf(
      "Scan for a unit that never occurs, MB of text per second: 16-bit (AVX2) over the UTF-16 text %s;\n",
      figures("scan16").c_str());
  std::printf("byte memchr over the 8-bit text %s.\n", figures("memchr").c_str());
}

bool LoadHaystack(const std::string& path, Haystack& h) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  h.bytes = s.str();
  for (unsigned char c : h.bytes) {
    if (c == 0 || c >= 0x80) {
      std::fprintf(stderr, "%s: the haystack must be ASCII without NUL (see make_haystack.py)\n",
                   path.c_str());
      return false;
    }
  }
  h.wide.assign(h.bytes.begin(), h.bytes.end());
  size_t start = 0;
  while (start < h.bytes.size()) {
    size_t end = h.bytes.find('\n', start);
    if (end == std::string::npos) end = h.bytes.size();
    h.lines.emplace_back(h.bytes.data() + start, end - start);
    h.wideLines.emplace_back(h.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                             h.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    h.lineStarts.push_back(start);
    start = end + 1;
  }
  return true;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "?" : first;
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

void Usage() {
  std::fprintf(
      stderr,
      "usage: email_patterns [options] HAYSTACK\n"
      "  --runs N          warm passes at most (median reported), default 5\n"
      "  --budget S        stop the warm passes after S seconds (at least one), default 1\n"
      "  --timeout S       limit for one engine on one kind and mode, default 120\n"
      "  --kinds a,b       only these kinds (%s)\n"
      "  --engines a,b     only these engines (ours ours-exec pcre2-jit pcre2-jit16 pcre2 re2 boost)\n"
      "  --modes a,b       whole, lines (default both)\n",
      [] {
        static std::string ids;
        for (const auto& k : Kinds()) ids += (ids.empty() ? "" : " ") + std::string(k.id);
        return ids.c_str();
      }());
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&] {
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
      opt.timeout = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--kinds") {
      opt.kinds = SplitList(next());
    } else if (a == "--engines") {
      opt.engines = SplitList(next());
    } else if (a == "--modes") {
      opt.modes = SplitList(next());
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      Usage();
      return 2;
    } else {
      opt.haystack = a;
    }
  }
  if (opt.haystack.empty()) {
    Usage();
    return 2;
  }
  // The e-mail kind is the tool's very expression.
  for (const Kind& k : Kinds()) {
    const std::string expr = k.expr;
    if (std::string(k.id) == "email" && std::u16string(expr.begin(), expr.end()) != EmailPattern) {
      std::fprintf(stderr, "the e-mail kind differs from EmailPattern\n");
      return 2;
    }
  }
  Haystack h;
  if (!LoadHaystack(opt.haystack, h)) {
    std::fprintf(stderr, "cannot read %s\n", opt.haystack.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  char pcre2Version[64] = "?";
  pcre2_config_8(PCRE2_CONFIG_VERSION, pcre2Version);
  std::printf(
      "Pattern kinds compared: ours (TRegExpr, ExecView/ExecNext; ours-Exec: Exec, which copies the\n"
      "text first) against PCRE2 %s (JIT and interpreter),\n",
      pcre2Version);
  std::printf(
      "RE2 and Boost.Regex %s; every match of each pattern, every peer's match list checked equal to\n",
      BOOST_LIB_VERSION);
  std::printf("ours. Haystack %s: %.1f MB of ASCII technical text, %zu lines.\n", opt.haystack.c_str(),
              static_cast<double>(h.bytes.size()) / 1e6, h.lines.size());
  std::printf(
      "Each engine, kind and mode in a fresh process: cold = its first pass (the engine's memory new),\n");
  std::printf(
      "warm = median of up to %d passes after it; compiling is not timed. MB/s = haystack bytes / CPU time\n",
      opt.runs);
  std::printf(
      "(user and system: page faults count, other work on the machine does not); ours/peer above 1:\n");
  std::printf("ours is faster. Ours searches the text as UTF-16, the peers as bytes.\n");
  std::printf("Machine: %u cores, load average %s at the start.\n", std::thread::hardware_concurrency(),
              LoadAverage().c_str());

  for (const bool lines : {false, true}) {
    const std::string mode = lines ? "lines" : "whole";
    if (!Selected(opt.modes, mode)) continue;
    Table t;
    for (const Kind& k : Kinds()) {
      if (!Selected(opt.kinds, k.id)) continue;
      t.kinds.push_back(&k);
      auto& row = t.results[k.id];
      for (const auto& e : Engines()) {
        if (!Selected(opt.engines, e.id)) continue;
        std::fprintf(stderr, "  %s, %s: %s ...\n", mode.c_str(), k.id, e.id);
        row[e.id] = Run(opt, h, k, e.id, lines);
      }
      // Every peer's matches against ours.
      std::string same;
      auto ours = row.find("ours");
      if (ours != row.end() && ours->second.Ran()) {
        for (const auto& [id, r] : row) {
          if (id == "ours" || !r.Ran()) continue;
          if (r.count == ours->second.count && r.hash == ours->second.hash) continue;
          same += (same.empty() ? "NO: " : "; ") + id + " " + FirstDifference(h, k, "ours", id, lines);
        }
        if (same.empty()) same = "yes";
      }
      t.same[k.id] = same;
    }
    const std::string what = lines ? "Line by line (one search per line)" : "Whole haystack";
    Print(t, h, true, what + ", warm (median), MB/s:", true);
    Print(t, h, false, what + ", cold (first pass in a fresh process), MB/s:", false);
    if (!lines) PrintScans(opt, h);
  }
  std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
