// emailextract: the window's address extraction for files and folders on
// the command line, for scripts, big trees and many machines.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Output.h"
#include "RegExpr.h"
#include "Scanner.h"
#include "TextDecode.h"

namespace emailextract {
namespace {

using emailbench::IsUtf8Charset;
using emailbench::LocaleCharset;

constexpr const char* kProgram = "emailextract";

const char kUsage[] =
    R"(Usage: emailextract [OPTIONS] [PATH...]
Finds every e-mail address in the given files and folders (standard input
when PATH is "-" or missing), the way the desktop tool does: each file is
decoded by its byte-order mark, else in the locale's character set (the
C/POSIX locale counts as UTF-8), and scanned up to its first NUL.

Selecting files:
  -r, --recursive        walk all subfolders of each folder (the default)
      --no-recursive     walk only the top level of each folder
      --hidden           also walk hidden files and folders (names that begin
                         with a dot)
  -L, --follow           follow symbolic links inside folders
  -t, --type LIST        file name extensions to take, comma-separated,
                         upper and lower case alike (default: txt,html,htm)
  -g, --glob PATTERN     take file names that match PATTERN (repeatable; turns
                         the default types off unless --type is given too)
      --files-from FILE  read the paths from FILE ("-": standard input), one
                         a line
  -0, --null             the paths in --files-from (and of --files) end with
                         NUL, not a line break
      --files            print the files that would be scanned, in order, and
                         exit (to split a run into shards)
  Files named on the command line are always scanned, whatever their name.

Output:
  -H, --with-filename    put the file's name before each address ("FILE:ADDR")
  -c, --count            one line per file: "FILE:N", the number of addresses
                         (with --unique: of those not found before)
  -u, --unique           each address once, where it first occurs
  -s, --sort             addresses in byte order (ties in order of occurrence)
  -f, --format FORMAT    text (default), csv or jsonl; csv and jsonl give the
                         file, the byte offset of the address in the file and
                         the address
      --crlf             end lines with CR LF, like the desktop tool's result
  Files come in the walk's order (each folder's entries sorted by their bytes,
  depth first), addresses in order of occurrence, whatever the threads.

Running:
  -j, --threads N        worker threads (default: the number of cores)
      --progress         show progress on standard error when it is a terminal
  -h, --help             show this help and exit
  -V, --version          show the version and exit

Exit status: 0 when addresses were found, 1 when none, 2 after an error
(a file that could not be read is named on standard error and the run goes
on), 130 when stopped with Ctrl-C (what was printed stays valid).

Examples:
  emailextract ~/mail                          every address under ~/mail
  emailextract -u -s --type txt,eml notes/     sorted, without duplicates
  emailextract -f csv -j 4 site/ > found.csv   file, offset, address
  find . -name '*.log' -print0 | emailextract -0 --files-from -
)";

enum class Format { kText, kCsv, kJsonl };

struct Options {
  bool recursive = true;
  bool hidden = false;
  bool follow = false;
  std::vector<std::string> types = {"txt", "html", "htm"};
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
  bool list_files = false;
  std::vector<std::string> paths;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
  std::exit(2);
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!item.empty() && item[0] == '.') item.erase(0, 1);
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
  static const std::string kWithValue = "jtgf";
  std::vector<std::string> args;
  bool only_paths = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") only_paths = true;
    if (only_paths || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      args.push_back(arg);
      continue;
    }
    size_t k = 1;
    for (; k < arg.size() && kWithValue.find(arg[k]) == std::string::npos; ++k) args.push_back({'-', arg[k]});
    if (k < arg.size()) args.push_back("-" + arg.substr(k));
  }
  return args;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const std::vector<std::string> args = ExpandArguments(argc, argv);
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
    auto take_value = [&]() -> std::string {
      if (has_value) return value;
      if (i + 1 >= args.size()) UsageError("option '" + name + "' needs a value");
      return args[++i];
    };
    auto no_value = [&] {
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
      if (v.empty() || *end != '\0' || n < 1 || n > 1024)
        UsageError("option '" + name + "' needs a number from 1 to 1024");
      o.threads = static_cast<unsigned>(n);
    } else if (name == "--files") {
      no_value();
      o.list_files = true;
    } else if (name == "--progress") {
      no_value();
      o.progress = true;
    } else if (name == "-h" || name == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (name == "-V" || name == "--version") {
      std::printf("%s %s\n", kProgram, EMAILEXTRACT_VERSION);
      std::exit(0);
    } else {
      UsageError("unknown option '" + name + "'");
    }
  }
  return o;
}

// --- The files of a run, in order ---

// One file to scan and what it gave; filled by a worker, emptied in order
// by the writer.
struct Task {
  std::string name;  // as shown: the path given, or folder "/" entry
  bool standard_input = false;
  std::string message;  // an error to report before its addresses ("" none)
  std::string warning;  // a note to report after them, not an error
  bool skip = false;    // nothing to scan (the error was in the walk)
  bool walked = false;  // found in a folder: must still be a regular file when opened
  // Guarded by Pipeline::mutex:
  std::vector<Address> found;
  bool done = false;
  size_t count = 0;
};

std::atomic<bool> gStop{false};

// The walk feeds tasks, the workers scan them in parallel, the writer takes
// each task's addresses in order as they come: the output does not depend on
// the number of threads, and a big file's addresses flow out while it is
// scanned. Held memory stays bounded: the walk stays at most kAhead tasks
// ahead of the writer, and a worker whose file is not the writer's waits
// once it holds kMaxWaiting addresses.
class Pipeline {
 public:
  static constexpr size_t kAhead = 4096;
  static constexpr size_t kMaxWaiting = 1 << 16;

  std::mutex mutex;
  std::condition_variable changed;  // any state change; everyone re-checks
  std::deque<std::unique_ptr<Task>> tasks;
  size_t first = 0;  // number of the task at tasks.front()
  size_t next = 0;   // number of the next task for a worker
  bool walk_done = false;
  bool stopping = false;

  // Walk side.
  void Add(std::unique_ptr<Task> task) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tasks.size() < kAhead || stopping; });
    if (stopping) return;
    tasks.push_back(std::move(task));
    changed.notify_all();
  }
  void WalkDone() {
    std::lock_guard lock(mutex);
    walk_done = true;
    changed.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
};

bool HasWantedName(const Options& o, const std::string& name) {
  bool type_ok = false;
  if (o.types_given || o.globs.empty()) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < name.size()) {
      std::string ext = name.substr(dot + 1);
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      type_ok = std::find(o.types.begin(), o.types.end(), ext) != o.types.end();
    }
  }
  if (type_ok) return true;
  for (const auto& g : o.globs) {
    if (::fnmatch(g.c_str(), name.c_str(), 0) == 0) return true;
  }
  return false;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class Walker {
 public:
  using Sink = std::function<void(std::unique_ptr<Task>)>;
  Walker(const Options& options, Sink add) : o_(options), add_(std::move(add)) {}

  // A path from the command line or --files-from: a folder is walked, any
  // other file is scanned whatever its name (a symbolic link is followed).
  void Operand(const std::string& path) {
    if (Stopped()) return;
    if (path == "-") {
      auto task = std::make_unique<Task>();
      task->name = "-";
      task->standard_input = true;
      add_(std::move(task));
      return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      Error(path, std::strerror(errno));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::pair<dev_t, ino_t>> ancestors{{st.st_dev, st.st_ino}};
      Folder(path, ancestors);
      return;
    }
    auto task = std::make_unique<Task>();
    task->name = path;
    add_(std::move(task));
  }

 private:
  bool Stopped() const { return gStop.load(std::memory_order_relaxed); }

  void Error(const std::string& path, const std::string& reason) {
    auto task = std::make_unique<Task>();
    task->name = path;
    task->message = path + ": " + reason;
    task->skip = true;
    add_(std::move(task));
  }

  void Folder(const std::string& path, std::vector<std::pair<dev_t, ino_t>>& ancestors) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
      Error(path, std::strerror(errno));
      return;
    }
    struct Entry {
      std::string name;
      unsigned char type;
    };
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
      if (n[0] == '.' && !o_.hidden) continue;
      entries.push_back({n, e->d_type});
    }
    const int read_error = errno;
    ::closedir(dir);
    if (read_error != 0) Error(path, std::strerror(read_error));
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
      if (Stopped()) return;
      const std::string full = Join(path, e.name);
      unsigned char type = e.type;
      struct stat st {};
      bool have_stat = false;
      if (type == DT_UNKNOWN) {
        if (::lstat(full.c_str(), &st) != 0) {
          Error(full, std::strerror(errno));
          continue;
        }
        have_stat = true;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
               : S_ISREG(st.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
      }
      if (type == DT_LNK) {
        if (!o_.follow) continue;
        if (::stat(full.c_str(), &st) != 0) {
          Error(full, std::strerror(errno));
          continue;
        }
        have_stat = true;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (!o_.recursive) continue;
        if (!have_stat && ::stat(full.c_str(), &st) != 0) {
          Error(full, std::strerror(errno));
          continue;
        }
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
          Error(full, "symbolic link loop, not followed");
          continue;
        }
        ancestors.push_back(id);
        Folder(full, ancestors);
        ancestors.pop_back();
      } else if (type == DT_REG && HasWantedName(o_, e.name)) {
        auto task = std::make_unique<Task>();
        task->name = full;
        task->walked = true;
        add_(std::move(task));
      }
    }
  }

  const Options& o_;
  Sink add_;
};

// Reads --files-from lists: one path a line (CR LF too), or NUL-separated.
bool ReadPathList(const std::string& list, bool null_separated, std::vector<std::string>& out) {
  FILE* f = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, list.c_str(), std::strerror(errno));
    return false;
  }
  std::string current;
  const int separator = null_separated ? '\0' : '\n';
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == separator) {
      if (!null_separated && !current.empty() && current.back() == '\r') current.pop_back();
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  if (!null_separated && !current.empty() && current.back() == '\r') current.pop_back();
  if (!current.empty()) out.push_back(current);
  const bool ok = !std::ferror(f);
  if (!ok) std::fprintf(stderr, "%s: %s: %s\n", kProgram, list.c_str(), std::strerror(errno));
  if (f != stdin) std::fclose(f);
  return ok;
}

// --- Scanning ---

struct Totals {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> addresses{0};
};

void Worker(Pipeline& p, const ScanOptions& scan_options, Totals& totals) {
  FileScanner scanner(scan_options);
  for (;;) {
    Task* task;
    size_t number;
    {
      std::unique_lock lock(p.mutex);
      p.changed.wait(lock, [&] { return p.stopping || p.next < p.first + p.tasks.size() || p.walk_done; });
      if (p.stopping || p.next >= p.first + p.tasks.size()) return;
      number = p.next++;
      task = p.tasks[number - p.first].get();
    }
    std::string message;
    std::string warning;
    if (!task->skip) {
      // A walked file that became a named pipe since must not block the open.
      const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (task->walked ? O_NONBLOCK : 0);
      int fd = task->standard_input ? 0 : ::open(task->name.c_str(), flags);
      if (fd < 0) {
        message = task->name + ": " + std::strerror(errno);
      } else {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
          message = task->name + ": " + std::strerror(EISDIR);
        } else if (task->walked && !S_ISREG(st.st_mode)) {
          message = task->name + ": not a regular file";
        } else {
          auto sink = [&](std::vector<Address>& found) {
            totals.addresses += found.size();
            std::unique_lock lock(p.mutex);
            if (task->found.empty()) {
              task->found.swap(found);
            } else {
              task->found.insert(task->found.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
            }
            p.changed.notify_all();
            // A file that is not the writer's waits rather than piling up.
            p.changed.wait(lock, [&] {
              return p.stopping || number == p.first || task->found.size() < Pipeline::kMaxWaiting;
            });
            return !p.stopping;
          };
          ScanResult r;
          try {
            r = scanner.Scan(fd, sink, &gStop);
          } catch (const std::exception& e) {
            message = task->name + ": " + e.what();
          }
          totals.bytes += r.bytes;
          if (r.error != 0) message = task->name + ": " + std::strerror(r.error);
          if (r.cut_inside) {
            warning = task->name + ": more than " + std::to_string(scan_options.chunk_size) +
                      " bytes of address characters alone were cut; an address at the cut may differ";
          }
        }
        if (!task->standard_input) ::close(fd);
      }
    }
    totals.files += 1;
    std::lock_guard lock(p.mutex);
    if (!message.empty()) task->message = message;
    task->warning = warning;
    task->done = true;
    p.changed.notify_all();
  }
}

// --- Output ---

class Writer {
 public:
  explicit Writer(const Options& o) : o_(o), eol_(o.crlf ? "\r\n" : "\n") {}

  void Header() {
    if (o_.format == Format::kCsv) {
      out_ += o_.count ? "file,count" : "file,offset,address";
      out_ += eol_;
    }
  }

  // The addresses of `task`, in order; more may follow for the same task.
  void Addresses(const Task& task, std::vector<Address>& found) {
    for (Address& a : found) {
      if (o_.unique && !seen_.insert(a.text).second) continue;
      ++any_;
      if (o_.count) {
        ++count_;
        continue;
      }
      if (o_.sort) {
        held_.push_back({task.name, std::move(a)});
        continue;
      }
      Record(task.name, a);
    }
    MaybeFlush();
  }

  void TaskDone(const Task& task) {
    if (o_.count) {
      if (task.message.empty()) {
        switch (o_.format) {
          case Format::kText:
            if (!task.standard_input || o_.with_filename) {
              out_ += task.name;
              out_ += ':';
            }
            out_ += std::to_string(count_);
            break;
          case Format::kCsv:
            AppendCsvField(out_, task.name);
            out_ += ',';
            out_ += std::to_string(count_);
            break;
          case Format::kJsonl:
            out_ += "{\"file\":";
            AppendJsonString(out_, task.name);
            out_ += ",\"count\":";
            out_ += std::to_string(count_);
            out_ += '}';
            break;
        }
        out_ += eol_;
      }
      count_ = 0;
    }
    MaybeFlush();
  }

  void Finish() {
    if (o_.sort) {
      std::stable_sort(held_.begin(), held_.end(),
                       [](const Held& a, const Held& b) { return a.address.text < b.address.text; });
      for (const Held& h : held_) {
        Record(h.file, h.address);
        MaybeFlush();
      }
      held_.clear();
    }
    Flush();
  }

  void Flush() {
    if (!out_.empty()) {
      std::fwrite(out_.data(), 1, out_.size(), stdout);
      out_.clear();
    }
    std::fflush(stdout);
  }

  bool Found() const { return any_ > 0; }

 private:
  struct Held {
    std::string file;
    Address address;
  };

  void Record(const std::string& file, const Address& a) {
    switch (o_.format) {
      case Format::kText:
        if (o_.with_filename) {
          out_ += file;
          out_ += ':';
        }
        out_ += a.text;
        break;
      case Format::kCsv:
        AppendCsvField(out_, file);
        out_ += ',';
        out_ += std::to_string(a.offset);
        out_ += ',';
        out_ += a.text;  // address characters need no quotes
        break;
      case Format::kJsonl:
        out_ += "{\"file\":";
        AppendJsonString(out_, file);
        out_ += ",\"offset\":";
        out_ += std::to_string(a.offset);
        out_ += ",\"address\":\"";
        out_ += a.text;  // address characters need no escapes
        out_ += "\"}";
        break;
    }
    out_ += eol_;
  }

  void MaybeFlush() {
    if (out_.size() >= (1 << 16)) {
      std::fwrite(out_.data(), 1, out_.size(), stdout);
      out_.clear();
    }
  }

  const Options& o_;
  const char* eol_;
  std::string out_;
  std::unordered_set<std::string> seen_;
  std::vector<Held> held_;
  size_t any_ = 0;
  size_t count_ = 0;
};

// --- Progress and Ctrl-C ---

void DrawProgress(const Totals& t, std::chrono::steady_clock::time_point since, bool last) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  const double mb = static_cast<double>(t.bytes.load()) / 1e6;
  std::fprintf(stderr, "\r\033[K%llu files, %.1f MB, %.1f MB/s, %llu addresses%s",
               static_cast<unsigned long long>(t.files.load()), mb, seconds > 0 ? mb / seconds : 0.0,
               static_cast<unsigned long long>(t.addresses.load()), last ? "\n" : "");
}

// The paths of the files a run would scan, in its order.
int ListFiles(const Options& o) {
  bool error = false;
  bool any = false;
  std::vector<std::string> paths = o.paths;
  for (const auto& list : o.files_from) {
    if (!ReadPathList(list, o.null_separated, paths)) error = true;
  }
  if (paths.empty() && o.files_from.empty()) paths.push_back("-");
  Walker walker(o, [&](std::unique_ptr<Task> task) {
    if (!task->message.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s\n", kProgram, task->message.c_str());
      error = true;
      return;
    }
    std::fwrite(task->name.data(), 1, task->name.size(), stdout);
    std::fputc(o.null_separated ? '\0' : '\n', stdout);
    any = true;
  });
  for (const auto& path : paths) walker.Operand(path);
  std::fflush(stdout);
  if (std::ferror(stdout) || error) return 2;
  return any ? 0 : 1;
}

int Run(const Options& o) {
  if (o.list_files) return ListFiles(o);
  // Files without a byte-order mark are read in the locale's character set.
  std::setlocale(LC_ALL, "");
  ScanOptions scan_options;
  scan_options.charset = LocaleCharset();
  scan_options.locale_utf8 = IsUtf8Charset(scan_options.charset);

  // Ctrl-C and SIGTERM are taken by one thread of their own, so that no read
  // is cut short and every thread sees the stop at a safe point.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Pipeline pipeline;
  Totals totals;
  std::thread signals([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    gStop = true;
    pipeline.Stop();
  });
  signals.detach();

  unsigned threads = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back(Worker, std::ref(pipeline), std::cref(scan_options), std::ref(totals));
  }

  bool list_error = false;
  std::thread walk([&] {
    Walker walker(o, [&](std::unique_ptr<Task> task) { pipeline.Add(std::move(task)); });
    std::vector<std::string> paths = o.paths;
    for (const auto& list : o.files_from) {
      if (!ReadPathList(list, o.null_separated, paths)) list_error = true;
    }
    if (paths.empty() && o.files_from.empty()) paths.push_back("-");
    for (const auto& path : paths) walker.Operand(path);
    pipeline.WalkDone();
  });

  const bool progress = o.progress && ::isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto last_drawn = started;

  Writer writer(o);
  writer.Header();
  bool error = false;
  bool stopped = false;
  for (;;) {
    std::vector<Address> found;
    Task* task = nullptr;
    bool task_done = false;
    {
      std::unique_lock lock(pipeline.mutex);
      auto ready = [&] {
        return pipeline.stopping ||
               (!pipeline.tasks.empty() &&
                (!pipeline.tasks.front()->found.empty() || pipeline.tasks.front()->done)) ||
               (pipeline.walk_done && pipeline.tasks.empty());
      };
      if (!ready()) {
        // Nothing to print for now: what is printed goes out, and the
        // progress line is redrawn while waiting.
        lock.unlock();
        writer.Flush();
        lock.lock();
        while (!ready()) {
          pipeline.changed.wait_for(lock, std::chrono::milliseconds(200));
          if (progress) DrawProgress(totals, started, false);
        }
      }
      if (pipeline.stopping) {
        stopped = true;
        break;
      }
      if (pipeline.tasks.empty()) break;
      task = pipeline.tasks.front().get();
      found.swap(task->found);
      task_done = task->done;
      pipeline.changed.notify_all();  // a worker may wait for room
    }
    if (!task->message.empty() && task_done) {
      writer.Flush();
      std::fprintf(stderr, "%s: %s\n", kProgram, task->message.c_str());
      error = true;
    }
    writer.Addresses(*task, found);
    if (task_done && !task->warning.empty()) {
      writer.Flush();
      std::fprintf(stderr, "%s: %s\n", kProgram, task->warning.c_str());
    }
    if (task_done) {
      if (!task->skip) writer.TaskDone(*task);
      std::unique_lock lock(pipeline.mutex);
      pipeline.tasks.pop_front();
      ++pipeline.first;
      pipeline.changed.notify_all();
    }
    if (progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_drawn > std::chrono::milliseconds(200)) {
        DrawProgress(totals, started, false);
        last_drawn = now;
      }
    }
  }
  if (stopped) {
    // Whole records only: what is printed stays valid. Workers may still
    // sit in a read; the process ends without waiting for them.
    if (o.sort) writer.Finish();
    writer.Flush();
    if (progress) DrawProgress(totals, started, true);
    std::fprintf(stderr, "%s: interrupted\n", kProgram);
    std::_Exit(130);
  }
  walk.join();
  for (auto& w : workers) w.join();
  writer.Finish();
  if (progress) DrawProgress(totals, started, true);
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
    return 2;
  }
  if (error || list_error) return 2;
  return writer.Found() ? 0 : 1;
}

}  // namespace
}  // namespace emailextract

int main(int argc, char** argv) {
  const emailextract::Options options = emailextract::ParseOptions(argc, argv);
  return emailextract::Run(options);
}
