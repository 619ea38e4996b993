// The command line of emailextract: the options of a run, the help text and
// the parser that turns the arguments into Options. Short options may be
// bundled ("-Hu", "-Hj4"), a value follows as "--name=VALUE", "--name VALUE",
// "-xVALUE" or "-x VALUE", and "--" ends the options. A usage error is named
// on standard error and ends the process with status 2; --help and
// --version print to standard output and end it with 0 (2 when standard
// output cannot be written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emailextract {

inline constexpr const char* kProgram = "emailextract";

enum class Format { kText, kCsv, kJsonl };

struct Options {
  bool recursive = true;
  bool hidden = false;
  bool follow = false;
  std::vector<std::string> types;  // --type; none: every file that is not binary
  bool types_given = false;
  std::vector<std::string> globs;
  std::vector<std::string> files_from;
  bool null_separated = false;
  bool with_filename = false;
  bool count = false;
  bool unique = false;
  bool sort = false;
  Format format = Format::kText;
  bool crlf = false;
  unsigned threads = 0;
  bool progress = false;
  bool verbose = false;
  bool list_files = false;
  // For the Dask driver (not in --help): --range scans the bytes [begin,
  // end) of the one file given, as a run over the whole file sees them;
  // --frame writes the machine form that --merge turns into the output.
  bool has_range = false;
  uint64_t range_begin = 0;
  uint64_t range_end = 0;
  bool frame = false;
  bool merge = false;
  std::vector<std::string> paths;
};

// The options of `argv`; ends the process on --help, --version and usage
// errors (see above).
Options ParseOptions(int argc, char** argv);

// Flushes standard output; on a write error names it on standard error and
// gives false.
bool FlushOutput();

}  // namespace emailextract
