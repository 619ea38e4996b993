// A worker takes the tasks in the walk's order and may finish them in any
// order. It opens each file, refuses what is no longer a regular file (for a
// walked one) or is a folder, scans it with the worker's own scanner, and
// appends the addresses to the task in batches as the scanner finds them,
// so that the writer can print them while the scan goes on.
#include "Pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace emailextract {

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

}  // namespace emailextract
