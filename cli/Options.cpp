// Parsing the command line: each argument is first split into single
// options (bundled short options apart), then matched by name; values are
// checked here, so that a run starts only with options that make sense.
#include "Options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace emailextract {
namespace {

// Arguments pass through two steps: ExpandArguments rewrites argv into a flat list, then
// ParseOptions walks that list once from left to right and fills one Options. A repeated
// single-valued option overrides the earlier one, while paths, globs and files_from pile up in the
// order given. A value is checked where it is read, but the check that needs the paths waits until
// the loop is over. Bad input leaves through UsageError, so a caller gets a result only when
// parsing succeeded; help and version also end the process, with a status that depends on
// FlushOutput.
const char kUsage[] =
    R"(Usage: emailextract [OPTIONS] [PATH...]
Finds every e-mail address in the given files and folders (standard input
when PATH is "-" or missing), the way the desktop tool does: each file is
decoded by its byte-order mark, else in the locale's character set (the
C/POSIX locale counts as UTF-8), and scanned up to its first NUL. Files whose
text ends at a NUL before their end, or that are not valid in their
character set, are counted on standard error at the end (--verbose names
them).

Selecting files:
  -r, --recursive        walk all subfolders of each folder (the default)
      --no-recursive     walk only the top level of each folder
      --hidden           also walk hidden files and folders (names that begin
                         with a dot)
  -L, --follow           follow symbolic links inside folders
  -t, --type LIST        take only files with these name extensions,
                         comma-separated, upper and lower case alike
                         (default: every file that does not look binary: a
                         NUL in its first 64 KiB and no byte-order mark)
  -g, --glob PATTERN     take files whose base names match PATTERN, upper and
                         lower case alike (repeatable; with --type, files
                         that fit either); "!PATTERN" leaves out the names
                         that match it
      --files-from FILE  read the paths from FILE ("-": standard input), one
                         a line, in the order given
  -0, --null             the paths in --files-from (and of --files) end with
                         NUL, not a line break
      --files            print the files that would be scanned, in order, and
                         exit (to split a run into shards)
  Files named on the command line are always scanned, whatever their name
  and content; standard output is never read when it is a file among the
  inputs (found in a folder it is left out silently, named it is an error).

Output:
  -H, --with-filename    put the file's name before each address ("FILE:ADDR")
  -c, --count            one line per file: "FILE:N", the number of addresses
                         (with --unique: of those not found before); csv
                         "file,count", jsonl {"file":...,"count":N}
  -u, --unique           each address once, where it first occurs
  -s, --sort             addresses in byte order (ties in order of occurrence)
  -f, --format FORMAT    text (default), csv or jsonl; csv and jsonl give the
                         file, the byte offset of the address in the file and
                         the address
      --crlf             end lines with CR LF, like the desktop tool's result
  Files come in the walk's order (each folder's entries sorted by their bytes,
  depth first), addresses in order of occurrence, whatever the threads.

Running:
  -j, --threads N        worker threads (default: the number of cores; more
                         than four per core, at least 8, are cut down to that)
      --progress         show progress on standard error when it is a terminal
  -v, --verbose          name each file that was passed over or not scanned
                         to its end, not only their numbers
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Exit status: 0 when addresses were found, 1 when none, 2 after an error
(a file that could not be read is named on standard error and the run goes
on; a write error on standard output ends the run at once), 130 when stopped
with Ctrl-C (what was printed stays valid).

Examples:
  emailextract ~/mail                          every address under ~/mail
  emailextract -u -s --type txt,eml notes/     .txt and .eml, sorted, each once
  emailextract -f csv -j 4 site/ > found.csv   file, offset, address
  find . -name '*.log' -print0 | emailextract -0 --files-from -
)";

// Being noreturn, it lets the branches and lambdas in ParseOptions go on without a return value or
// an else after a failed check.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
  std::exit(2);
}

// Turns a comma-separated list into lower-case extensions without their leading dot: ".TXT,,eml"
// gives "txt" and "eml". The result is empty when nothing but commas and single dots was given,
// which ParseOptions rejects.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // The dot goes before the test for emptiness, so a lone "." is dropped too. Only one dot is
    // removed: "..a" becomes ".a".
    if (!item.empty() && item[0] == '.') item.erase(0, 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// Bundled short options become one argument each: "-Hu" is "-H" "-u",
// "-Hj4" is "-H" "-j4".
std::vector<std::string> ExpandArguments(int argc, char** argv) {
  // These letters must match the short options for which ParseOptions calls take_value. Were a new
  // one left out, its "-x5" would be cut into "-x" and "-5".
  static const std::string kWithValue = "jtgf";
  std::vector<std::string> args;
  bool only_paths = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") only_paths = true;
    // Arguments from "--" on stay whole, so a path such as "-Hu" is not split. "--" itself is
    // passed along, since ParseOptions has to see it as well. Long options, "-" and plain words
    // are also left as they are.
    if (only_paths || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      args.push_back(arg);
      continue;
    }
    size_t k = 1;
    // Flags are split off until a letter that takes a value; the rest of the argument is then its
    // value, even if it looks like flags. "-uHtj4" gives "-u", "-H" and "-tj4", the last with the
    // value "j4". For "-j4" the loop does nothing and the argument comes out unchanged.
    for (; k < arg.size() && kWithValue.find(arg[k]) == std::string::npos; ++k) args.push_back({'-', arg[k]});
    if (k < arg.size()) args.push_back("-" + arg.substr(k));
  }
  return args;
}

}  // namespace

bool FlushOutput() {
  // ferror is asked as well because a write that failed earlier leaves the stream's error flag set
  // even when this last fflush has nothing left to write and succeeds.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
  return false;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const std::vector<std::string> args = ExpandArguments(argc, argv);
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Paths and options may be mixed in any order. A lone "-" and an empty argument count as
    // paths, not options.
    if (only_paths || arg == "-" || arg.empty() || arg[0] != '-') {
      o.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_paths = true;
      continue;
    }
    // The value of an option: "--name=VALUE", "--name VALUE", "-xVALUE", "-x VALUE".
    std::string name = arg;
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0) {
      // The first "=" divides name and value, so "--glob=a=b" has the value "a=b".
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    // An attached value wins even when empty: "--glob=" gives "" and does not swallow the next
    // argument. Otherwise the next argument is taken whatever it looks like, and advancing i keeps
    // the loop from parsing it again as an option or path. Call it once per option.
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) UsageError("option '" + name + "' needs a value");
      return args[++i];
    };
    auto no_value = [&] {
      // Only the long form, such as "--sort=1", can get here with a value: ExpandArguments has
      // already cut "-s1" into "-s" and "-1", and the latter fails as an unknown option.
      if (has_value && name.rfind("--", 0) == 0) UsageError("option '" + name + "' takes no value");
    };
    if (name == "--no-recursive") {
      no_value();
      o.recursive = false;
    } else if (name == "-r" || name == "--recursive") {
      no_value();
      o.recursive = true;
    } else if (name == "--hidden") {
      no_value();
      o.hidden = true;
    } else if (name == "-L" || name == "--follow") {
      no_value();
      o.follow = true;
    } else if (name == "-t" || name == "--type") {
      // A second --type replaces the first list, unlike --glob, which adds to its list.
      o.types = SplitList(take_value());
      o.types_given = true;
      if (o.types.empty()) UsageError("option '" + name + "' needs at least one extension");
    } else if (name == "-g" || name == "--glob") {
      o.globs.push_back(take_value());
    } else if (name == "--files-from") {
      o.files_from.push_back(take_value());
    } else if (name == "-0" || name == "--null") {
      no_value();
      o.null_separated = true;
    } else if (name == "-H" || name == "--with-filename") {
      no_value();
      o.with_filename = true;
    } else if (name == "-c" || name == "--count") {
      no_value();
      o.count = true;
    } else if (name == "-u" || name == "--unique") {
      no_value();
      o.unique = true;
    } else if (name == "-s" || name == "--sort") {
      no_value();
      o.sort = true;
    } else if (name == "-f" || name == "--format") {
      const std::string f = take_value();
      if (f == "text") {
        o.format = Format::kText;
      } else if (f == "csv") {
        o.format = Format::kCsv;
      } else if (f == "jsonl") {
        o.format = Format::kJsonl;
      } else {
        UsageError("unknown format '" + f + "' (text, csv or jsonl)");
      }
    } else if (name == "--crlf") {
      no_value();
      o.crlf = true;
    } else if (name == "-j" || name == "--threads") {
      const std::string v = take_value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // The test of *end refuses trailing text such as "4x". A number too large for long is
      // clamped by strtol and so fails the upper bound. Zero is refused, which leaves the field's
      // default of 0 to mean that no number was given.
      if (v.empty() || *end != '\0' || n < 1 || n > 1024)
        UsageError("option '" + name + "' needs a number from 1 to 1024");
      o.threads = static_cast<unsigned>(n);
    } else if (name == "--range") {
      const std::string v = take_value();
      char* end = nullptr;
      const unsigned long long b = std::strtoull(v.c_str(), &end, 10);
      // START:END, byte offsets; START: is to the file's end.
      char* end2 = nullptr;
      // With nothing after the colon the end stays at the largest value, so "100:" passes the e <
      // b test, and end2 stays null, which skips the checks on the second number.
      unsigned long long e = ~0ULL;
      if (*end == ':' && end[1] != '\0') e = std::strtoull(end + 1, &end2, 10);
      // "10:20" gives 10 and 20, "5:5" is accepted as an empty range and "20:10" is refused. The
      // isdigit tests are there because strtoull also takes leading blanks and signs, and would
      // turn "-1" into a huge offset. The test for an empty value comes first.
      if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])) || *end != ':' ||
          (end2 != nullptr && (*end2 != '\0' || !std::isdigit(static_cast<unsigned char>(end[1])))) || e < b)
        UsageError("option '" + name + "' needs START:END or START:, byte offsets");
      o.has_range = true;
      o.range_begin = b;
      o.range_end = e;
    } else if (name == "--frame") {
      no_value();
      o.frame = true;
    } else if (name == "--merge") {
      no_value();
      o.merge = true;
    } else if (name == "--files") {
      no_value();
      o.list_files = true;
    } else if (name == "-v" || name == "--verbose") {
      no_value();
      o.verbose = true;
    } else if (name == "--progress") {
      no_value();
      o.progress = true;
    } else if (name == "-h" || name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(FlushOutput() ? 0 : 2);
    } else if (name == "-V" || name == "--version") {
      std::printf("%s %s\n", kProgram, EMAILEXTRACT_VERSION);
      std::exit(FlushOutput() ? 0 : 2);
    } else {
      UsageError("unknown option '" + name + "'");
    }
  }
  // This waits for the end of the loop because the path may follow --range. The size test must
  // come first: it protects paths[0] when no path was given.
  if (o.has_range && (o.paths.size() != 1 || !o.files_from.empty() || o.paths[0] == "-"))
    UsageError("--range takes one file");
  return o;
}

}  // namespace emailextract
