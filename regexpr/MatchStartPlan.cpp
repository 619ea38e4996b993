// The start plan: where the attempts of a search can start, worked out by
// the planner from the program and the object's settings (MatchSearch.h),
// and the units that can come first from a node, which the planner also
// asks for the follow sets that depend on the settings.
#include <algorithm>
#include <cstring>

#include "MatchSearch.h"
#include "Program.h"

namespace regexpr {

// --- The start plan ---

namespace {

constexpr size_t kMaxStartUnits = 4096;

// Collects the units that the first consuming node of every way from a
// node can consume, as ProgramTables::FirstChars does for the follow sets,
// but with the object's settings: the word and space classes by their
// members, a case-insensitive literal by its character and that
// character's inversion (the literal test accepts exactly those two). False
// when some way can succeed without consuming, or consumes through a node
// whose units are too many to list (ANY, the negated classes, the
// case-insensitive classes).
//
// Given `literals`, it collects instead the literal that the first
// consuming node of every way consumes in full (with each unit's inversion
// for a case-insensitive one), and is false when some way begins with
// anything else.
class FirstUnits {
 public:
  struct Literals {
    std::vector<std::u16string> units, others;
  };
  FirstUnits(const ProgramTables& tables, const StartPlan::Settings& settings, StartPlan& plan,
             std::vector<char16_t>& out, Literals* literals = nullptr)
      : t_(tables), s_(settings), plan_(plan), out_(out), literals_(literals) {}

  bool Walk(int32_t node, int depth) {
    const char16_t* prog = t_.program.data();
    if (depth > 16 || out_.size() > kMaxStartUnits) return false;
    for (;;) {
      if (node < 0) return false;
      const char16_t op = prog[node];
      const char16_t* operand = prog + node + kNodeHead;
      const int32_t next = NextNodeIndex(prog, node);
      switch (KindOf(op)) {
        case NodeKind::kLiteral:
          if (operand[0] == 0) return false;
          if (literals_ != nullptr) return Literal(op, operand);
          out_.push_back(operand[0]);
          if (op == EXACTLY_CI) {
            const char16_t other = s_.invert(operand[0]);
            out_.push_back(other);
            plan_.invertFrom += operand[0];
            plan_.invertTo += other;
          }
          return true;
        case NodeKind::kOneChar:
          return literals_ == nullptr && OneChar(op, operand);
        case NodeKind::kBranch:
          if (next >= 0 && prog[next] == BRANCH) {
            for (int32_t b = node; b >= 0 && prog[b] == BRANCH; b = NextNodeIndex(prog, b)) {
              if (!Walk(b + kNodeHead, depth + 1)) return false;
            }
            return true;
          }
          node += kNodeHead;
          continue;
        case NodeKind::kAssertion:
        case NodeKind::kEmpty:
        case NodeKind::kOpen:
        case NodeKind::kClose:
          node = next;  // consumes nothing: the next consumer decides
          continue;
        case NodeKind::kRepeat: {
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
          return false;
      }
      return false;
    }
  }

 private:
  bool Literal(char16_t op, const char16_t* operand) {
    if (literals_->units.size() >= PrefixSet::kMaxPrefixes) return false;
    std::u16string units(operand), others;
    if (op == EXACTLY_CI) {
      for (char16_t c : units) others += s_.invert(c);
      plan_.invertFrom += units;
      plan_.invertTo += others;
    }
    literals_->units.push_back(std::move(units));
    literals_->others.push_back(std::move(others));
    return true;
  }

  bool OneChar(char16_t op, const char16_t* operand) {
    if (op == ANYDIGIT) {
      for (char16_t c = u'0'; c <= u'9'; ++c) out_.push_back(c);
    } else if (op == ANYOF) {
      for (const char16_t* m = operand; *m != 0; ++m) out_.push_back(*m);
    } else if (op == ANYLETTER) {
      out_.insert(out_.end(), s_.word.begin(), s_.word.end());
    } else if (op == ANYSPACE) {
      out_.insert(out_.end(), s_.space.begin(), s_.space.end());
    } else {
      return false;
    }
    return true;
  }

  const ProgramTables& t_;
  const StartPlan::Settings& s_;
  StartPlan& plan_;
  std::vector<char16_t>& out_;
  Literals* literals_;
};

// Whether every literal of the set has at least the prefix set's minimum
// length.
bool LongEnough(const std::vector<std::u16string>& literals) {
  return std::all_of(literals.begin(), literals.end(), [](const std::u16string& l) {
    return static_cast<int32_t>(l.size()) >= PrefixSet::kMinLength;
  });
}

}  // namespace

void StartPlan::Build(const ProgramTables& tables, const Settings& settings) {
  kind = Kind::kAnywhere;
  units.Assign({});
  wordStarts = false;
  literal = -1;
  literalLength = 0;
  literalScan.Assign({});
  prefixes.Assign({}, {});
  invertFrom.clear();
  invertTo.clear();
  const char16_t* prog = tables.program.data();
  if (tables.program.size() < 2 * kNodeHead + 1 || prog[1] != BRANCH) return;
  // "^" under m in front of the only alternative: every match begins at a
  // line start, which is the start of the input or follows a separator (or
  // the paired separator's tail, which may be no separator of its own).
  const int32_t second = NextNodeIndex(prog, 1);
  bool boundaryFirst = false;
  if (second < 0 || prog[second] != BRANCH) {
    // Past the nodes that consume nothing and choose nothing: empty
    // nodes, group starts, a group's only alternative.
    int32_t node = 1 + kNodeHead;
    for (;;) {
      if (node < 0) break;
      const NodeKind k = KindOf(prog[node]);
      if (k == NodeKind::kEmpty || k == NodeKind::kOpen) {
        node = NextNodeIndex(prog, node);
      } else if (k == NodeKind::kBranch) {
        const int32_t other = NextNodeIndex(prog, node);
        if (other >= 0 && prog[other] == BRANCH) break;
        node += kNodeHead;
      } else {
        break;
      }
    }
    if (node >= 0 && prog[node] == EXACTLY && prog[node + kNodeHead] != 0) {
      literal = node + kNodeHead;
      literalLength = BufferLength(prog + literal);
      literalScan.Assign(std::u16string(prog + literal, static_cast<size_t>(literalLength)));
      kind = Kind::kLiteral;
      return;
    }
    // A case-insensitive literal: both cases of each unit, as the literal
    // test compares them.
    if (node >= 0 && prog[node] == EXACTLY_CI && BufferLength(prog + node + kNodeHead) >= 2) {
      literal = node + kNodeHead;
      literalLength = BufferLength(prog + literal);
      std::u16string units(prog + literal, static_cast<size_t>(literalLength)), others;
      for (char16_t c : units) others += settings.invert(c);
      invertFrom = units;
      invertTo = others;
      literalScan.Assign(std::move(units), std::move(others));
      kind = Kind::kLiteralCI;
      return;
    }
    boundaryFirst = node >= 0 && prog[node] == BOUND;
    if (node >= 0 && prog[node] == BOLML) {
      std::vector<char16_t> after(settings.separators.begin(), settings.separators.end());
      if (settings.paired) after.insert(after.end(), {settings.head, settings.tail});
      units.Assign(std::move(after));
      kind = Kind::kLineStarts;
      return;
    }
  }
  std::vector<char16_t> first;
  // Every way begins with a literal of a few units: the prefix set.
  FirstUnits::Literals literals;
  if (FirstUnits(tables, settings, *this, first, &literals).Walk(1, 0) && LongEnough(literals.units)) {
    prefixes.Assign(literals.units, literals.others);
    kind = Kind::kPrefixes;
    return;
  }
  invertFrom.clear();
  invertTo.clear();
  if (!FirstUnits(tables, settings, *this, first).Walk(1, 0) || first.size() > kMaxStartUnits) {
    invertFrom.clear();
    invertTo.clear();
    return;
  }
  wordStarts = boundaryFirst && std::all_of(first.begin(), first.end(), [&](char16_t c) {
                 return settings.word.find(c) != std::u16string::npos;
               });
  units.Assign(std::move(first));
  kind = Kind::kUnits;
}

bool StartPlan::InversionsHold(const std::function<char16_t(char16_t)>& invert) const {
  for (size_t i = 0; i < invertFrom.size(); ++i) {
    if (invert(invertFrom[i]) != invertTo[i]) return false;
  }
  return true;
}

bool FirstUnitsFrom(const ProgramTables& tables, const MatchSettings& settings, int32_t node,
                    std::vector<char16_t>& units) {
  StartPlan scratch;
  units.clear();
  return FirstUnits(tables, settings, scratch, units).Walk(node, 0) && units.size() <= kMaxStartUnits &&
         scratch.invertFrom.empty();
}

}  // namespace regexpr
