// The walk reads each folder whole, sorts its entries and goes down into
// subfolders as it meets them, so the order is the same on every run and
// every file system. Symbolic links are taken only with --follow; a folder
// that is one of its own ancestors (by device and inode) is not entered
// again. Files are handed on one at a time as they are found.
#include "Walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ReadText.h"
#include "TextDecode.h"
#include "Writer.h"

namespace emailextract {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The scan's binary rule without the scan. A file that cannot be read is
// listed (the run names the error).
bool LooksBinary(const std::string& path) {
  std::string start;
  return extract::ReadFileStart(path.c_str(), extract::kSniffSize, start) && extract::LooksBinary(start);
}

}  // namespace

bool SelectsByName(const Options& o) {
  if (o.types_given) return true;
  return std::any_of(o.globs.begin(), o.globs.end(),
                     [](const std::string& g) { return g.empty() || g[0] != '!'; });
}

bool HasWantedName(const Options& o, const std::string& name) {
  bool positive_globs = false;
  bool taken = false;
  for (const auto& g : o.globs) {
    const bool negative = !g.empty() && g[0] == '!';
    if (negative) {
      if (::fnmatch(g.c_str() + 1, name.c_str(), FNM_CASEFOLD) == 0) return false;
      continue;
    }
    positive_globs = true;
    if (!taken && ::fnmatch(g.c_str(), name.c_str(), FNM_CASEFOLD) == 0) taken = true;
  }
  if (taken) return true;
  if (!o.types_given) return !positive_globs;  // no selection by name: every file
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(o.types.begin(), o.types.end(), ext) != o.types.end();
}

void Walker::Operand(const std::string& path) {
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

void Walker::PassOver(const std::string& path, const char* why, std::atomic<uint64_t> WalkCounts::*which) {
  if (counts_ != nullptr) ++(counts_->*which);
  if (!o_.verbose) return;
  // A task of its own, so that the name comes in its place in the order.
  auto task = std::make_unique<Task>();
  task->name = path;
  task->passed = why;
  task->skip = true;
  add_(std::move(task));
}

void Walker::Error(const std::string& path, const std::string& reason) {
  auto task = std::make_unique<Task>();
  task->name = path;
  task->message = path + ": " + reason;
  task->skip = true;
  add_(std::move(task));
}

void Walker::Folder(const std::string& path, std::vector<std::pair<dev_t, ino_t>>& ancestors) {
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
    entries.push_back({n, e->d_type});
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) Error(path, std::strerror(read_error));
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : entries) {
    if (Stopped()) return;
    const std::string full = Join(path, e.name);
    if (e.name[0] == '.' && !o_.hidden) {
      PassOver(full, "hidden (--hidden takes it)", &WalkCounts::hidden);
      continue;
    }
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
      if (!o_.follow) {
        PassOver(full, "a symbolic link (--follow takes it)", &WalkCounts::links);
        continue;
      }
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
    } else if (type == DT_REG) {
      if (!HasWantedName(o_, e.name)) {
        PassOver(full, "a name --type/--glob leave out", &WalkCounts::not_selected);
        continue;
      }
      auto task = std::make_unique<Task>();
      task->name = full;
      task->walked = true;
      // Chosen by no name: a file that looks binary is passed over.
      task->sniff = !SelectsByName(o_);
      add_(std::move(task));
    }
  }
}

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

int ListFiles(const Options& o) {
  bool error = false;
  bool any = false;
  std::vector<std::string> paths = o.paths;
  for (const auto& list : o.files_from) {
    if (!ReadPathList(list, o.null_separated, paths)) error = true;
  }
  if (paths.empty() && o.files_from.empty()) paths.push_back("-");
  // Standard output, when it is a regular file, is no input: left out when
  // found in a folder, an error when named, as in a run. (The driver's
  // listing, --frame, goes to a file of its own; the driver checks its
  // output itself.)
  struct stat out_stat {};
  const bool output_is_file = !o.frame && ::fstat(STDOUT_FILENO, &out_stat) == 0 && S_ISREG(out_stat.st_mode);
  std::string out;  // whole entries, written in blocks
  const char separator = o.null_separated ? '\0' : '\n';
  auto flush = [&] {
    Writer::WriteBytes(out.data(), out.size(), separator);
    out.clear();
  };
  // --frame, for the driver: each entry a letter and its text, in its
  // place: "F" a file found in a folder, "N" one named, "P" one passed over
  // as binary, "E" an error line, "V" a line of --verbose.
  auto entry = [&](char kind, const std::string& text) {
    out += kind;
    out += text;
    out += separator;
  };
  auto message = [&](const std::string& text, bool is_error) {
    if (o.frame) {
      entry(is_error ? 'E' : 'V', std::string(kProgram) + ": " + text);
    } else {
      flush();
      std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    }
    if (is_error) error = true;
  };
  WalkCounts counts;
  const auto take = [&](std::unique_ptr<Task> task) {
    if (!task->passed.empty()) {
      message(task->name + ": passed over: " + task->passed, false);  // only with --verbose
      return;
    }
    if (!task->message.empty()) {
      message(task->message, true);
      return;
    }
    struct stat st {};
    if (output_is_file && !task->standard_input && ::stat(task->name.c_str(), &st) == 0 &&
        st.st_dev == out_stat.st_dev && st.st_ino == out_stat.st_ino) {
      if (!task->walked) {
        message(task->name + ": input file is also the output", true);
      } else if (o.verbose) {
        message(task->name + ": passed over: it is the output", false);
      }
      return;
    }
    if (task->sniff && LooksBinary(task->name)) {  // as the run passes it over
      if (o.frame) {
        entry('P', task->name);
      } else if (o.verbose) {
        message(task->name + ": passed over: a NUL in its first 64 KiB (binary?)", false);
      }
      return;
    }
    if (o.frame) out += task->walked ? 'F' : 'N';
    out += task->name;
    out += separator;
    if (out.size() >= (1 << 16)) flush();  // at once, not after the whole walk
    any = true;
  };
  Walker walker(o, take, &counts);
  for (const auto& path : paths) walker.Operand(path);
  flush();
  if (o.frame) {
    // For the driver: what the walk passed over.
    std::fprintf(stderr, "\x1ewalk not_selected=%llu hidden=%llu links=%llu\n",
                 static_cast<unsigned long long>(counts.not_selected.load()),
                 static_cast<unsigned long long>(counts.hidden.load()),
                 static_cast<unsigned long long>(counts.links.load()));
  }
  if (error) return 2;
  return any ? 0 : 1;
}

}  // namespace emailextract
