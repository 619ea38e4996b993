// The search plan of a program and the object's settings, made once and
// shared (MatchPlan.h).
#include "MatchPlan.h"

#include <algorithm>
#include <cstring>

#include "CaseTable.h"
#include "MatchFirstUnits.h"
#include "Program.h"
#include "SharedCache.h"

namespace regexpr {

namespace {

template <typename A, typename B>
bool SameUnits(const A& a, const B& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

inline bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Whether the one-character node at `node` accepts c, as the matcher's test
// (Matcher::MatchesChar) decides under the plan's settings; `known` false
// when the test reads a case inversion other than the engine's own.
bool Accepts(const SearchPlan& plan, int32_t node, char16_t c, const TRegExprInvertCaseFunction& invert,
             bool& known) {
  const char16_t* n = plan.tables.program.data() + node;
  const char16_t* operand = n + kNodeHead;
  known = true;
  using Plain = char16_t (*)(char16_t);
  const Plain* f = invert.target<Plain>();
  const bool ownInversion = f != nullptr && *f == &TRegExpr::InvertCaseFunction;
  switch (OpcodeOf(n[0])) {
    case ANY:
      return true;
    case EXACTLY:
      return c == operand[0];
    case ANYDIGIT:
      return IsDigit(c);
    case NOTDIGIT:
      return !IsDigit(c);
    case ANYLETTER:
      return plan.word.Contains(c);
    case NOTLETTER:
      return !plan.word.Contains(c);
    case ANYSPACE:
      return plan.space.Contains(c);
    case NOTSPACE:
      return !plan.space.Contains(c);
    case ANYOF:
      return plan.tables.classes[plan.tables.classIndex[node]].Contains(c);
    case ANYBUT:
      return !plan.tables.classes[plan.tables.classIndex[node]].Contains(c);
    case EXACTLY_CI:
      if (!ownInversion) break;
      return c == operand[0] || c == EngineInvertCase(operand[0]);
    case ANYOF_CI:
    case ANYBUT_CI: {
      if (!ownInversion) break;
      const CharSet& set = plan.tables.classes[plan.tables.classIndex[node]];
      const bool member = set.Contains(c) || set.Contains(EngineInvertCase(c));
      return n[0] == ANYOF_CI ? member : !member;
    }
    default:
      break;
  }
  known = false;
  return true;
}

// SearchPlan::leadExcluded.
bool LeadExcluded(const SearchPlan& plan, const TRegExprInvertCaseFunction& invert) {
  const int32_t lead = plan.tables.leadRepeat;
  if (lead < 0) return false;
  const RepeatShape& s = plan.tables.repeats[plan.tables.classIndex[lead]];
  if (s.lookahead < 0) return false;
  if (s.followStatic) return s.followExcluded;
  bool known = false;
  const bool accepts = Accepts(plan, s.operand, static_cast<char16_t>(s.lookahead), invert, known);
  return known && !accepts;
}

// SearchPlan::followExcluded. A greedy repeat of a class C takes the
// longest run of C and then gives back one copy at a time. When every way
// through the repeat's successor first consumes a unit of a set F
// (FirstUnitsFrom: assertions and group marks consume nothing, anything
// that may consume nothing or whose units cannot be listed gives up) and C
// accepts no unit of F, every shorter count ends on a character of C, which
// is not in F: the successor fails there at once, and only the longest
// count can lead to a match. The tables decide this when the program alone
// fixes C and F; here it is decided for the object's word and space
// characters (as "\w+" before "\s" needs). Classes and literals that read
// the case inversion are left out.
std::vector<uint8_t> FollowExclusions(const SearchPlan& plan, const TRegExprInvertCaseFunction& invert) {
  const ProgramTables& t = plan.tables;
  std::vector<uint8_t> excluded(t.repeats.size(), 0);
  if (!t.followSets) return excluded;  // repeats look ahead at a following literal only
  const MatchSettings settings = plan.Settings(invert);
  std::vector<char16_t> first;
  for (size_t k = 0; k < t.repeats.size(); ++k) {
    const RepeatShape& s = t.repeats[k];
    if (s.followStatic || s.backRef || s.next < 0 || !IsCaseFixed(t.program[s.operand])) continue;
    if (!FirstUnitsFrom(t, settings, s.next, first)) continue;
    excluded[k] = std::none_of(first.begin(), first.end(), [&](char16_t c) {
      bool known = false;
      return Accepts(plan, s.operand, c, invert, known) || !known;
    });
  }
  return excluded;
}

// A unit that every match of the program from `node` holds at a fixed
// distance (at least 1, at most kLeadPairReach) from where it begins: the
// program's chain from `node` is literals, one-character nodes and counted
// repeats of one with min = max (each consumes a fixed number of units),
// group marks and assertions (which consume none), up to the first other
// node. The rarest unit of the chain's case-sensitive literals, or false.
bool UnitAtDistance(const ProgramTables& t, int32_t node, int32_t& distance, char16_t& unit) {
  const char16_t* prog = t.program.data();
  int32_t offset = 0, best = -1;
  for (int steps = 0; node >= 0 && steps < 16 && offset <= kLeadPairReach; ++steps) {
    const char16_t op = prog[node];
    const char16_t* operand = prog + node + kNodeHead;
    switch (KindOf(op)) {
      case NodeKind::kLiteral: {
        const int32_t length = BufferLength(operand);
        for (int32_t k = 0; op == EXACTLY && k < length && offset + k <= kLeadPairReach; ++k) {
          if (offset + k > 0 && UnitRarity(operand[k]) > best) {
            best = UnitRarity(operand[k]);
            distance = offset + k;
            unit = operand[k];
          }
        }
        offset += length;
        break;
      }
      case NodeKind::kOneChar:
        ++offset;
        break;
      case NodeKind::kRepeat: {
        if (t.classIndex[node] < 0) return best >= 0;
        const RepeatShape& r = t.repeats[t.classIndex[node]];
        if (r.backRef || r.min != r.max || KindOf(prog[r.operand]) != NodeKind::kOneChar) return best >= 0;
        offset += r.min;
        node = r.next;
        continue;
      }
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kOpen:
      case NodeKind::kClose:
        break;
      default:
        return best >= 0;
    }
    node = NextNodeIndex(prog, node);
  }
  return best >= 0;
}

// The route the backtracker takes by itself.
SearchRoute MatcherRoute(const SearchPlan& plan, bool skipStarts) {
  if (plan.anchored) return SearchRoute::kAnchored;
  const StartPlan& start = plan.startPlan;
  if (skipStarts) {
    if (start.kind == StartPlan::Kind::kLiteral || start.kind == StartPlan::Kind::kLiteralCI) {
      return SearchRoute::kLiteral;
    }
    if (start.kind == StartPlan::Kind::kPrefixes) return SearchRoute::kPrefixes;
  }
  if (plan.firstUnit != 0) return SearchRoute::kFirstUnit;
  if (skipStarts && plan.tables.leadRepeat >= 0) {
    if (plan.leadExcluded) return SearchRoute::kLeadLiteral;
    if (start.inner.literal < 0) return SearchRoute::kLeadRepeat;
  }
  if (!skipStarts) return SearchRoute::kEveryPosition;
  if (start.inner.literal >= 0) return SearchRoute::kInner;
  if (start.kind == StartPlan::Kind::kUnits) return SearchRoute::kUnits;
  if (start.kind == StartPlan::Kind::kLineStarts) return SearchRoute::kLineStarts;
  return SearchRoute::kEveryPosition;
}

// Routes whose literal scans are faster than the DFA's.
bool LiteralLed(SearchRoute route) {
  switch (route) {
    case SearchRoute::kLiteral:
    case SearchRoute::kPrefixes:
    case SearchRoute::kFirstUnit:
    case SearchRoute::kLeadLiteral:
    case SearchRoute::kInner:
      return true;
    default:
      return false;
  }
}

// RoutePlan::lead: where the backtracker's route looks for a literal that
// every match begins with or holds, the search looks for it first, which
// costs less than a matcher's set-up when it is absent.
void ChooseLeadCheck(const SearchPlan& plan, RoutePlan& routes) {
  const StartPlan& start = plan.startPlan;
  switch (routes.matcherRoute) {
    case SearchRoute::kLiteral:
    case SearchRoute::kPrefixes:
    case SearchRoute::kInner:
      break;
    default:
      return;
  }
  switch (start.kind) {
    case StartPlan::Kind::kLiteral:
    case StartPlan::Kind::kLiteralCI: {
      const LiteralScan& literal = start.literalScan;
      if (literal.Length() == 0) return;
      routes.lead = literal.Units() == literal.Others() ? LeadCheck::kLiteral : LeadCheck::kEitherCase;
      routes.leadUnits = literal.Units().data();
      routes.leadOthers = literal.Others().data();
      routes.leadLength = literal.Length();
      return;
    }
    case StartPlan::Kind::kPrefixes:
      routes.lead = LeadCheck::kPrefixes;
      return;
    case StartPlan::Kind::kAnywhere:
    case StartPlan::Kind::kUnits:
    case StartPlan::Kind::kLineStarts:
      if (start.inner.literal < 0 || start.inner.length <= 0) return;
      routes.lead = LeadCheck::kLiteral;
      routes.leadUnits = routes.leadOthers = plan.tables.program.data() + start.inner.literal;
      routes.leadLength = start.inner.length;
      return;
  }
}

}  // namespace

std::shared_ptr<const SearchPlan> SearchPlan::Make(const TRegExpr& re, bool followSets) {
  auto plan = std::make_shared<SearchPlan>();
  plan->tables.followSets = followSets;
  plan->tables.Build(re.programm);
  plan->wordSource = re.fWordChars;
  plan->word.Assign(plan->wordSource.data(), plan->wordSource.size());
  plan->spaceSource = re.fSpaceChars;
  plan->space.Assign(plan->spaceSource.data(), plan->spaceSource.size());
  plan->separatorSource = re.fLineSeparators;
  plan->separators.Assign(plan->separatorSource.data(), plan->separatorSource.size());
  plan->paired = re.fLinePairedSeparatorAssigned;
  plan->head = re.fLinePairedSeparatorHead;
  plan->tail = re.fLinePairedSeparatorTail;
  const MatchSettings settings = plan->Settings(re.fInvertCase);
  plan->startPlan.Build(plan->tables, settings);
  plan->startPlan.BuildInner(plan->tables, settings);
  if (plan->startPlan.kind == StartPlan::Kind::kPrefixes) {
    // The walk the start plan made for its prefix set, its literals kept.
    FirstUnitWalk walk(plan->tables, &settings, kMaxStartUnits);
    std::vector<std::u16string> units, others;
    if (walk.Literals(1, units, others) && units.size() <= SearchPlan::kShortPrefixes &&
        others.size() == units.size()) {
      for (size_t i = 0; i < units.size(); ++i) {
        if (others[i].size() != units[i].size()) others[i] = units[i];
      }
      plan->prefixUnits = std::move(units);
      plan->prefixOthers = std::move(others);
    }
  }
  plan->leadExcluded = LeadExcluded(*plan, re.fInvertCase);
  plan->followExcluded = FollowExclusions(*plan, re.fInvertCase);
  if (plan->leadExcluded) {
    const ProgramTables& t = plan->tables;
    int32_t distance = 0;
    char16_t unit = 0;
    if (UnitAtDistance(t, t.repeats[t.classIndex[t.leadRepeat]].next, distance, unit)) {
      plan->leadPairDistance = distance;
      plan->leadPairUnit = unit;
    }
  }
  plan->anchored = re.reganch != 0;
  plan->firstUnit = re.regstart;
  return plan;
}

bool SearchPlan::Fits(const TRegExpr& re, bool followSets) const {
  return tables.followSets == followSets && SameUnits(tables.program, re.programm) &&
         SameUnits(wordSource, re.fWordChars) && SameUnits(spaceSource, re.fSpaceChars) &&
         SameUnits(separatorSource, re.fLineSeparators) && paired == re.fLinePairedSeparatorAssigned &&
         head == re.fLinePairedSeparatorHead && tail == re.fLinePairedSeparatorTail;
}

std::shared_ptr<const SearchPlan> SearchPlan::For(const TRegExpr& re, bool followSets) {
  using Plain = char16_t (*)(char16_t);
  const Plain* invert = re.fInvertCase.target<Plain>();
  if (invert == nullptr || *invert != &TRegExpr::InvertCaseFunction) return Make(re, followSets);
  std::u16string key;
  key.reserve(re.programm.size() + re.fWordChars.size() + re.fSpaceChars.size() + re.fLineSeparators.size() +
              16);
  AppendKeyPart(key, re.programm.data(), re.programm.size());
  AppendKeyPart(key, re.fWordChars.data(), re.fWordChars.size());
  AppendKeyPart(key, re.fSpaceChars.data(), re.fSpaceChars.size());
  AppendKeyPart(key, re.fLineSeparators.data(), re.fLineSeparators.size());
  key += followSets ? u'\x1' : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? u'\x1' : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? re.fLinePairedSeparatorHead : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? re.fLinePairedSeparatorTail : u'\x0';
  // A rough size: the tables hold a few entries per program unit.
  const size_t bytes = sizeof(SearchPlan) + re.programm.size() * 64;
  static SharedCache<SearchPlan, size_t{8} << 20> cache;
  return cache.Get(
      std::move(key), [&] { return Make(re, followSets); }, [bytes](const SearchPlan&) { return bytes; });
}

bool RouteApplies(SearchRoute route, const SearchPlan& plan) {
  const StartPlan& start = plan.startPlan;
  switch (route) {
    case SearchRoute::kDfa:
    case SearchRoute::kEveryPosition:
      return true;
    case SearchRoute::kAnchored:
      return plan.anchored;
    case SearchRoute::kLiteral:
      return start.kind == StartPlan::Kind::kLiteral || start.kind == StartPlan::Kind::kLiteralCI;
    case SearchRoute::kPrefixes:
      return start.kind == StartPlan::Kind::kPrefixes;
    case SearchRoute::kFirstUnit:
      return plan.firstUnit != 0;
    case SearchRoute::kLeadLiteral:
      return plan.tables.leadRepeat >= 0 && plan.leadExcluded;
    case SearchRoute::kLeadRepeat:
      return plan.tables.leadRepeat >= 0;
    case SearchRoute::kInner:
      return start.inner.literal >= 0;
    case SearchRoute::kUnits:
      return start.kind == StartPlan::Kind::kUnits;
    case SearchRoute::kLineStarts:
      return start.kind == StartPlan::Kind::kLineStarts;
  }
  return false;
}

RoutePlan ChooseRoutes(const SearchPlan& plan, const MatcherOptions& options, bool plainInversion) {
  RoutePlan routes;
  routes.matcherRoute = MatcherRoute(plan, options.skipStarts);
  routes.lateGroups = options.lazyGroups && plainInversion;
  // Tests that ask for the DFA want it from the first search.
  const bool dfaAtOnce =
      options.dfaEverywhere || options.dfaAtOnce || options.route == static_cast<int>(SearchRoute::kDfa);
  routes.dfaAfter = dfaAtOnce ? 0 : kDfaAfter;
  bool forced = false;
  if (options.route >= 0 && options.route < kRouteCount) {
    const auto route = static_cast<SearchRoute>(options.route);
    forced = RouteApplies(route, plan) && (route != SearchRoute::kDfa || options.dfa);
    if (forced) {
      routes.route = route;
      if (route != SearchRoute::kDfa) routes.matcherRoute = route;
    }
  }
  if (!forced) {
    // The DFA, unless the backtracker's literal scans find the starts
    // faster or only one start is to be tried.
    const bool literalLed = options.skipStarts && LiteralLed(routes.matcherRoute);
    routes.route =
        options.dfa && routes.matcherRoute != SearchRoute::kAnchored && (options.dfaEverywhere || !literalLed)
            ? SearchRoute::kDfa
            : routes.matcherRoute;
  }
  // From the lead literal on, the DFA reads each unit once where the
  // backtracker would push a frame for every choice and group; the groups
  // are then left to be filled when read.
  routes.resumeByDfa = options.dfa && options.dfaResume && routes.lateGroups &&
                       routes.matcherRoute == SearchRoute::kLeadLiteral;
  ChooseLeadCheck(plan, routes);
  return routes;
}

}  // namespace regexpr
