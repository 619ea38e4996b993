// A stable sort of (key, record) pairs by the bytes of their keys in a fixed
// amount of memory, whatever their number: pairs gather in memory up to a
// run's size, each full run is sorted and written to a temporary file
// (kFanIn runs of one size are merged into one as they come, so that few
// files are open), and the end merges the runs, at most kFanIn at a time. Equal keys keep the order in which
// they were added; with `first_only` only the first pair of each key is kept. A run that fits in memory never
// touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace emailextract {

class ExternalSort {
 public:
  using Take = std::function<void(std::string_view key, std::string_view record)>;

  static constexpr size_t kFanIn = 64;
  // The memory a run may hold: 48 MiB, or $EMAILEXTRACT_SORT_RUN_BYTES (a
  // knob for tests, which make small inputs spill).
  static size_t RunBytes();

  ExternalSort(size_t run_bytes, bool first_only) : run_bytes_(run_bytes), first_only_(first_only) {}
  ~ExternalSort();
  ExternalSort(const ExternalSort&) = delete;
  ExternalSort& operator=(const ExternalSort&) = delete;

  // False when a full run could not be written (see Error).
  bool Add(std::string_view key, std::string_view record);
  // Passes every pair to `take` in order and empties the sort. False when a
  // temporary file could not be written or read back.
  bool Finish(const Take& take);
  // Why Add or Finish failed.
  const std::string& Error() const { return error_; }

 private:
  struct Item {
    uint64_t at;  // key, then record, in arena_
    uint32_t key;
    uint32_t record;
  };

  bool SpillRun();
  void SortItems();
  bool Merge(const std::vector<std::FILE*>& runs, const Take& take);
  // Merges runs_[from, to) into a new run, or gives nullptr (see Error).
  std::FILE* MergeRuns(size_t from, size_t to);

  size_t run_bytes_;
  bool first_only_;
  std::string arena_;
  std::vector<Item> items_;
  std::vector<std::FILE*> runs_;
  std::vector<int> levels_;  // of each run: merged this many times
  std::string error_;
};

}  // namespace emailextract
