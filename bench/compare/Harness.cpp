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
//
// The files: Harness.h (what they share), Common.cpp, Process.cpp (children
// and tools), ChildMode.cpp, ExtractMode.cpp, MatchCompare.cpp, Report.cpp
// (the tables).
#include "Harness.h"

#include <signal.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "Engines.h"
#include "TextDecode.h"

namespace fs = std::filesystem;
using namespace emailbench;
using namespace extract;

namespace {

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
  std::printf(
      "allocator keeps freed memory; the median is of at least 3 passes, the first touching new memory.\n");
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
