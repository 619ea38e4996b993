// One file of a run on its way from the walk to the output. The walk makes a
// task for each file it takes (or for a path it could not read, carrying the
// error), a worker scans the file into the task, and the writer empties the
// tasks in the walk's order. Also the run's stop flag, which Ctrl-C sets and
// the walk, the scans and the writer check at safe points.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "Scanner.h"

namespace emailextract {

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

// Set once when the run is to stop (Ctrl-C, SIGTERM).
inline std::atomic<bool> gStop{false};

}  // namespace emailextract
