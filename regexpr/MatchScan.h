// Engine-internal: scans of the input for one unit, a literal, a set of
// units or the text's terminator (MatchScan.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace regexpr {

// A set of 16-bit units to scan for: up to kListed units are compared
// eight at a time with SSE2; a larger set is a bitmap of all 65536 units.
class UnitSet {
 public:
  static constexpr size_t kListed = 8;
  void Assign(std::vector<char16_t> units);
  bool Empty() const { return units_.empty(); }
  const std::vector<char16_t>& Units() const { return units_; }
  bool Contains(char16_t c) const {
    if (!bits_.empty()) return ((bits_[c >> 6] >> (c & 63)) & 1) != 0;
    for (char16_t u : units_) {
      if (u == c) return true;
    }
    return false;
  }
  // The first position in [from, to) that holds a unit of the set, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;

 private:
  std::vector<char16_t> units_;  // sorted, distinct
  std::vector<uint64_t> bits_;   // when there are more than kListed
};

// The first position in [from, to) where the `length` units of `literal`
// occur in full before `to`, or `to`.
const char16_t* FindLiteral(const char16_t* from, const char16_t* to, const char16_t* literal,
                            int32_t length);

// The first position in [from, to) that holds c, or `to`.
const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c);
// Finds the first U+0000 in [from, limit) (limit when there is none) and
// sets `first` to the first c before it, or to it when there is none.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, char16_t c,
                               const char16_t*& first);

}  // namespace regexpr
