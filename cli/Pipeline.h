// The scanning side of a run: the queue of tasks that joins the walk, the
// worker threads and the writer, the counters that the progress line shows,
// and the worker that opens and scans one task after another. The queue is
// guarded by one mutex, and every side waits on one condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "Scanner.h"
#include "Task.h"

namespace emailextract {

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

// What the workers have done so far, for the progress line.
struct Totals {
  std::atomic<uint64_t> files{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> addresses{0};
};

// Takes the next task of `p` until there are none or the run stops: opens
// the file, scans it and hands its addresses on to the task as they come.
void Worker(Pipeline& p, const ScanOptions& scan_options, Totals& totals);

}  // namespace emailextract
