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

void BacktrackStack::Trim() {
  if (blocks_.size() <= kKeptBlocks) return;
  for (size_t i = kKeptBlocks; i < blocks_.size(); ++i) spare::GiveBlock(std::move(blocks_[i]));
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

bool IsRepeat(char16_t op) {
  return op == STAR || op == PLUS || op == BRACES || op == STARNG || op == PLUSNG || op == BRACESNG;
}

}  // namespace

void ProgramTables::Build(const std::vector<char16_t>& prog) {
  program = prog;
  const size_t size = prog.size();
  classIndex.assign(size, -1);
  role.assign(size, kNoRole);
  loopId.assign(size, -1);
  classes.clear();
  repeats.clear();
  loopCount = 0;
  leadRepeat = -1;
  nodes_.clear();
  backLoops_.clear();
  loopEntries_.clear();
  unclassifiedBack_ = false;
  bool complete = false;
  if (size == 0) {
    PlanMemo();
    return;
  }

  // Walk the nodes in physical order, as the dump does.
  int32_t prev = -1;
  for (int32_t p = 1;;) {
    const int32_t n = NodeSize(prog, p);
    if (n == 0) break;  // a corrupt node: the interpreter reports it when it gets there
    nodes_.push_back(p);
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
        if (!ClassifyBack(prev, p)) unclassifiedBack_ = true;
        break;
      case LOOPENTRY:
        loopEntries_.push_back(p);
        break;
      default:
        if (IsRepeat(prog[p])) {
          classIndex[p] = static_cast<int32_t>(repeats.size());
          repeats.push_back(DecodeRepeat(p));
        }
    }
    if (prog[p] == END) {
      complete = true;
      break;
    }
    prev = p;
    p += n;
  }
  // The look-ahead test needs the classes, whose nodes follow their repeat.
  for (RepeatShape& s : repeats) {
    if (s.lookahead < 0 || s.backRef) continue;
    const auto c = static_cast<char16_t>(s.lookahead);
    const char16_t* operand = program.data() + s.operand;
    s.lookaheadKnown = true;
    switch (operand[0]) {
      case ANY:
        s.lookaheadExcluded = false;
        break;
      case EXACTLY:
        s.lookaheadExcluded = c != operand[kNodeHead];
        break;
      case ANYDIGIT:
        s.lookaheadExcluded = !(c >= u'0' && c <= u'9');
        break;
      case NOTDIGIT:
        s.lookaheadExcluded = c >= u'0' && c <= u'9';
        break;
      case ANYOF:
        s.lookaheadExcluded = !classes[classIndex[s.operand]].Contains(c);
        break;
      case ANYBUT:
        s.lookaheadExcluded = classes[classIndex[s.operand]].Contains(c);
        break;
      default:
        s.lookaheadKnown = false;  // depends on settings or the case inversion
    }
  }
  FindLeadRepeat();
  if (!complete) unclassifiedBack_ = true;  // no memo for a program the walk cannot follow
  PlanMemo();
}

void ProgramTables::FindLeadRepeat() {
  // The whole expression is BRANCH -> ... -> END; with a single alternative
  // the BRANCH makes no choice and its operand is the first piece.
  const char16_t* prog = program.data();
  if (program.size() < 2 * kNodeHead + 1 || prog[1] != BRANCH) return;
  const int32_t next = NextNodeIndex(prog, 1);
  if (next >= 0 && prog[next] == BRANCH) return;
  int32_t node = 1 + kNodeHead;
  // Empty nodes that always pass and record nothing.
  while (node >= 0 && (prog[node] == NOTHING || prog[node] == COMMENT)) node = NextNodeIndex(prog, node);
  if (node < 0 || !IsRepeat(prog[node]) || classIndex[node] < 0) return;
  if (repeats[classIndex[node]].backRef) return;
  leadRepeat = node;
}

RepeatShape ProgramTables::DecodeRepeat(int32_t node) const {
  RepeatShape s;
  const char16_t* n = program.data() + node;
  switch (n[0]) {
    case STAR:
    case STARNG:
      s.min = 0, s.max = kUnlimited;
      break;
    case PLUS:
    case PLUSNG:
      s.min = 1, s.max = kUnlimited;
      break;
    default:
      s.min = BracesMin(n), s.max = BracesMax(n);
  }
  s.greedy = n[0] == STAR || n[0] == PLUS || n[0] == BRACES;
  s.operand = node + (n[0] == BRACES || n[0] == BRACESNG ? kBracesHead : kNodeHead);
  s.backRef = program[s.operand] == BSUBEXP || program[s.operand] == BSUBEXP_CI;
  s.next = NextNodeIndex(program.data(), node);
  if (s.next >= 0 && program[s.next] == EXACTLY) s.lookahead = program[s.next + kNodeHead];
  return s;
}

// Recognises the two loops that end in a BACK node:
//   "x*": BRANCH a, x, BACK, BRANCH b, NOTHING, where BACK links back to
//         BRANCH a, whose first alternative is x;
//   "x+": x, BRANCH a, BACK, BRANCH b, NOTHING, where BACK is BRANCH a's
//         first alternative and links back to x's first node.
bool ProgramTables::ClassifyBack(int32_t prev, int32_t back) {
  const int32_t target = NextNodeIndex(program.data(), back);
  if (target < 0 || target >= back) return false;
  const int32_t id = loopCount;
  if (IsBranch(program, prev) && prev + kNodeHead == back) {
    if (!IsBranch(program, NextNodeIndex(program.data(), prev))) return false;
    if (role[target] != kNoRole || role[prev] != kNoRole) return false;
    role[target] = kPlusStart;
    role[prev] = kPlusEnd;
    loopId[target] = loopId[prev] = id;
    backLoops_.push_back({target, prev});  // a pass: from x's first node to BRANCH a
  } else if (IsBranch(program, target) && IsBranch(program, NextNodeIndex(program.data(), target))) {
    if (role[target] != kNoRole) return false;
    role[target] = kStarHead;
    role[back] = kStarBack;
    loopId[target] = loopId[back] = id;
    backLoops_.push_back({target + kNodeHead, back});  // a pass: from x's first node to BACK
  } else {
    return false;
  }
  ++loopCount;
  return true;
}

}  // namespace regexpr
