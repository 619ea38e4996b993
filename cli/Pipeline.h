// The scanning side of a run: the queue of tasks that joins the walk, the
// worker threads and the writer, the counters that the progress line shows,
// and the worker that opens and scans one task after another. The queue is
// guarded by one mutex, and every side waits on one condition variable.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Options.h"
#include "Scan.h"
#include "Task.h"

namespace emailextract {

// The walk feeds tasks, the workers scan them in parallel, the writer takes
// each task's addresses in order as they come: the output does not depend on
// the number of threads, and a big file's addresses flow out while it is
// scanned. Workers never wait for the writer: held memory stays bounded
// because the walk stays at most kAhead tasks ahead of the writer, and a
// worker whose file is not the writer's moves its addresses to a temporary
// file (Task::spill, in $TMPDIR) once it holds kMaxWaiting of them or all
// tasks together hold kMaxHeld.
class Pipeline {
 public:
  static constexpr size_t kAhead = 4096;
  static constexpr size_t kMaxWaiting = 1 << 16;
  static constexpr size_t kMaxHeld = 1 << 18;
  static constexpr size_t kMaxWaitingBytes = 4 << 20;  // the same for formatted records
  static constexpr size_t kMaxHeldBytes = 16 << 20;

  // Set when the workers format the records (Writer::FormatsInWorkers).
  const Options* format = nullptr;

  // Standard output when it is a regular file: never scanned.
  bool output_is_file = false;
  dev_t output_device = 0;
  ino_t output_inode = 0;

  std::mutex mutex;
  std::condition_variable changed;  // any state change; everyone re-checks
  std::deque<std::unique_ptr<Task>> tasks;
  size_t first = 0;       // number of the task at tasks.front()
  size_t next = 0;        // number of the next task for a worker
  size_t held = 0;        // addresses in the tasks' `found`
  size_t held_bytes = 0;  // bytes in the tasks' `records`
  bool walk_done = false;
  bool stopping = false;
  std::string failure;  // why the run stopped, when not by a signal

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
  // Stops the run for `why` (the first reason stays); called with `mutex` held.
  void Fail(const std::string& why) {
    if (failure.empty()) failure = why;
    stopping = true;
    gStop = true;
    changed.notify_all();
  }
};

// What the workers have done so far, for the progress line.
struct Totals {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> addresses{0};
};

// Takes the next task of `p` until there are none or the run stops: opens
// the file, scans it and hands its addresses on to the task as they come.
// (The bytes read are counted through `scan_options.bytes_read`.)
void Worker(Pipeline& p, const ScanOptions& scan_options, Totals& totals);

// Passes the addresses of a task's temporary file to `take`, a few thousand
// at a time, in order. False when the file cannot be read back.
bool ReadSpill(std::FILE* file, const std::function<void(std::vector<Address>&)>& take);

}  // namespace emailextract
