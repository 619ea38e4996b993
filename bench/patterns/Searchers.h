// The engines of the pattern benchmark behind one interface: ours (a
// TRegExpr driven by Exec/ExecNext, as a library user drives it), PCRE2
// with and without JIT, RE2 and Boost.Regex. Every one finds all matches
// the same way: leftmost-first, the next search where the last match
// ended, one unit later after an empty match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Kinds.h"

namespace patternbench {

// The haystack as every engine takes it. The text is ASCII, so a byte
// offset is also an offset in 16-bit units.
struct Haystack {
  std::string bytes;
  std::u16string wide;
  std::vector<std::string_view> lines;  // without their LF
  std::vector<std::u16string> wideLines;
  std::vector<uint64_t> lineStarts;
};

// Takes the matches of a pass: their number and a hash of their offsets,
// and the offsets themselves when asked to keep them.
class Sink {
 public:
  explicit Sink(bool keep = false) : keep_(keep) {}
  void Add(uint64_t start, uint64_t end) {
    ++count_;
    hash_ = (hash_ ^ start) * 0x100000001b3ull;
    hash_ = (hash_ ^ end) * 0x100000001b3ull;
    if (keep_) matches_.push_back({start, end});
  }
  uint64_t Count() const { return count_; }
  uint64_t Hash() const { return hash_; }
  const std::vector<std::pair<uint64_t, uint64_t>>& Matches() const { return matches_; }

 private:
  bool keep_;
  uint64_t count_ = 0;
  uint64_t hash_ = 0xcbf29ce484222325ull;
  std::vector<std::pair<uint64_t, uint64_t>> matches_;
};

class Searcher {
 public:
  virtual ~Searcher() = default;
  // Compiles the kind's pattern; an empty string, or why it cannot.
  virtual std::string Prepare(const Kind& kind) = 0;
  // All matches in the whole haystack, or line by line (one search per
  // line, offsets from the haystack's start). Throws std::runtime_error
  // when the engine reports an error.
  virtual void Whole(const Haystack& h, Sink& sink) = 0;
  virtual void Lines(const Haystack& h, Sink& sink) = 0;
};

struct EngineInfo {
  const char* id;
  const char* label;
};

// ours, ours-exec, pcre2-jit, pcre2-jit16 (PCRE2-JIT on the 16-bit text),
// pcre2, re2, boost. MakeSearcher also makes "scan16" and
// "memchr", the memory's speed for comparison (a scan for a unit that never
// occurs, over the 16-bit text and over the bytes), which are no engines.
const std::vector<EngineInfo>& Engines();
std::unique_ptr<Searcher> MakeSearcher(std::string_view id);

}  // namespace patternbench
