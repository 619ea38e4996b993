// The backtracking stack's blocks and the thread's spare memory
// (MatchStack.h): stack blocks and one input buffer that dead expression
// objects gave back.
#include "MatchStack.h"

#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace regexpr {

BacktrackStack::~BacktrackStack() {
  for (auto& block : blocks_) spare::GiveBlock(std::move(block));
}

void BacktrackStack::NextBlock() {
  if (blocks_.empty()) {
    blocks_.push_back(spare::TakeBlock());
    SetBlock(0, 0);
    return;
  }
  if (++block_ == blocks_.size()) blocks_.push_back(spare::TakeBlock());
  SetBlock(block_, 0);
}

void BacktrackStack::TrimBlocks() {
  for (size_t i = kKeptBlocks; i < blocks_.size(); ++i) spare::GiveBlock(std::move(blocks_[i]));
  blocks_.resize(kKeptBlocks);
  Clear();
}

namespace spare {

namespace {

// At most 64 MiB of stack blocks, and one input buffer of 256 KiB or more:
// smaller buffers come cheaply from the allocator. A large one is kept up
// to a sixteenth of the machine's memory (at least 256 MiB): a tool that
// searches one large file after another on a thread then copies each into
// memory already mapped, instead of faulting in fresh pages for every one.
constexpr size_t kMaxBlocks = 256;
constexpr size_t kMinInputUnits = size_t{1} << 17;

size_t MaxInputUnits() {
  static const size_t units = [] {
    size_t bytes = size_t{1} << 28;
#if defined(__linux__)
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
      bytes = std::max(bytes, static_cast<size_t>(pages) / 16 * static_cast<size_t>(pageSize));
#endif
    return bytes / sizeof(char16_t);
  }();
  return units;
}

struct Memory {
  std::vector<std::unique_ptr<int32_t[]>> blocks;
  InputCopy input;
};

Memory& Kept() {
  thread_local Memory memory;
  return memory;
}

}  // namespace

std::unique_ptr<int32_t[]> TakeBlock() {
  auto& blocks = Kept().blocks;
  if (blocks.empty()) return std::make_unique_for_overwrite<int32_t[]>(kBlockValues);
  std::unique_ptr<int32_t[]> block = std::move(blocks.back());
  blocks.pop_back();
  return block;
}

void GiveBlock(std::unique_ptr<int32_t[]> block) {
  auto& blocks = Kept().blocks;
  if (block && blocks.size() < kMaxBlocks) blocks.push_back(std::move(block));
}

namespace {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with large pages: a first touch then faults once per 2 MiB instead of
// once per 4 KiB, which for a fresh buffer of tens of megabytes costs less
// than the copy into it instead of several times more. Only a hint: where
// the system has no such pages, or refuses, the buffer is as before.
void AdviseLargePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (begin + bytes) & ~(kLargePage - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

constexpr size_t kLargePageUnits = size_t{1} << 21;  // 4 MiB of text and more

}  // namespace

void TakeInput(InputCopy& buffer, size_t units) {
  InputCopy& kept = Kept().input;
  if (buffer.Capacity() >= units) return;
  if (kept.Capacity() >= units) {
    buffer.Swap(kept);
    return;
  }
  buffer.Allocate(units);
  if (units >= kLargePageUnits) AdviseLargePages(buffer.Data(), units * sizeof(char16_t));
}

void GiveInput(InputCopy& buffer) {
  InputCopy& kept = Kept().input;
  const size_t units = buffer.Capacity();
  if (units < kMinInputUnits || units > MaxInputUnits() || units <= kept.Capacity()) return;
  buffer.Swap(kept);  // the smaller one goes with the dying object
}

}  // namespace spare
}  // namespace regexpr
