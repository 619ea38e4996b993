// What can come first from a node (MatchFirstUnits.h): one recursive walk
// over the program's links, whose first consuming nodes either add their
// units (or their whole literal) or end the walk with "unknown".
#include "MatchFirstUnits.h"

#include "MatchScan.h"
#include "Program.h"

namespace regexpr {

namespace {

// Alternatives and repeats nested deeper than this are not followed.
constexpr int kMaxDepth = 16;

}  // namespace

bool FirstUnitWalk::Units(int32_t node, std::vector<char16_t>& units) {
  units.clear();
  units_ = &units;
  literals_ = nullptr;
  others_ = nullptr;
  return Walk(node, 0) && units.size() <= limit_;
}

bool FirstUnitWalk::Literals(int32_t node, std::vector<std::u16string>& units,
                             std::vector<std::u16string>& others) {
  units.clear();
  others.clear();
  units_ = nullptr;
  literals_ = &units;
  others_ = &others;
  return s_ != nullptr && Walk(node, 0);
}

bool FirstUnitWalk::Walk(int32_t node, int depth) {
  const char16_t* prog = t_.program.data();
  if (depth > kMaxDepth || (units_ != nullptr && units_->size() > limit_)) return false;
  for (;;) {
    if (node < 0) return false;
    const char16_t op = prog[node];
    const int32_t next = NextNodeIndex(prog, node);
    switch (KindOf(op)) {
      case NodeKind::kLiteral:
      case NodeKind::kOneChar:
        return Take(op, prog + node + kNodeHead);
      case NodeKind::kBranch:
        if (next >= 0 && prog[next] == BRANCH) {
          for (int32_t b = node; b >= 0 && prog[b] == BRANCH; b = NextNodeIndex(prog, b)) {
            if (!Walk(b + kNodeHead, depth + 1)) return false;
          }
          return true;
        }
        node += kNodeHead;  // a single alternative chooses nothing
        continue;
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kOpen:
      case NodeKind::kClose:
        node = next;  // consumes nothing: the next consumer decides
        continue;
      case NodeKind::kRepeat: {
        // A literal run cannot begin inside a repeat's copies.
        if (literals_ != nullptr || t_.classIndex[node] < 0) return false;
        const RepeatShape& r = t_.repeats[t_.classIndex[node]];
        if (r.backRef || r.max <= 0) return false;
        if (!Walk(r.operand, depth + 1)) return false;
        if (r.min > 0) return true;
        node = r.next;  // zero copies: what follows comes first
        continue;
      }
      case NodeKind::kEnd:
      case NodeKind::kLineChar:
      case NodeKind::kBackRef:
      case NodeKind::kBack:
      case NodeKind::kLoopEntry:
      case NodeKind::kLoop:
      case NodeKind::kInvalid:
        return false;  // END, loops, back-references
    }
    return false;
  }
}

// The first consuming node of one way.
bool FirstUnitWalk::Take(char16_t op, const char16_t* operand) {
  if (literals_ != nullptr) {
    if (KindOf(op) != NodeKind::kLiteral || operand[0] == 0) return false;
    if (literals_->size() >= PrefixSet::kMaxPrefixes) return false;
    std::u16string units(operand), others;
    if (op == EXACTLY_CI) {
      for (char16_t c : units) others += s_->invert(c);
      invertFrom += units;
      invertTo += others;
    }
    literals_->push_back(std::move(units));
    others_->push_back(std::move(others));
    return true;
  }
  std::vector<char16_t>& out = *units_;
  switch (op) {
    case EXACTLY:
      if (operand[0] == 0) return false;
      out.push_back(operand[0]);
      return true;
    case EXACTLY_CI: {
      if (s_ == nullptr || operand[0] == 0) return false;  // the case inversion decides
      const char16_t other = s_->invert(operand[0]);
      out.push_back(operand[0]);
      out.push_back(other);
      invertFrom += operand[0];
      invertTo += other;
      return true;
    }
    case ANYDIGIT:
      for (char16_t c = u'0'; c <= u'9'; ++c) out.push_back(c);
      return true;
    case ANYOF:
      for (const char16_t* m = operand; *m != 0; ++m) out.push_back(*m);
      return true;
    case ANYLETTER:
      if (s_ == nullptr) return false;
      out.insert(out.end(), s_->word.begin(), s_->word.end());
      return true;
    case ANYSPACE:
      if (s_ == nullptr) return false;
      out.insert(out.end(), s_->space.begin(), s_->space.end());
      return true;
    default:
      return false;  // too many units to list
  }
}

bool FirstUnitsFrom(const ProgramTables& tables, const MatchSettings& settings, int32_t node,
                    std::vector<char16_t>& units) {
  FirstUnitWalk walk(tables, &settings, kMaxStartUnits);
  return walk.Units(node, units) && walk.invertFrom.empty();
}

}  // namespace regexpr
