// Runs are files of entries "key length, record length (4 bytes each, in
// this machine's order), key, record", sorted by key. The merge keeps a heap
// of the runs by their current key and, among equal keys, by the run's
// number: runs are numbered in the order they were written, so the pair
// added first comes out first.
#include "ExternalSort.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <utility>

#include "TempFile.h"

namespace emailextract {
namespace {

constexpr size_t kReadBuffer = 1 << 18;

bool WriteEntry(std::FILE* f, std::string_view key, std::string_view record) {
  const auto k = static_cast<uint32_t>(key.size());
  const auto r = static_cast<uint32_t>(record.size());
  return std::fwrite(&k, sizeof k, 1, f) == 1 && std::fwrite(&r, sizeof r, 1, f) == 1 &&
         std::fwrite(key.data(), 1, key.size(), f) == key.size() &&
         std::fwrite(record.data(), 1, record.size(), f) == record.size();
}

// One run being read: its current entry.
struct Cursor {
  std::FILE* file = nullptr;
  size_t number = 0;
  std::string entry;  // key, then record
  uint32_t key = 0;
  std::unique_ptr<char[]> buffer{new char[kReadBuffer]};

  // False at the end or on an error (ferror tells which).
  bool Next() {
    uint32_t lengths[2];
    if (std::fread(lengths, sizeof lengths[0], 2, file) != 2) return false;
    key = lengths[0];
    entry.resize(size_t{lengths[0]} + lengths[1]);
    return entry.empty() || std::fread(entry.data(), 1, entry.size(), file) == entry.size();
  }
  std::string_view Key() const { return std::string_view(entry).substr(0, key); }
  std::string_view Record() const { return std::string_view(entry).substr(key); }
};

}  // namespace

size_t ExternalSort::RunBytes() {
  if (const char* knob = std::getenv("EMAILEXTRACT_SORT_RUN_BYTES")) {
    const long long n = std::atoll(knob);
    if (n > 0) return static_cast<size_t>(n);
  }
  return size_t{48} << 20;
}

ExternalSort::~ExternalSort() {
  for (std::FILE* f : runs_) {
    if (f != nullptr) std::fclose(f);
  }
}

bool ExternalSort::Add(std::string_view key, std::string_view record) {
  if (arena_.capacity() < run_bytes_) {
    // Room for a whole run at once: growing by doubling would hold up to
    // twice the run's size.
    arena_.reserve(run_bytes_);
    items_.reserve(run_bytes_ / 64);
  }
  items_.push_back({arena_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(record.size())});
  arena_ += key;
  arena_ += record;
  if (arena_.size() + items_.size() * sizeof(Item) < run_bytes_) return true;
  return SpillRun();
}

void ExternalSort::SortItems() {
  const char* base = arena_.data();
  std::stable_sort(items_.begin(), items_.end(), [base](const Item& a, const Item& b) {
    return std::string_view(base + a.at, a.key) < std::string_view(base + b.at, b.key);
  });
}

bool ExternalSort::SpillRun() {
  SortItems();
  std::FILE* f = OpenTempFile(error_);
  if (f == nullptr) return false;
  runs_.push_back(f);
  std::string_view last;
  bool have_last = false;
  bool ok = true;
  for (const Item& item : items_) {
    const std::string_view key(arena_.data() + item.at, item.key);
    if (first_only_ && have_last && key == last) continue;
    last = key;
    have_last = true;
    if (!WriteEntry(f, key, std::string_view(arena_.data() + item.at + item.key, item.record))) {
      ok = false;
      break;
    }
  }
  if (!ok || std::fflush(f) != 0) {
    error_ = TempFileError(errno != 0 ? errno : EIO);
    return false;
  }
  items_.clear();
  arena_.clear();
  // Open runs stay few: the last kFanIn runs of one level become one run of
  // the next (consecutive runs, so equal keys keep their order).
  levels_.push_back(0);
  for (;;) {
    const size_t n = runs_.size();
    if (n < kFanIn) break;
    const int level = levels_.back();
    bool same = true;
    for (size_t k = n - kFanIn; k < n && same; ++k) same = levels_[k] == level;
    if (!same) break;
    std::FILE* out = MergeRuns(n - kFanIn, n);
    if (out == nullptr) return false;
    runs_.resize(n - kFanIn);
    levels_.resize(n - kFanIn);
    runs_.push_back(out);
    levels_.push_back(level + 1);
  }
  return true;
}

bool ExternalSort::Merge(const std::vector<std::FILE*>& runs, const Take& take) {
  std::vector<Cursor> cursors;
  // The runs are read once: closed here, before their buffers go.
  struct Closer {
    const std::vector<std::FILE*>& files;
    ~Closer() {
      for (std::FILE* f : files) std::fclose(f);
    }
  };
  const Closer closer{runs};
  cursors.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    Cursor& c = cursors.emplace_back();
    c.file = runs[i];
    c.number = i;
    std::setvbuf(c.file, c.buffer.get(), _IOFBF, kReadBuffer);
    if (std::fseek(c.file, 0, SEEK_SET) != 0) {
      error_ = TempFileError(errno);
      return false;
    }
  }
  auto later = [&](size_t a, size_t b) {  // the heap's top is the smallest
    const std::string_view ka = cursors[a].Key(), kb = cursors[b].Key();
    return ka != kb ? ka > kb : a > b;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  auto advance = [&](size_t i) {
    if (cursors[i].Next()) {
      heap.push(i);
      return true;
    }
    if (!std::ferror(cursors[i].file)) return true;
    error_ = TempFileError(errno != 0 ? errno : EIO);
    return false;
  };
  for (size_t i = 0; i < cursors.size(); ++i) {
    if (!advance(i)) return false;
  }
  std::string last;
  bool have_last = false;
  while (!heap.empty()) {
    const size_t i = heap.top();
    heap.pop();
    const Cursor& c = cursors[i];
    if (!(first_only_ && have_last && c.Key() == last)) {
      take(c.Key(), c.Record());
      if (first_only_) {
        last.assign(c.Key());
        have_last = true;
      }
    }
    if (!advance(i)) return false;
  }
  return true;
}

std::FILE* ExternalSort::MergeRuns(size_t from, size_t to) {
  const std::vector<std::FILE*> group(runs_.begin() + static_cast<std::ptrdiff_t>(from),
                                      runs_.begin() + static_cast<std::ptrdiff_t>(to));
  for (size_t k = from; k < to; ++k) runs_[k] = nullptr;  // Merge closes them
  std::FILE* out = OpenTempFile(error_);
  if (out == nullptr) {
    for (std::FILE* f : group) std::fclose(f);
    return nullptr;
  }
  bool written = true;
  const bool read = Merge(group, [&](std::string_view key, std::string_view record) {
    if (written && !WriteEntry(out, key, record)) written = false;
  });
  if (read && (!written || std::fflush(out) != 0)) error_ = TempFileError(errno != 0 ? errno : EIO);
  if (!read || !written || !error_.empty()) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

bool ExternalSort::Finish(const Take& take) {
  if (runs_.empty()) {
    // All in memory: sorted and passed on as it is.
    SortItems();
    std::string_view last;
    bool have_last = false;
    for (const Item& item : items_) {
      const std::string_view key(arena_.data() + item.at, item.key);
      if (first_only_ && have_last && key == last) continue;
      last = key;
      have_last = true;
      take(key, std::string_view(arena_.data() + item.at + item.key, item.record));
    }
    items_.clear();
    arena_ = std::string();
    return true;
  }
  if (!items_.empty() && !SpillRun()) return false;
  arena_ = std::string();
  items_ = std::vector<Item>();
  // Too many runs for one merge: consecutive groups become one run each,
  // which keeps the order of equal keys.
  while (runs_.size() > kFanIn) {
    std::vector<std::FILE*> merged;
    for (size_t from = 0; from < runs_.size(); from += kFanIn) {
      std::FILE* out = MergeRuns(from, std::min(from + kFanIn, runs_.size()));
      if (out == nullptr) {
        for (std::FILE* f : merged) std::fclose(f);
        return false;
      }
      merged.push_back(out);
    }
    runs_.swap(merged);
  }
  levels_.clear();
  const std::vector<std::FILE*> runs = std::exchange(runs_, {});
  return Merge(runs, take);
}

}  // namespace emailextract
