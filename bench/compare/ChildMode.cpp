// --child: one engine over a list of files, in a process of its own.
// Reports on stdout, one fact per line, so that the parent keeps what was
// measured even if a later run is killed:
//   load SECONDS HWM_KB
//   run SECONDS            (one per timed pass)
//   count N
//   hwm KB
//   error MESSAGE
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Engines.h"
#include "Harness.h"
#include "ReadText.h"
#include "TextDecode.h"

namespace emailbench {

using namespace extract;

int ChildMain(const std::string& engine_id, const std::string& list_path, int runs, double budget,
              const std::string& out_path) {
  // Freed memory stays with the process and is handed out again. By
  // default glibc maps blocks above a threshold (which moves, up to 32 MB)
  // afresh and returns them when freed, so the result texts of a 15 MB
  // file were reused warm while those of a 30 MB file were new pages every
  // pass; on virtual machines the first touch of a page costs ~3 ms per MB,
  // which made every engine's time grow much faster than its work.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  const EngineInfo* info = FindEngine(engine_id);
  if (info == nullptr) {
    std::printf("error unknown engine %s\n", engine_id.c_str());
    return 2;
  }
  Texts texts;
  {
    std::ifstream list(list_path);
    std::string line;
    while (std::getline(list, line))
      if (!line.empty()) texts.paths.push_back(line);
  }
  for (const auto& p : texts.paths) texts.sizes.push_back(FileSize(p));
  auto load_start = Clock::now();
  if (info->input != Input::kPaths) {
    for (const auto& p : texts.paths) {
      std::u16string wide;
      if (ReadNormalText(p.c_str(), LocaleCodePage(), wide, MaxFileBytes()).status != ReadStatus::kOk) {
        std::printf("error %s: cannot be read\n", p.c_str());
        return 2;
      }
      if (info->input == Input::kWide)
        texts.wide.push_back(std::move(wide));
      else
        texts.narrow.push_back(ToUtf8(wide));
    }
  }
  std::printf("load %.6f %ld\n", Seconds(Clock::now() - load_start), benchtiming::PeakRssKb());
  std::fflush(stdout);

  try {
    std::unique_ptr<Scanner> scanner = MakeScanner(engine_id);
    auto start = Clock::now();
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      const size_t n = texts.paths.size();
      scanner->Begin(n);
      if (r == 0) {
        // The first pass tells how far it got now and then, so that a pass
        // stopped at the time limit still shows a throughput.
        auto last_report = t0;
        uint64_t done = 0;
        for (size_t i = 0; i < n; ++i) {
          scanner->ScanText(texts, i);
          done += texts.sizes[i];
          if (auto now = Clock::now(); now - last_report > std::chrono::seconds(1)) {
            std::printf("progress %llu %.6f\n", static_cast<unsigned long long>(done), Seconds(now - t0));
            std::fflush(stdout);
            last_report = now;
          }
        }
      } else {
        for (size_t i = 0; i < n; ++i) scanner->ScanText(texts, i);
      }
      double t = Seconds(Clock::now() - t0);
      std::printf("run %.6f\n", t);
      std::fflush(stdout);
      if (r == 0) {
        std::printf("count %llu\n", static_cast<unsigned long long>(scanner->Count()));
        std::fflush(stdout);
        if (!out_path.empty() && scanner->HasMatches()) {
          std::string lines;
          for (size_t i = 0; i < texts.paths.size(); ++i)
            AppendLines(texts.paths[i], scanner->ResultUtf8(i), lines);
          std::ofstream(out_path, std::ios::binary) << lines;
        }
      }
      // The first pass also meets memory never touched before; after three
      // the median is a pass like every later one.
      if (r + 1 >= kMinPasses && Seconds(Clock::now() - start) > budget) break;
    }
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    std::fflush(stdout);
    return 3;
  }
  std::printf("hwm %ld\n", benchtiming::PeakRssKb());
  return 0;
}

}  // namespace emailbench
