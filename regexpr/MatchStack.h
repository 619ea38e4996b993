// Engine-internal: the backtracking stack and the thread's pool of spare
// memory it draws its blocks from.
//
// The interpreter (Matcher.h) records every choice and every change a
// failure must undo as a frame on this stack; the stack grows in fixed-size
// blocks so that growing never copies, and the blocks (and the copy of an
// input) outlive the expression object in a per-thread pool, so that the
// next object does not pay the page faults of fresh memory again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace regexpr {

// Kinds of stack frames. A frame is a run of int32 values whose last value
// is its tag: kind in the low 8 bits, a small argument above.
enum FrameKind : int32_t {
  kUndoStart = 1,   // old startp[n]                 | n
  kUndoEnd,         // old endp[n]                   | n
  kUndoLoopIdx,     // old LoopStackIdx
  kUndoLoopPass,    // old counter, old pass start   | level
  kUndoPassStart,   // old pass start, loop id
  kChoiceBranch,    // position, BRANCH: try the alternatives after it
  kChoiceStarHead,  // old pass start, position, BRANCH: leave the "x*" loop
  kChoiceRepeat,    // start, count, repeat node: try the next count
  kChoiceLoopExit,  // position, LOOP: leave the counted loop
  kChoiceLoopMore,  // position, LOOPNG: make one more pass
  kMemoMark,        // position, slot: reached when all after it failed
};

// An object's copy of its input and the terminator after it: storage for
// Capacity() units, of which only what was copied into it is written (a
// copy into fresh storage touches each page once, by the copy).
class InputCopy {
 public:
  char16_t* Data() const { return units_.get(); }
  size_t Capacity() const { return capacity_; }
  void Swap(InputCopy& other) noexcept {
    units_.swap(other.units_);
    std::swap(capacity_, other.capacity_);
  }
  // Fresh storage for `units`, what the buffer held dropped.
  void Allocate(size_t units) {
    units_.reset();
    units_ = std::make_unique_for_overwrite<char16_t[]>(units);
    capacity_ = units;
  }

 private:
  std::unique_ptr<char16_t[]> units_;
  size_t capacity_ = 0;
};

// Large buffers left behind by a thread's expression objects: blocks of
// backtracking stacks and the copy of an input. Memory that is touched for
// the first time costs a page fault per page, which for inputs of many
// megabytes costs more than the search itself; the next object on the same
// thread (the tool makes one per file) takes them over instead. Each
// thread keeps a bounded amount, freed when it ends (MatchStack.cpp).
namespace spare {
inline constexpr size_t kBlockValues = size_t{1} << 16;  // values per stack block (256 KiB)
std::unique_ptr<int32_t[]> TakeBlock();
void GiveBlock(std::unique_ptr<int32_t[]> block);
// Gives `buffer` room for `units`: its own, a kept buffer's (swapped in),
// or new storage (backed by large pages where the system has them, when
// it is large); what it held is not kept. GiveInput keeps the larger of
// `buffer` and the kept one, up to a bound set by the machine's memory.
void TakeInput(InputCopy& buffer, size_t units);
void GiveInput(InputCopy& buffer);
}  // namespace spare

// The heap stack of frames: a chain of fixed-size blocks, so that growing
// never copies what is already on it. It keeps its first blocks between
// searches.
class BacktrackStack {
 public:
  BacktrackStack() = default;
  ~BacktrackStack();
  BacktrackStack(const BacktrackStack&) = delete;
  BacktrackStack& operator=(const BacktrackStack&) = delete;

  void Clear() {
    block_ = 0;
    if (!blocks_.empty()) SetBlock(0, 0);
  }
  bool Empty() const { return top_ == begin_ && block_ == 0; }
  void Push(int32_t v) {
    if (top_ == end_) NextBlock();
    *top_++ = v;
  }
  void Push(int32_t a, int32_t tag) {
    Push(a);
    Push(tag);
  }
  void Push(int32_t a, int32_t b, int32_t tag) {
    Push(a);
    Push(b);
    Push(tag);
  }
  void Push(int32_t a, int32_t b, int32_t c, int32_t tag) {
    Push(a);
    Push(b);
    Push(c);
    Push(tag);
  }
  int32_t Pop() {
    if (top_ == begin_) PreviousBlock();
    return *--top_;
  }
  // Bytes held by the blocks.
  size_t CapacityBytes() const { return blocks_.size() * kBlockValues * sizeof(int32_t); }
  // Gives the blocks beyond the first few back after the search that needed them.
  void Trim() {
    if (blocks_.size() > kKeptBlocks) TrimBlocks();
  }

 private:
  static constexpr size_t kBlockValues = spare::kBlockValues;
  static constexpr size_t kKeptBlocks = 4;
  void SetBlock(size_t index, size_t used) {
    begin_ = blocks_[index].get();
    end_ = begin_ + kBlockValues;
    top_ = begin_ + used;
  }
  void NextBlock();
  void TrimBlocks();
  void PreviousBlock() { SetBlock(--block_, kBlockValues); }

  std::vector<std::unique_ptr<int32_t[]>> blocks_;
  size_t block_ = 0;  // index of the block that holds the top
  int32_t* begin_ = nullptr;
  int32_t* end_ = nullptr;
  int32_t* top_ = nullptr;
};

}  // namespace regexpr
