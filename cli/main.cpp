// emailextract: the window's address extraction for files and folders on
// the command line, for scripts, big trees and many machines.
//
// Run starts the pieces of a run and writes its output: one thread walks the
// paths into the pipeline, worker threads scan the files, and this thread
// takes each task's addresses in the walk's order as they come, hands them
// to the writer, reports errors in their place, and redraws the progress
// line. Ctrl-C and SIGTERM are taken by a thread of their own, which stops
// every side; what was printed by then is left whole.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Options.h"
#include "Pipeline.h"
#include "Scanner.h"
#include "Task.h"
#include "TextDecode.h"
#include "Walk.h"
#include "Writer.h"

namespace emailextract {
namespace {

using emailbench::IsUtf8Charset;
using emailbench::LocaleCharset;

// The progress line on standard error, redrawn in place; `last` ends it.
void DrawProgress(const Totals& t, std::chrono::steady_clock::time_point since, bool last) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  const double mb = static_cast<double>(t.bytes.load()) / 1e6;
  std::fprintf(stderr, "\r\033[K%llu files, %.1f MB, %.1f MB/s, %llu addresses%s",
               static_cast<unsigned long long>(t.files.load()), mb, seconds > 0 ? mb / seconds : 0.0,
               static_cast<unsigned long long>(t.addresses.load()), last ? "\n" : "");
}

int Run(const Options& o) {
  if (o.list_files) return ListFiles(o);
  // Files without a byte-order mark are read in the locale's character set.
  std::setlocale(LC_ALL, "");
  ScanOptions scan_options;
  scan_options.charset = LocaleCharset();
  scan_options.locale_utf8 = IsUtf8Charset(scan_options.charset);

  // Ctrl-C and SIGTERM are taken by one thread of their own, so that no read
  // is cut short and every thread sees the stop at a safe point.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Pipeline pipeline;
  Totals totals;
  std::thread signals([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    gStop = true;
    pipeline.Stop();
  });
  signals.detach();

  unsigned threads = o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back(Worker, std::ref(pipeline), std::cref(scan_options), std::ref(totals));
  }

  bool list_error = false;
  std::thread walk([&] {
    Walker walker(o, [&](std::unique_ptr<Task> task) { pipeline.Add(std::move(task)); });
    std::vector<std::string> paths = o.paths;
    for (const auto& list : o.files_from) {
      if (!ReadPathList(list, o.null_separated, paths)) list_error = true;
    }
    if (paths.empty() && o.files_from.empty()) paths.push_back("-");
    for (const auto& path : paths) walker.Operand(path);
    pipeline.WalkDone();
  });

  const bool progress = o.progress && ::isatty(STDERR_FILENO);
  const auto started = std::chrono::steady_clock::now();
  auto last_drawn = started;

  Writer writer(o);
  writer.Header();
  bool error = false;
  bool stopped = false;
  for (;;) {
    std::vector<Address> found;
    Task* task = nullptr;
    bool task_done = false;
    {
      std::unique_lock lock(pipeline.mutex);
      auto ready = [&] {
        return pipeline.stopping ||
               (!pipeline.tasks.empty() &&
                (!pipeline.tasks.front()->found.empty() || pipeline.tasks.front()->done)) ||
               (pipeline.walk_done && pipeline.tasks.empty());
      };
      if (!ready()) {
        // Nothing to print for now: what is printed goes out, and the
        // progress line is redrawn while waiting.
        lock.unlock();
        writer.Flush();
        lock.lock();
        while (!ready()) {
          pipeline.changed.wait_for(lock, std::chrono::milliseconds(200));
          if (progress) DrawProgress(totals, started, false);
        }
      }
      if (pipeline.stopping) {
        stopped = true;
        break;
      }
      if (pipeline.tasks.empty()) break;
      task = pipeline.tasks.front().get();
      found.swap(task->found);
      task_done = task->done;
      pipeline.changed.notify_all();  // a worker may wait for room
    }
    if (!task->message.empty() && task_done) {
      writer.Flush();
      std::fprintf(stderr, "%s: %s\n", kProgram, task->message.c_str());
      error = true;
    }
    writer.Addresses(*task, found);
    if (task_done && !task->warning.empty()) {
      writer.Flush();
      std::fprintf(stderr, "%s: %s\n", kProgram, task->warning.c_str());
    }
    if (task_done) {
      if (!task->skip) writer.TaskDone(*task);
      std::unique_lock lock(pipeline.mutex);
      pipeline.tasks.pop_front();
      ++pipeline.first;
      pipeline.changed.notify_all();
    }
    if (progress) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_drawn > std::chrono::milliseconds(200)) {
        DrawProgress(totals, started, false);
        last_drawn = now;
      }
    }
  }
  if (stopped) {
    // Whole records only: what is printed stays valid. Workers may still
    // sit in a read; the process ends without waiting for them.
    if (o.sort) writer.Finish();
    writer.Flush();
    if (progress) DrawProgress(totals, started, true);
    std::fprintf(stderr, "%s: interrupted\n", kProgram);
    std::_Exit(130);
  }
  walk.join();
  for (auto& w : workers) w.join();
  writer.Finish();
  if (progress) DrawProgress(totals, started, true);
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
    return 2;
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
