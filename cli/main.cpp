// emailextract: the window's address extraction for files and folders on
// the command line, for scripts, big trees and many machines.
//
// Run starts the pieces of a run and writes its output: one thread walks the
// paths into the pipeline, worker threads scan the files, and this thread
// takes each task's addresses in the walk's order as they come, hands them
// to the writer, reports errors in their place, and redraws the progress
// line. At the end it sums up what was not scanned (files cut at a NUL, not
// valid in their character set) and, when nothing was found, what the walk
// passed over. Ctrl-C and SIGTERM are taken by a thread of their own, which stops
// every side; what was printed by then is left whole.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Merge.h"
#include "Options.h"
#include "Pipeline.h"
#include "Scan.h"
#include "Task.h"
#include "TextDecode.h"
#include "Walk.h"
#include "Writer.h"

namespace emailextract {
namespace {

using extract::IsUtf8Charset;
using extract::LocaleCharset;

// The progress line on standard error, redrawn in place; `last` ends it.
// Messages clear it first, so that each stands on a line of its own.
class Progress {
 public:
  Progress(bool on, const Totals& totals)
      : on_(on), totals_(totals), since_(std::chrono::steady_clock::now()) {}

  void Draw(bool last = false) {
    if (!on_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
    const double mb = static_cast<double>(totals_.bytes.load()) / 1e6;
    std::fprintf(stderr, "\r\033[K%llu files, %.1f MB, %.1f MB/s, %llu addresses%s",
                 static_cast<unsigned long long>(totals_.files.load()), mb, seconds > 0 ? mb / seconds : 0.0,
                 static_cast<unsigned long long>(totals_.addresses.load()), last ? "\n" : "");
    drawn_ = !last;
  }
  // Draws at most every 200 ms.
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (on_ && now - last_ > std::chrono::milliseconds(200)) {
      Draw();
      last_ = now;
    }
  }
  void Message(const std::string& text) {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  }

 private:
  bool on_;
  const Totals& totals_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the scans left out, summed up for the end of the run.
struct NotScanned {
  uint64_t binary = 0;
  uint64_t nul = 0;
  uint64_t malformed = 0;
  uint64_t output = 0;

  // Counts `task`'s notes; names the file with --verbose.
  void Add(const Task& task, const Options& o, Progress& progress, const std::string& charset) {
    const ScanNotes& n = task.notes;
    if (!task.passed.empty()) progress.Message(task.name + ": passed over: " + task.passed);  // --verbose
    if (n.passed_over) {
      ++binary;
      if (o.verbose) progress.Message(task.name + ": passed over: a NUL in its first 64 KiB (binary?)");
    }
    if (n.is_output && task.walked) {
      ++output;
      if (o.verbose) progress.Message(task.name + ": passed over: it is the output");
    }
    if (n.nul_at != kNoOffset) {
      ++nul;
      if (o.verbose) {
        progress.Message(task.name + ": the text ends at the NUL at byte " + std::to_string(n.nul_at) +
                         "; the rest was not scanned");
      }
    }
    if (n.malformed_at != kNoOffset) {
      ++malformed;
      if (o.verbose) {
        progress.Message(task.name + ": not valid " + charset + " from byte " +
                         std::to_string(n.malformed_at) + " (such bytes hold no address)");
      }
    }
  }

  // One line: the files whose text was cut or not valid, and those passed
  // over as binary (UTF-16 without a byte-order mark, compressed files,
  // images...) unless the run found nothing, which says it in its own line.
  void Report(Progress& progress, const Options& o, const std::string& charset, bool found) const {
    std::vector<std::string> parts;
    if (found && binary != 0)
      parts.push_back(Plural(binary, "file", "files") + " passed over: a NUL in the first 64 KiB (binary?)");
    if (nul != 0) parts.push_back(Plural(nul, "file", "files") + " read only up to a NUL before the end");
    if (malformed != 0) parts.push_back(Plural(malformed, "file", "files") + " not valid " + charset);
    if (parts.empty()) return;
    std::string line = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) line += "; " + parts[i];
    if (!o.verbose) line += " (--verbose names them)";
    progress.Message(line);
  }
};

// After a run that found nothing: what was passed over, and why.
void ReportPassedOver(Progress& progress, const NotScanned& n, const WalkCounts& w) {
  std::vector<std::string> parts;
  if (n.binary != 0)
    parts.push_back(Plural(n.binary, "file looks", "files look") + " binary (a NUL in the first 64 KiB)");
  if (w.not_selected != 0)
    parts.push_back(Plural(w.not_selected, "file has", "files have") + " a name --type/--glob leave out");
  if (w.hidden != 0) parts.push_back(Plural(w.hidden, "hidden entry", "hidden entries") + " (--hidden)");
  if (w.links != 0) parts.push_back(Plural(w.links, "symbolic link", "symbolic links") + " (--follow)");
  if (n.output != 0) parts.push_back(Plural(n.output, "file is", "files are") + " the output itself");
  if (parts.empty()) return;
  std::string line = "no address found; passed over: " + parts[0];
  for (size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
  progress.Message(line);
}

// More threads than this help no run (they wait for the disk and the
// writer) and each holds its scanner's buffers.
unsigned ThreadCap() {
  return std::max(8u, 4 * std::max(1u, std::thread::hardware_concurrency()));
}

// --merge: the parts' frames joined into one run's output and notes.
int RunMerge(const Options& o) {
  std::setlocale(LC_ALL, "");
  const std::string locale_charset = LocaleCharset();
  const std::string charset = IsUtf8Charset(locale_charset) ? "UTF-8" : locale_charset;
  Totals totals;
  Progress progress(false, totals);
  NotScanned not_scanned;
  WalkCounts walk_counts;
  bool found = false;
  MergeHooks hooks;
  hooks.file_done = [&](const Task& task) { not_scanned.Add(task, o, progress, charset); };
  hooks.walk = [&](const std::map<std::string, uint64_t>& f) {
    auto get = [&](const char* key) {
      const auto it = f.find(key);
      return it != f.end() ? it->second : 0;
    };
    walk_counts.not_selected += get("not_selected");
    walk_counts.hidden += get("hidden");
    walk_counts.links += get("links");
    not_scanned.binary += get("binary");
    not_scanned.output += get("output");
    found = found || get("found") != 0;
  };
  if (!Merge(o, hooks)) return 2;
  not_scanned.Report(progress, o, charset, found);
  if (!found) ReportPassedOver(progress, not_scanned, walk_counts);
  return found ? 0 : 1;
}

int Run(const Options& o) {
  if (o.list_files) return ListFiles(o);
  if (o.merge) return RunMerge(o);
  // Files without a byte-order mark are read in the locale's character set.
  std::setlocale(LC_ALL, "");
  Pipeline pipeline;
  if (Writer::FormatsInWorkers(o)) pipeline.format = &o;
  Totals totals;
  ScanOptions scan_options;
  scan_options.charset = LocaleCharset();
  scan_options.locale_utf8 = IsUtf8Charset(scan_options.charset);
  scan_options.bytes_read = &totals.bytes;
  const std::string charset = scan_options.locale_utf8 ? "UTF-8" : scan_options.charset;

  // Standard output, when it is a file, is never read back.
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
    pipeline.output_is_file = true;
    pipeline.output_device = out.st_dev;
    pipeline.output_inode = out.st_ino;
  }

  const bool progress_on = o.progress && ::isatty(STDERR_FILENO);
  Progress progress(progress_on, totals);

  unsigned threads = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  if (threads > ThreadCap()) {
    progress.Message("-j " + std::to_string(threads) + ": using " + std::to_string(ThreadCap()) +
                     " threads (four per core at most)");
    threads = ThreadCap();
  }

  // Ctrl-C and SIGTERM are taken by one thread of their own, so that no read
  // is cut short and every thread sees the stop at a safe point.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::thread signals([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    gStop = true;
    pipeline.Stop();
  });
  signals.detach();

  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back(Worker, std::ref(pipeline), std::cref(scan_options), std::ref(totals));
  }

  bool list_error = false;
  WalkCounts walk_counts;
  std::thread walk([&] {
    Walker walker(
        o,
        [&](std::unique_ptr<Task> task) {
          if (o.has_range) {
            task->ranged = true;
            task->range_begin = o.range_begin;
            task->range_end = o.range_end;
          }
          pipeline.Add(std::move(task));
        },
        &walk_counts);
    std::vector<std::string> paths = o.paths;
    for (const auto& list : o.files_from) {
      if (!ReadPathList(list, o.null_separated, paths)) list_error = true;
    }
    if (paths.empty() && o.files_from.empty()) paths.push_back("-");
    for (const auto& path : paths) walker.Operand(path);
    pipeline.WalkDone();
  });

  Writer writer(o);
  writer.Header();
  NotScanned not_scanned;
  bool error = false;
  bool stopped = false;
  bool text_ended = false;
  for (;;) {
    std::vector<Address> found;
    std::string records;
    uint64_t addresses = 0;
    std::FILE* spill = nullptr;
    Task* task = nullptr;
    bool task_done = false;
    {
      std::unique_lock lock(pipeline.mutex);
      auto ready = [&] {
        if (pipeline.stopping) return true;
        if (pipeline.tasks.empty()) return pipeline.walk_done;
        const Task& front = *pipeline.tasks.front();
        return !front.spilling &&
               (front.spill != nullptr || !front.found.empty() || !front.records.empty() || front.done);
      };
      if (!ready()) {
        // Nothing to print for now: what is printed goes out, and the
        // progress line is redrawn while waiting.
        lock.unlock();
        writer.Flush();
        lock.lock();
        while (!ready()) {
          pipeline.changed.wait_for(lock, std::chrono::milliseconds(200));
          progress.Draw();
        }
      }
      if (pipeline.stopping) {
        stopped = true;
        break;
      }
      if (pipeline.tasks.empty()) break;
      task = pipeline.tasks.front().get();
      // Addresses in a temporary file came before those in memory; once
      // the task is the writer's, its worker adds no more to the file.
      spill = task->spill;
      task->spill = nullptr;
      found.swap(task->found);
      pipeline.held -= found.size();
      records.swap(task->records);
      pipeline.held_bytes -= records.size();
      addresses = std::exchange(task->addresses, 0);
      task_done = task->done;
      pipeline.changed.notify_all();  // a worker may wait for room
    }
    if (!task->message.empty() && task_done) {
      writer.Flush();
      progress.Message(task->message);
      error = true;
    }
    if (spill != nullptr) {
      // Formatted records are copied as they are; addresses go through the writer.
      const bool read =
          pipeline.format != nullptr
              ? writer.CopyFormatted(spill)
              : ReadSpill(spill, [&](std::vector<Address>& batch) { writer.Addresses(*task, batch); });
      std::fclose(spill);
      if (!read) {
        writer.Flush();
        progress.Message(task->name + ": a temporary file could not be read back; addresses are missing");
        error = true;
      }
    }
    writer.Addresses(*task, found);
    if (addresses != 0 || !records.empty()) writer.Formatted(records, addresses);
    if (task_done && !task->warning.empty()) {
      writer.Flush();
      progress.Message(task->warning);
    }
    if (task_done) {
      if (!task->skip && !task->notes.passed_over && !task->notes.is_output) writer.TaskDone(*task);
      if (o.verbose) writer.Flush();
      if (o.frame) {
        // The notes go to --merge, which names and counts them.
        const bool more = task->ranged && task->range_end != ~uint64_t{0} && !task->notes.text_ended;
        writer.Frame("T" + task->name + '\0' + NoteFields(*task, more) + '\n');
        text_ended = text_ended || task->notes.text_ended;
      } else {
        not_scanned.Add(*task, o, progress, charset);
      }
      std::unique_lock lock(pipeline.mutex);
      pipeline.tasks.pop_front();
      ++pipeline.first;
      pipeline.changed.notify_all();
    }
    progress.Tick();
  }
  if (stopped && !pipeline.failure.empty()) {
    // A temporary file could not be written: what is printed stays whole.
    writer.Flush();
    progress.Message(pipeline.failure);
    std::_Exit(2);
  }
  if (stopped) {
    // Whole records only: what is printed stays valid. Workers may still
    // sit in a read; the process ends without waiting for them.
    if (o.sort) writer.Finish();
    writer.Flush();
    progress.Draw(true);
    std::fprintf(stderr, "%s: interrupted\n", kProgram);
    std::_Exit(130);
  }
  walk.join();
  for (auto& w : workers) w.join();
  writer.Finish();
  progress.Draw(true);
  if (o.frame) {
    // For the driver: later ranges of the file hold no text.
    if (text_ended) std::fputs("\036ended\n", stderr);
  } else {
    not_scanned.Report(progress, o, charset, writer.Found());
    if (!writer.Found()) ReportPassedOver(progress, not_scanned, walk_counts);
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
