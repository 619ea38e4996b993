// Tables that the matcher derives from a compiled program: a bitmap for the
// member list of every class node, and the shape of every loop built from
// BRANCH and BACK nodes (for the empty-pass guard). The program itself, its
// dump and its matches stay exactly as compiled.
#include <algorithm>

#include "Matcher.h"

namespace regexpr {

void CharSet::Assign(const char16_t* members, size_t count) {
  std::fill(std::begin(low_), std::end(low_), 0);
  high_.clear();
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = members[i];
    if (c < 256) {
      low_[c >> 6] |= uint64_t{1} << (c & 63);
    } else {
      high_.push_back(c);
    }
  }
  std::sort(high_.begin(), high_.end());
  high_.erase(std::unique(high_.begin(), high_.end()), high_.end());
}

void BacktrackStack::NextBlock() {
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique_for_overwrite<int32_t[]>(kBlockValues));
    SetBlock(0, 0);
    return;
  }
  if (++block_ == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<int32_t[]>(kBlockValues));
  SetBlock(block_, 0);
}

void BacktrackStack::Trim() {
  if (blocks_.size() <= kKeptBlocks) return;
  blocks_.resize(kKeptBlocks);
  Clear();
}

namespace {

// Units that the node at p occupies (head and operand), or 0 when the node
// is not a valid one or runs past the end of the program.
int32_t NodeSize(const std::vector<char16_t>& prog, int32_t p) {
  const auto size = static_cast<int32_t>(prog.size());
  if (p + kNodeHead > size) return 0;
  int32_t n = kNodeHead;
  switch (prog[p]) {
    case EXACTLY:
    case EXACTLY_CI:
    case ANYOF:
    case ANYBUT:
    case ANYOF_CI:
    case ANYBUT_CI:
      while (p + n < size && prog[p + n] != 0) ++n;
      ++n;  // the terminator
      break;
    case ANYOFTINYSET:
    case ANYBUTTINYSET:
      n += 3;
      break;
    case BSUBEXP:
    case BSUBEXP_CI:
      n += 1;
      break;
    case BRACES:
    case BRACESNG:
      n = kBracesHead;
      break;  // the operand node follows as a node of its own
    case LOOP:
    case LOOPNG:
      n = kLoopSize;
      break;
    default: {
      const char16_t op = prog[p];
      const bool group = (op > OPEN && op < OPEN + NSUBEXP) || (op > CLOSE && op < CLOSE + NSUBEXP);
      const bool plain = op <= NOTBOUND && op != 27;
      if (!group && !plain) return 0;
    }
  }
  return p + n <= size ? n : 0;
}

bool IsBranch(const std::vector<char16_t>& prog, int32_t node) {
  return node >= 0 && prog[node] == BRANCH;
}

}  // namespace

void ProgramTables::Build(const std::vector<char16_t>& prog) {
  program = prog;
  const size_t size = prog.size();
  classIndex.assign(size, -1);
  role.assign(size, kNoRole);
  loopId.assign(size, -1);
  classes.clear();
  loopCount = 0;
  if (size == 0) return;

  // Walk the nodes in physical order, as the dump does.
  int32_t prev = -1;
  for (int32_t p = 1;;) {
    const int32_t n = NodeSize(prog, p);
    if (n == 0) break;  // a corrupt node: the interpreter reports it when it gets there
    switch (prog[p]) {
      case ANYOF:
      case ANYBUT:
      case ANYOF_CI:
      case ANYBUT_CI: {
        CharSet set;
        set.Assign(prog.data() + p + kNodeHead, static_cast<size_t>(n - kNodeHead - 1));
        classIndex[p] = static_cast<int32_t>(classes.size());
        classes.push_back(std::move(set));
        break;
      }
      case BACK:
        ClassifyBack(prev, p);
        break;
      default:
        break;
    }
    if (prog[p] == END) break;
    prev = p;
    p += n;
  }
}

// Recognises the two loops that end in a BACK node:
//   "x*": BRANCH a, x, BACK, BRANCH b, NOTHING, where BACK links back to
//         BRANCH a, whose first alternative is x;
//   "x+": x, BRANCH a, BACK, BRANCH b, NOTHING, where BACK is BRANCH a's
//         first alternative and links back to x's first node.
void ProgramTables::ClassifyBack(int32_t prev, int32_t back) {
  const int32_t target = NextNodeIndex(program.data(), back);
  if (target < 0 || target >= back) return;
  const int32_t id = loopCount;
  if (IsBranch(program, prev) && prev + kNodeHead == back) {
    if (!IsBranch(program, NextNodeIndex(program.data(), prev))) return;
    if (role[target] != kNoRole || role[prev] != kNoRole) return;
    role[target] = kPlusStart;
    role[prev] = kPlusEnd;
    loopId[target] = loopId[prev] = id;
  } else if (IsBranch(program, target) && IsBranch(program, NextNodeIndex(program.data(), target))) {
    if (role[target] != kNoRole) return;
    role[target] = kStarHead;
    role[back] = kStarBack;
    loopId[target] = loopId[back] = id;
  } else {
    return;
  }
  ++loopCount;
}

}  // namespace regexpr
