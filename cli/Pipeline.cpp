// A worker takes the tasks in the walk's order and may finish them in any
// order. It opens each file, refuses what is no longer a regular file (for a
// walked one) or is a folder, passes over the run's own output, scans the
// file with the worker's own scanner, and appends the addresses to the task
// in batches as the scanner finds them, so that the writer can print them
// while the scan goes on. A file the writer is not at yet keeps at most
// Pipeline::kMaxWaiting addresses in memory, and none once all tasks hold
// Pipeline::kMaxHeld; the rest go to a temporary file in order, which the
// writer reads back before the task's others. Where the output allows it
// (Pipeline::format), workers format the records themselves, and the
// limits count the records' bytes.
#include "Pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TempFile.h"
#include "Writer.h"

namespace emailextract {

namespace {

// Addresses as a temporary file holds them: offset, length, text.
std::string EncodeSpill(const std::vector<Address>& found) {
  std::string block;
  for (const Address& a : found) {
    const uint64_t offset = a.offset;
    const auto length = static_cast<uint32_t>(a.text.size());
    block.append(reinterpret_cast<const char*>(&offset), sizeof offset);
    block.append(reinterpret_cast<const char*>(&length), sizeof length);
    block += a.text;
  }
  return block;
}

// Appends `block` to the temporary file `spill` (made on first use). False
// with the reason in `error` when it cannot be written; the file then holds
// what it held before.
bool AppendToSpill(std::FILE*& spill, const std::string& block, std::string& error) {
  if (spill == nullptr) spill = OpenTempFile(error);
  if (spill == nullptr) return false;
  const long before = std::ftell(spill);
  if (before < 0) {
    error = TempFileError(errno);
    return false;
  }
  if (std::fwrite(block.data(), 1, block.size(), spill) == block.size() && std::fflush(spill) == 0)
    return true;
  error = TempFileError(errno != 0 ? errno : EIO);
  std::clearerr(spill);
  if (::ftruncate(::fileno(spill), before) != 0)
    std::fclose(std::exchange(spill, nullptr));
  else
    std::fseek(spill, before, SEEK_SET);
  return false;
}

}  // namespace

bool ReadSpill(std::FILE* file, const std::function<void(std::vector<Address>&)>& take) {
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::vector<Address> batch;
  for (;;) {
    uint64_t offset;
    uint32_t length;
    if (std::fread(&offset, sizeof offset, 1, file) != 1) break;
    if (std::fread(&length, sizeof length, 1, file) != 1) return false;
    std::string text(length, '\0');
    if (length > 0 && std::fread(text.data(), 1, length, file) != length) return false;
    batch.push_back({offset, std::move(text)});
    if (batch.size() >= 4096) {
      take(batch);
      batch.clear();
    }
  }
  if (std::ferror(file)) return false;
  if (!batch.empty()) take(batch);
  return true;
}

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
    ScanNotes notes;
    if (!task->skip) {
      // A walked file that became a named pipe since must not block the open.
      const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (task->walked ? O_NONBLOCK : 0);
      int fd = task->standard_input ? 0 : ::open(task->name.c_str(), flags);
      if (fd < 0) {
        message = task->name + ": " + std::strerror(errno);
      } else {
        struct stat st {};
        const bool have_stat = ::fstat(fd, &st) == 0;
        if (have_stat && S_ISDIR(st.st_mode)) {
          message = task->name + ": " + std::strerror(EISDIR);
        } else if (task->walked && !S_ISREG(st.st_mode)) {
          message = task->name + ": not a regular file";
        } else if (have_stat && p.output_is_file && st.st_dev == p.output_device &&
                   st.st_ino == p.output_inode) {
          // Reading what this run writes would feed it its own output.
          notes.is_output = true;
          if (!task->walked) message = task->name + ": input file is also the output";
        } else {
          std::FILE* spill = nullptr;  // this worker's while the task is not the writer's
          bool spill_handed = false;   // task->spill was set: the writer or the task closes it
          // Moves what the task holds to the temporary file while the writer
          // is busy with earlier files; called with `lock` held, releases it
          // while writing. `take` empties the task and gives the block to
          // write, `put_back` restores it when the file cannot take it.
          auto spill_out = [&](std::unique_lock<std::mutex>& lock, auto take, auto put_back) {
            std::string block = take();
            task->spilling = true;
            lock.unlock();
            std::string error;
            const bool ok = AppendToSpill(spill, block, error);
            lock.lock();
            task->spilling = false;
            if (ok) {
              task->spill = spill;
              spill_handed = true;
            } else {
              put_back();
              p.Fail(error);
            }
          };
          const Options* format = p.format;
          std::string records;
          auto sink = [&](std::vector<Address>& found) {
            totals.addresses += found.size();
            if (format != nullptr) {
              // Records formatted here, in parallel, not by the writer.
              records.clear();
              if (Writer::LeanFrames(*format)) {
                Writer::AppendLeanFrame(records, task->name, found);
              } else if (!format->count) {
                for (const Address& a : found) Writer::AppendRecord(records, *format, task->name, a);
              }
              std::unique_lock lock(p.mutex);
              task->addresses += found.size();
              p.held_bytes += records.size();
              if (task->records.empty()) {
                task->records.swap(records);
              } else {
                task->records += records;
              }
              if (number != p.first && (task->records.size() >= Pipeline::kMaxWaitingBytes ||
                                        p.held_bytes >= Pipeline::kMaxHeldBytes)) {
                std::string taken;
                spill_out(
                    lock,
                    [&] {
                      // A block of whole records after its length.
                      taken.swap(task->records);
                      p.held_bytes -= taken.size();
                      const uint64_t size = taken.size();
                      std::string block(reinterpret_cast<const char*>(&size), sizeof size);
                      return block + taken;
                    },
                    [&] {
                      taken += task->records;
                      task->records.swap(taken);
                      p.held_bytes += task->records.size();
                    });
              }
              p.changed.notify_all();
              // The writer's own file waits while the writer catches up.
              p.changed.wait(lock, [&] {
                return p.stopping || number != p.first || task->records.size() < Pipeline::kMaxWaitingBytes;
              });
              return !p.stopping;
            }
            std::unique_lock lock(p.mutex);
            p.held += found.size();
            if (task->found.empty()) {
              task->found.swap(found);
            } else {
              task->found.insert(task->found.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
            }
            if (number != p.first &&
                (task->found.size() >= Pipeline::kMaxWaiting || p.held >= Pipeline::kMaxHeld)) {
              std::vector<Address> taken;
              spill_out(
                  lock,
                  [&] {
                    taken.swap(task->found);
                    p.held -= taken.size();
                    return EncodeSpill(taken);
                  },
                  [&] {
                    taken.insert(taken.end(), std::make_move_iterator(task->found.begin()),
                                 std::make_move_iterator(task->found.end()));
                    task->found.swap(taken);
                    p.held += task->found.size();
                  });
            }
            p.changed.notify_all();
            // The writer's own file waits while the writer catches up.
            p.changed.wait(lock, [&] {
              return p.stopping || number != p.first || task->found.size() < Pipeline::kMaxWaiting;
            });
            return !p.stopping;
          };
          ScanResult r;
          try {
            r = task->ranged
                    ? scanner.ScanRange(fd, task->range_begin, task->range_end, sink, &gStop, task->sniff)
                    : scanner.Scan(fd, sink, &gStop, task->sniff);
          } catch (const std::exception& e) {
            message = task->name + ": " + e.what();
          }
          if (spill != nullptr && !spill_handed) std::fclose(spill);
          if (r.error != 0) message = task->name + ": " + std::strerror(r.error);
          if (r.cut_inside) {
            warning = task->name + ": more than " + std::to_string(scan_options.chunk_size) +
                      " bytes of address characters alone were cut; an address at the cut may differ";
          }
          notes.passed_over = r.passed_over;
          notes.nul_at = r.nul_at;
          notes.malformed_at = r.malformed_at;
          notes.text_ended = r.text_ended;
        }
        if (!task->standard_input) ::close(fd);
      }
    }
    if (task->passed.empty()) totals.files += 1;  // an entry the walk passed over is no file done
    std::lock_guard lock(p.mutex);
    if (!message.empty()) task->message = message;
    task->warning = warning;
    task->notes = notes;
    task->done = true;
    p.changed.notify_all();
  }
}

}  // namespace emailextract
