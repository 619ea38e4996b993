// The parts of email_compare (Harness.cpp) that its files share: the
// options, formatting and file helpers (Common.cpp), running children and
// whole processes (Process.cpp), the child mode (ChildMode.cpp), the
// --extract mode (ExtractMode.cpp), comparing match lists (MatchCompare.cpp)
// and running and printing the two tables (Report.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Timing.h"

namespace emailbench {

using benchtiming::Clock;
using benchtiming::Seconds;

constexpr double kMB = 1e6;

// A child makes at least this many timed passes (the first also meets
// memory never touched before; after three the median is a pass like every
// later one).
constexpr int kMinPasses = 3;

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

// --- Common.cpp: formatting, files.

std::string Fixed(double v, int prec);
// Three significant digits.
std::string Sig3(double v);
// Milliseconds with three significant digits or more.
std::string Millis(double seconds);
// Pads to `w` characters (UTF-8 characters, not bytes), on the left when
// `right`.
std::string Pad(const std::string& s, size_t w, bool right = false);
// The one-minute load average.
std::string LoadAverage();
std::vector<std::string> ListFiles(const std::string& dir);
uint64_t FileSize(const std::string& path);
// Appends "path:match\n" for every match of a result text (matches each
// followed by CR LF).
void AppendLines(const std::string& path, const std::string& result, std::string& out);
bool WriteAll(int fd, const std::string& s);
// Writes the list of `files` for a child; returns its path.
std::string WriteList(const Options& opt, const std::string& tag, const std::vector<std::string>& files);
// Whether the engine or tool `id` is to run (--engines).
bool Wanted(const Options& opt, const std::string& id);

// --- ExtractMode.cpp, ChildMode.cpp: the program's other modes.

// --extract: our extraction as a whole process; prints "file:address" lines.
int ExtractMain(const std::vector<std::string>& args);
// --child: one engine over a list of files, reporting on stdout.
int ChildMain(const std::string& engine_id, const std::string& list_path, int runs, double budget,
              const std::string& out_path);

// --- Process.cpp: children and whole processes (started, reaped and
// measured by bench/timing).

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

  double Median() const;
};

// One in-process engine in a child over the files of `list_path`.
Outcome RunChild(const Options& opt, const std::string& engine, const std::string& list_path, int runs,
                 double budget, double timeout, const std::string& tag);
// A whole process (rg, grep, our --extract) with its output to a file.
Outcome RunProcess(const Options& opt, const std::vector<std::string>& argv, int runs, double budget,
                   double timeout, const std::string& tag, const std::string& name);
std::string FindTool(const char* name);
std::vector<std::string> RgCommand(const std::string& rg, const std::string& target);
std::vector<std::string> GrepCommand(const std::string& grep, const std::string& target, bool c_locale);

// --- MatchCompare.cpp: match lists.

using MatchMap = std::map<std::string, std::vector<std::string>>;

// The "path:match" lines of a file, by path.
MatchMap ReadMatches(const std::string& path);
// "yes", or where the first difference is, comparing on `files` only.
std::string Compare(const MatchMap& ref, const MatchMap& other, const std::vector<std::string>& files);

// --- Report.cpp: the two tables.

// The realistic folder: every engine and tool, MB/s, memory, same matches.
void RunReal(const Options& opt);
// The adversarial files: each at 1x, 2x and 4x.
void RunAdversarial(const Options& opt);

}  // namespace emailbench
