// Which files a run scans, and in which order. A Walker turns each path given
// (on the command line or in a --files-from list) into tasks: a folder is
// walked depth first, each folder's entries sorted by their bytes, and gives
// its regular files whose names fit --type and --glob; a file named directly
// is taken whatever its name. What the walk cannot read becomes a task that
// carries only the error, so that it is reported in its place in the order.
// ListFiles prints the walk instead of scanning it (--files).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"
#include "Task.h"

namespace emailextract {

// Whether a file found in a folder is taken by its name: without --type and
// without a --glob every name is; else its extension is one of --type or
// its name matches a --glob (case aside both), and it matches no "!" glob.
bool HasWantedName(const Options& o, const std::string& name);

// Whether --type or a --glob that is not "!" chooses files by name; else
// every file is taken, and one that looks binary is passed over.
bool SelectsByName(const Options& o);

// What the walk passed over in folders, for the note at the end of a run
// that found nothing.
struct WalkCounts {
  std::atomic<uint64_t> not_selected{0};  // files whose names --type/--glob leave out
  std::atomic<uint64_t> hidden{0};        // hidden entries (without --hidden)
  std::atomic<uint64_t> links{0};         // symbolic links (without --follow)
};

class Walker {
 public:
  using Sink = std::function<void(std::unique_ptr<Task>)>;
  Walker(const Options& options, Sink add, WalkCounts* counts = nullptr)
      : o_(options), add_(std::move(add)), counts_(counts) {}

  // A path from the command line or --files-from: a folder is walked, any
  // other file is scanned whatever its name (a symbolic link is followed).
  void Operand(const std::string& path);

 private:
  bool Stopped() const { return gStop.load(std::memory_order_relaxed); }

  void Error(const std::string& path, const std::string& reason);
  // Counts an entry the walk leaves out; with --verbose also hands on a
  // task that names it (Task::passed).
  void PassOver(const std::string& path, const char* why, std::atomic<uint64_t> WalkCounts::*which);
  void Folder(const std::string& path, std::vector<std::pair<dev_t, ino_t>>& ancestors);

  const Options& o_;
  Sink add_;
  WalkCounts* counts_;
};

// Reads --files-from lists: one path a line (CR LF too), or NUL-separated.
bool ReadPathList(const std::string& list, bool null_separated, std::vector<std::string>& out);

// Prints the paths of the files a run would scan, in its order, and gives
// the exit status (--files).
int ListFiles(const Options& o);

}  // namespace emailextract
