// Engine-internal: a process-wide cache of immutable objects built from a
// key (the search plan of a program and its settings, the DFA's automaton),
// so that the fresh object the tool makes for every file finds them built.
// Any thread may ask; what it gets is never changed again, so threads share
// it without locks once they hold it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace regexpr {

// Appends a part to a cache key: its length, then its units.
inline void AppendKeyPart(std::u16string& key, const char16_t* units, size_t length) {
  key += static_cast<char16_t>(length >> 16);
  key += static_cast<char16_t>(length);
  key.append(units, length);
}

// The most recently used objects, up to kBytes in all (as their builder
// counts them). Get builds outside the lock: two threads that ask for the
// same new key at once both build it and keep their own (equal) copy.
template <typename T, size_t kBytes>
class SharedCache {
 public:
  // The object for `key`, made by build() -> std::shared_ptr<const T>
  // (nullptr is kept too) when not cached; bytes(object) is its size.
  template <typename Build, typename Bytes>
  std::shared_ptr<const T> Get(std::u16string key, Build&& build, Bytes&& bytes) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (size_t k = 0; k < entries_.size(); ++k) {
        if (entries_[k].key == key) {
          const auto at = entries_.begin() + static_cast<std::ptrdiff_t>(k);
          std::rotate(entries_.begin(), at, at + 1);
          return entries_.front().value;
        }
      }
    }
    std::shared_ptr<const T> value = build();
    const size_t size = key.size() * sizeof(char16_t) + (value != nullptr ? bytes(*value) : 0);
    if (size > kBytes / 4) return value;
    const std::lock_guard<std::mutex> hold(lock_);
    entries_.insert(entries_.begin(), Entry{std::move(key), value, size});
    size_t total = 0;
    size_t keep = 0;
    while (keep < entries_.size() && total + entries_[keep].bytes <= kBytes) total += entries_[keep++].bytes;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(keep), entries_.end());
    return value;
  }

 private:
  struct Entry {
    std::u16string key;
    std::shared_ptr<const T> value;
    size_t bytes;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace regexpr
