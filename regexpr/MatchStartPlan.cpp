// The start plan: where the attempts of a search can start, worked out by
// the planner from the program and the object's settings (MatchSearch.h).
// It looks past the nodes that consume nothing at the start for a literal
// every match begins with, a line start or a word boundary; else it asks
// what can come first (MatchFirstUnits.h): a few literals, or a set of
// units.
#include <algorithm>
#include <cstring>

#include "MatchFirstUnits.h"
#include "MatchSearch.h"
#include "Program.h"

namespace regexpr {

namespace {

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
  // Every way begins with a literal of a few units: the prefix set.
  {
    FirstUnitWalk walk(tables, &settings, kMaxStartUnits);
    std::vector<std::u16string> literals, others;
    if (walk.Literals(1, literals, others) && LongEnough(literals)) {
      prefixes.Assign(literals, others);
      invertFrom = std::move(walk.invertFrom);
      invertTo = std::move(walk.invertTo);
      kind = Kind::kPrefixes;
      return;
    }
  }
  // Else the units every way can begin with.
  FirstUnitWalk walk(tables, &settings, kMaxStartUnits);
  std::vector<char16_t> first;
  if (!walk.Units(1, first)) return;
  invertFrom = std::move(walk.invertFrom);
  invertTo = std::move(walk.invertTo);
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

}  // namespace regexpr
