// The matcher's node tests: one-character nodes, literals, back-references,
// the counting of repetitions, the multi-line anchors and word boundaries.
// The input ends at end_ (its first U+0000); no test reads a character at
// or after it as if it were text.
#include "Matcher.h"

namespace regexpr {

namespace {

inline bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

}  // namespace

// Whether the one-character node at `node` accepts c, a character of the
// input before its end.
bool Matcher::MatchesChar(int32_t node, char16_t c) const {
  const char16_t* n = prog_ + node;
  const char16_t* operand = n + kNodeHead;
  // The one-character opcodes are tested without the look-up of OpcodeOf; a
  // group node (no enumerator) leaves the switch like the other nodes.
  switch (static_cast<Opcode>(n[0])) {
    case ANY:
      return true;
    case EXACTLY:
      return c == operand[0];
    case EXACTLY_CI:
      return EqualCI(operand[0], c);
    case ANYDIGIT:
      return IsDigit(c);
    case NOTDIGIT:
      return !IsDigit(c);
    case ANYLETTER:
      return plan_->word.Contains(c);
    case NOTLETTER:
      return !plan_->word.Contains(c);
    case ANYSPACE:
      return plan_->space.Contains(c);
    case NOTSPACE:
      return !plan_->space.Contains(c);
    case ANYOF:
      return plan_->tables.classes[plan_->tables.classIndex[node]].Contains(c);
    case ANYBUT:
      return !plan_->tables.classes[plan_->tables.classIndex[node]].Contains(c);
    case ANYOF_CI:
    case ANYBUT_CI: {
      const CharSet& set = plan_->tables.classes[plan_->tables.classIndex[node]];
      const bool member = set.Contains(c) || set.Contains(Invert(c));
      return n[0] == ANYOF_CI ? member : !member;
    }
    case END:
    case BOL:
    case EOL:
    case BRANCH:
    case BACK:
    case NOTHING:
    case STAR:
    case PLUS:
    case BRACES:
    case COMMENT:
    case LOOPENTRY:
    case LOOP:
    case ANYOFTINYSET:  // never emitted
    case ANYBUTTINYSET:
    case BSUBEXP:
    case BSUBEXP_CI:
    case STARNG:
    case PLUSNG:
    case BRACESNG:
    case LOOPNG:
    case BOLML:
    case EOLML:
    case ANYML:
    case BOUND:
    case NOTBOUND:
    case OPEN:
    case CLOSE:
    case BADOP:
      break;
  }
  re_.RaiseError(kErrNotOneCharNode);  // not a one-character node
  return false;
}

bool Matcher::MatchLiteral(const char16_t* literal, int32_t& pos) const {
  // The input may be a caller's buffer with nothing readable after its end.
  const int32_t room = end_ - pos;
  int32_t i = 0;
  for (; literal[i] != 0; ++i) {
    if (i >= room || in_[pos + i] != literal[i]) return false;
  }
  pos += i;
  return true;
}

bool Matcher::MatchLiteralCI(const char16_t* literal, int32_t& pos) const {
  // The end is tested on its own: a case inversion may map a character to
  // U+0000, which would otherwise match the terminator.
  int32_t i = 0;
  for (; literal[i] != 0; ++i) {
    if (pos + i >= end_ || !EqualCI(literal[i], in_[pos + i])) return false;
  }
  pos += i;
  return true;
}

bool Matcher::MatchBackRef(int32_t group, bool caseless, int32_t& pos) const {
  if (group < 1 || group >= NSUBEXP) return false;
  const int32_t from = re_.startp[group];
  const int32_t to = re_.endp[group];
  if (from == kNoPos || to == kNoPos) return false;
  const int32_t length = to - from;
  if (length <= 0) return true;  // an empty group matches the empty string
  if (pos + length > end_) return false;
  for (int32_t i = 0; i < length; ++i) {
    const char16_t c = in_[pos + i];
    if (c != in_[from + i] && !(caseless && c == Invert(in_[from + i]))) return false;
  }
  pos += length;
  return true;
}

// Length of one copy of a repeat operand: 1 for a one-character node; for a
// back-reference the length of the group's text, 0 when it is empty, -1
// when the group is not set (then no copy matches).
int32_t Matcher::RepeatStep(int32_t operand) const {
  if (!IsBackRef(prog_[operand])) return 1;
  const int32_t group = prog_[operand + kNodeHead];
  if (group < 1 || group >= NSUBEXP) return -1;
  const int32_t from = re_.startp[group];
  const int32_t to = re_.endp[group];
  if (from == kNoPos || to == kNoPos) return -1;
  return to > from ? to - from : 0;
}

// Whether one copy of the operand matches at pos.
bool Matcher::CopyAt(int32_t operand, int32_t step, int32_t pos) const {
  if (step < 0) return false;
  if (IsBackRef(prog_[operand])) {
    return MatchBackRef(prog_[operand + kNodeHead], prog_[operand] == BSUBEXP_CI, pos);
  }
  return pos < end_ && MatchesChar(operand, in_[pos]);
}

int32_t Matcher::RegRepeat(int32_t operand, int32_t pos, int32_t max) {
  const char16_t* n = prog_ + operand;
  if (IsBackRef(n[0])) {
    // Whole copies only, and never more than max (also for max 0). An
    // empty group is handled by the repeat node itself.
    const int32_t step = RepeatStep(operand);
    if (step <= 0) return 0;
    int32_t count = 0;
    for (int32_t p = pos; count < max && MatchBackRef(n[kNodeHead], n[0] == BSUBEXP_CI, p);) ++count;
    return count;
  }
  const int32_t limit = std::min(max, end_ - pos);
  const char16_t* s = in_ + pos;
  int32_t count = 0;
  // The one-character opcodes are tested without the look-up of OpcodeOf; a
  // group node (no enumerator) leaves the switch like the other nodes.
  switch (static_cast<Opcode>(n[0])) {
    case ANY:
      return limit;
    case EXACTLY: {
      const char16_t c = n[kNodeHead];
      while (count < limit && s[count] == c) ++count;
      return count;
    }
    case ANYOF: {
      const CharSet& set = plan_->tables.classes[plan_->tables.classIndex[operand]];
      while (count < limit && set.Contains(s[count])) ++count;
      return count;
    }
    case ANYLETTER:
      while (count < limit && plan_->word.Contains(s[count])) ++count;
      return count;
    case ANYDIGIT:
      while (count < limit && IsDigit(s[count])) ++count;
      return count;
    case NOTDIGIT:
      while (count < limit && !IsDigit(s[count])) ++count;
      return count;
    case NOTLETTER:
      while (count < limit && !plan_->word.Contains(s[count])) ++count;
      return count;
    case ANYSPACE:
      while (count < limit && plan_->space.Contains(s[count])) ++count;
      return count;
    case NOTSPACE:
      while (count < limit && !plan_->space.Contains(s[count])) ++count;
      return count;
    case ANYBUT: {
      const CharSet& set = plan_->tables.classes[plan_->tables.classIndex[operand]];
      while (count < limit && !set.Contains(s[count])) ++count;
      return count;
    }
    case EXACTLY_CI:
    case ANYOF_CI:
    case ANYBUT_CI:
      while (count < limit && MatchesChar(operand, s[count])) ++count;
      return count;
    case END:
    case BOL:
    case EOL:
    case BRANCH:
    case BACK:
    case NOTHING:
    case STAR:
    case PLUS:
    case BRACES:
    case COMMENT:
    case LOOPENTRY:
    case LOOP:
    case ANYOFTINYSET:  // never emitted
    case ANYBUTTINYSET:
    case BSUBEXP:  // handled above
    case BSUBEXP_CI:
    case STARNG:
    case PLUSNG:
    case BRACESNG:
    case LOOPNG:
    case BOLML:
    case EOLML:
    case ANYML:
    case BOUND:
    case NOTBOUND:
    case OPEN:
    case CLOSE:
    case BADOP:
      break;
  }
  re_.RaiseError(kErrNotOneCharNode);  // not a one-character node
  return 0;
}

// Start of the run of characters that the one-character node `operand`
// accepts and that ends at q, walking back no further than `floor`.
int32_t Matcher::RunStart(int32_t operand, int32_t q, int32_t floor) const {
  int32_t p = q;
  // The two classes of the common lead repeats are tested inline.
  if (prog_[operand] == ANYOF) {
    const CharSet& set = plan_->tables.classes[plan_->tables.classIndex[operand]];
    while (p > floor && set.Contains(in_[p - 1])) --p;
  } else if (prog_[operand] == ANYLETTER) {
    while (p > floor && plan_->word.Contains(in_[p - 1])) --p;
  } else {
    while (p > floor && MatchesChar(operand, in_[p - 1])) --p;
  }
  return p;
}

// --- Anchors ---
//
// Lines break after every line separator, except that the paired separator
// (by default CR LF) counts as one break: no line starts or ends between its
// two characters. Without an assigned pair nothing is treated as a pair.

bool Matcher::AtLineStart(int32_t pos) const {
  if (pos == 0) return true;
  const char16_t before = in_[pos - 1];
  if (paired_ && before == tail_ && pos >= 2 && in_[pos - 2] == head_) return true;
  if (!plan_->separators.Contains(before)) return false;
  return !(paired_ && before == head_ && pos < end_ && in_[pos] == tail_);
}

bool Matcher::AtLineEnd(int32_t pos) const {
  if (pos >= end_) return true;
  const char16_t c = in_[pos];
  if (paired_ && c == head_ && pos + 1 < end_ && in_[pos + 1] == tail_) return true;
  if (!plan_->separators.Contains(c)) return false;
  return !(paired_ && c == tail_ && pos > 0 && in_[pos - 1] == head_);
}

bool Matcher::AnyMultiLine(int32_t pos) const {
  if (pos >= end_) return false;
  const char16_t c = in_[pos];
  if (plan_->separators.Contains(c)) return false;
  return !(paired_ && c == head_ && pos + 1 < end_ && in_[pos + 1] == tail_);
}

}  // namespace regexpr
