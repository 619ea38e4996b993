// One file of a run on its way from the walk to the output. The walk makes a
// task for each file it takes (or for a path it could not read, carrying the
// error), a worker scans the file into the task, and the writer empties the
// tasks in the walk's order. Also the run's stop flag, which Ctrl-C sets and
// the walk, the scans and the writer check at safe points.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Scan.h"

namespace emailextract {

// What a scan left out of a file, told at the end of the run.
struct ScanNotes {
  bool passed_over = false;           // not scanned: a NUL in its first block and no byte-order mark
  bool is_output = false;             // not scanned: it is the run's own output
  uint64_t nul_at = kNoOffset;        // the text ends at the NUL at this offset, before the file's end
  uint64_t malformed_at = kNoOffset;  // the first byte that is not text in the file's character set
  bool text_ended = false;            // --range: the text ends at a NUL in the range
};

// One file to scan and what it gave; filled by a worker, emptied in order
// by the writer.
struct Task {
  ~Task() {
    if (spill != nullptr) std::fclose(spill);
  }

  std::string name;  // as shown: the path given, or folder "/" entry
  bool standard_input = false;
  std::string message;  // an error to report before its addresses ("" none)
  std::string warning;  // a note to report after them, not an error
  bool skip = false;    // nothing to scan (the error was in the walk)
  bool walked = false;  // found in a folder: must still be a regular file when opened
  bool sniff = false;   // found in a folder without --type/--glob: passed over when it looks binary
  std::string passed;   // left out by the walk, named with --verbose: why (then `skip` too)
  bool ranged = false;  // only the addresses that start in [range_begin, range_end)
  uint64_t range_begin = 0;
  uint64_t range_end = 0;
  // Guarded by Pipeline::mutex:
  std::vector<Address> found;
  // Or, when the workers format: the records, and the addresses they (or,
  // with --count, nothing) stand for.
  std::string records;
  uint64_t addresses = 0;
  // Addresses found before `found`, written to a temporary file while the
  // writer was busy with earlier files; the writer reads them first.
  std::FILE* spill = nullptr;
  bool spilling = false;  // a worker is writing to `spill` without the lock
  bool done = false;
  ScanNotes notes;
};

// Set once when the run is to stop (Ctrl-C, SIGTERM).
inline std::atomic<bool> gStop{false};

}  // namespace emailextract
