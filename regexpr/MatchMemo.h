// Engine-internal: the failure memo, which makes matching linear in the
// input for programs without back-references (the algorithm is described in
// MatchMemo.cpp; its plan is part of the program tables, MatchTables.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace regexpr {

// The failure memo of one search: one bit per (slot, position) from the
// search's start to the end of the input. A bit is set when everything
// that can happen from that memo node at that position (with the loop
// counters of the slot's state) has failed.
class FailureMemo {
 public:
  // Sizes and clears the memo; false when it would need more memory than
  // the memo may take for this input.
  bool Reset(int32_t slots, int32_t base, int32_t end);
  bool Test(int32_t slot, int32_t pos) const {
    const size_t bit = Bit(slot, pos);
    return ((bits_[bit >> 6] >> (bit & 63)) & 1) != 0;
  }
  void Set(int32_t slot, int32_t pos) {
    const size_t bit = Bit(slot, pos);
    bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  size_t CapacityBytes() const { return bits_.capacity() * sizeof(uint64_t); }

 private:
  size_t Bit(int32_t slot, int32_t pos) const {
    return static_cast<size_t>(slot) * width_ + static_cast<size_t>(pos - base_);
  }
  std::vector<uint64_t> bits_;
  int32_t base_ = 0;
  size_t width_ = 0;
};

}  // namespace regexpr
