// Which files a run scans, and in which order. A Walker turns each path given
// (on the command line or in a --files-from list) into tasks: a folder is
// walked depth first, each folder's entries sorted by their bytes, and gives
// its regular files whose names fit --type and --glob; a file named directly
// is taken whatever its name. What the walk cannot read becomes a task that
// carries only the error, so that it is reported in its place in the order.
// ListFiles prints the walk instead of scanning it (--files).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"
#include "Task.h"

namespace emailextract {

// Whether a file found in a folder is taken: its extension is one of
// --type (case aside) or its name matches a --glob.
bool HasWantedName(const Options& o, const std::string& name);

class Walker {
 public:
  using Sink = std::function<void(std::unique_ptr<Task>)>;
  Walker(const Options& options, Sink add) : o_(options), add_(std::move(add)) {}

  // A path from the command line or --files-from: a folder is walked, any
  // other file is scanned whatever its name (a symbolic link is followed).
  void Operand(const std::string& path);

 private:
  bool Stopped() const { return gStop.load(std::memory_order_relaxed); }

  void Error(const std::string& path, const std::string& reason);
  void Folder(const std::string& path, std::vector<std::pair<dev_t, ino_t>>& ancestors);

  const Options& o_;
  Sink add_;
};

// Reads --files-from lists: one path a line (CR LF too), or NUL-separated.
bool ReadPathList(const std::string& list, bool null_separated, std::vector<std::string>& out);

// Prints the paths of the files a run would scan, in its order, and gives
// the exit status (--files).
int ListFiles(const Options& o);

}  // namespace emailextract
