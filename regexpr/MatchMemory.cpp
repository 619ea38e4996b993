// The thread's spare memory (see Matcher.h): stack blocks and one input
// buffer that dead expression objects gave back.
#include <utility>

#include "Matcher.h"

namespace regexpr::spare {

namespace {

// At most 64 MiB of stack blocks, and one input buffer of 256 KiB to
// 256 MiB: smaller buffers come cheaply from the allocator, larger ones are
// not worth keeping alive.
constexpr size_t kMaxBlocks = 256;
constexpr size_t kMinInputUnits = size_t{1} << 17;
constexpr size_t kMaxInputUnits = size_t{1} << 27;

struct Memory {
  std::vector<std::unique_ptr<int32_t[]>> blocks;
  std::vector<char16_t> input;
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

void TakeInput(std::vector<char16_t>& buffer, size_t units) {
  std::vector<char16_t>& kept = Kept().input;
  if (buffer.capacity() >= units || kept.capacity() < units) return;
  buffer.swap(kept);
}

void GiveInput(std::vector<char16_t>& buffer) {
  std::vector<char16_t>& kept = Kept().input;
  const size_t units = buffer.capacity();
  if (units < kMinInputUnits || units > kMaxInputUnits || units <= kept.capacity()) return;
  buffer.swap(kept);  // the smaller one goes with the dying object
}

}  // namespace regexpr::spare
