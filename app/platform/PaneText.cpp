#include "PaneText.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Every unit below CR or from U+2029 up needs a closer look; the rest is
// copied as it is.
bool NeedsLook(char16_t AChar) {
  return AChar <= u'\r' || AChar >= u'\u2029';
}

// 1 when `AChar` is not printable ASCII (U+0020..U+007E).
unsigned NotPlain(char16_t AChar) {
  return static_cast<unsigned>(static_cast<char16_t>(AChar - u' ') > u'~' - u' ');
}

bool IsPlainLine(QStringView ALine) {
  unsigned bad = 0;
  for (QChar c : ALine) bad |= NotPlain(c.unicode());
  return bad == 0;
}

}  // namespace

QString PaneText(const QString& AText) {
  const char16_t* p = reinterpret_cast<const char16_t*>(AText.utf16());
  const qsizetype n = AText.size();
  // The common case, a text read from a file: nothing to change.
  qsizetype i = 0;
  for (; i < n; ++i) {
    const char16_t c = p[i];
    if (!NeedsLook(c)) continue;
    if (c == u'\0' || (IsPaneBreak(c) && c != u'\r')) break;
    if (c == u'\r') {
      if (i + 1 < n && p[i + 1] == u'\n') {
        ++i;
        continue;
      }
      break;
    }
  }
  if (i == n) return AText;
  TPaneTextBuilder builder;
  builder.Reserve(n + (n - i) / 8 + 2);
  builder.Add(QStringView(p, n));
  return builder.Finish().Text();
}

TPaneText::TPaneText() : fStarts{0}, fPlain{1} {}

TPaneText::TPaneText(QStringView AText) {
  TPaneTextBuilder builder;
  builder.Reserve(AText.size());
  builder.Add(AText);
  *this = builder.Finish();
}

qsizetype TPaneText::LineLength(qsizetype ALine) const {
  if (ALine + 1 < LineCount()) return fStarts[static_cast<size_t>(ALine + 1)] - 2 - LineStart(ALine);
  return fText.size() - LineStart(ALine);
}

qsizetype TPaneText::LineOf(qsizetype APos) const {
  const auto it = std::upper_bound(fStarts.begin(), fStarts.end(), APos);
  return static_cast<qsizetype>(it - fStarts.begin()) - 1;
}

TLineBlock TPaneText::Summarize(qsizetype ABlock) const {
  TLineBlock block;
  const qsizetype first = ABlock * kLinesPerBlock;
  const qsizetype end = std::min(first + kLinesPerBlock, LineCount());
  for (qsizetype line = first; line < end; ++line) block.LongestLine = std::max(block.LongestLine, LineLength(line));
  block.PrintableAscii =
      std::all_of(fPlain.begin() + first, fPlain.begin() + end, [](uint8_t APlain) { return APlain != 0; });
  return block;
}

const TLineBlock& TPaneText::Block(qsizetype ABlock) const {
  if (static_cast<qsizetype>(fBlocks.size()) != BlockCount())
    fBlocks.resize(static_cast<size_t>(BlockCount()));
  for (; fBlocksValid <= ABlock; ++fBlocksValid) fBlocks[static_cast<size_t>(fBlocksValid)] = Summarize(fBlocksValid);
  return fBlocks[static_cast<size_t>(ABlock)];
}

qsizetype TPaneText::LongestLine() const {
  if (fLongestLine < 0) {
    qsizetype longest = 0;
    for (qsizetype line = 0; line < LineCount(); ++line) longest = std::max(longest, LineLength(line));
    fLongestLine = longest;
  }
  return fLongestLine;
}

void TPaneText::InvalidateFrom(qsizetype ALine) const {
  fBlocksValid = std::min(fBlocksValid, ALine / kLinesPerBlock);
  fLongestLine = -1;
}

void TPaneText::Append(TPaneText&& AText) {
  if (AText.fText.isEmpty()) return;
  if (fText.isEmpty()) {
    *this = std::move(AText);
    return;
  }
  const qsizetype base = fText.size();
  InvalidateFrom(LineCount() - 1);
  fText.append(AText.fText);
  fStarts.reserve(fStarts.size() + AText.fStarts.size() - 1);
  for (size_t i = 1; i < AText.fStarts.size(); ++i) fStarts.push_back(base + AText.fStarts[i]);
  fPlain.back() = fPlain.back() & AText.fPlain.front();
  fPlain.insert(fPlain.end(), AText.fPlain.begin() + 1, AText.fPlain.end());
}

void TPaneText::Replace(qsizetype AFrom, qsizetype ATo, QStringView AText) {
  const TPaneText inserted(AText);
  const qsizetype first = LineOf(AFrom);
  const qsizetype last = LineOf(ATo);
  const qsizetype linesBefore = LineCount();
  qsizetype longestBefore = 0;
  for (qsizetype line = first; line <= last; ++line) longestBefore = std::max(longestBefore, LineLength(line));
  // The text moved in place: an edit near the end of a text of millions of
  // lines moves little, and the storage grows by half when it must grow.
  const qsizetype removed = ATo - AFrom;
  const qsizetype added = inserted.fText.size();
  const qsizetype oldSize = fText.size();
  const qsizetype newSize = oldSize - removed + added;
  if (fText.capacity() < newSize) fText.reserve(std::max(newSize, fText.capacity() + fText.capacity() / 2));
  if (newSize > oldSize) fText.resize(newSize);
  char16_t* text = reinterpret_cast<char16_t*>(fText.data());
  std::memmove(text + AFrom + added, text + ATo, static_cast<size_t>(oldSize - ATo) * sizeof(char16_t));
  std::memcpy(text + AFrom, inserted.fText.utf16(), static_cast<size_t>(added) * sizeof(char16_t));
  if (newSize < oldSize) fText.resize(newSize);
  // The starts of the lines that the replaced range ended give way to those
  // of the inserted text's lines; the rest shift.
  const qsizetype delta = added - removed;
  const auto firstGone = fStarts.begin() + first + 1;
  fStarts.erase(firstGone, fStarts.begin() + last + 1);
  const auto tail = fStarts.insert(fStarts.begin() + first + 1, inserted.fStarts.size() - 1, 0);
  for (size_t i = 1; i < inserted.fStarts.size(); ++i)
    *(tail + static_cast<qsizetype>(i) - 1) = AFrom + inserted.fStarts[i];
  if (delta != 0) {
    for (auto it = tail + static_cast<qsizetype>(inserted.fStarts.size()) - 1; it != fStarts.end(); ++it)
      *it += delta;
  }
  // The lines of the inserted text; the first and the last of them joined
  // what was left of the lines around the replaced range.
  fPlain.erase(fPlain.begin() + first + 1, fPlain.begin() + last + 1);
  fPlain.insert(fPlain.begin() + first + 1, inserted.fPlain.begin() + 1, inserted.fPlain.end());
  const qsizetype lastJoined = first + inserted.LineCount() - 1;
  fPlain[static_cast<size_t>(first)] = IsPlainLine(Line(first));
  fPlain[static_cast<size_t>(lastJoined)] = IsPlainLine(Line(lastJoined));
  if (LineCount() != linesBefore) {
    InvalidateFrom(first);
    return;
  }
  // The same lines, so the same blocks: only those edited are summed up
  // again (typing into a text of millions of lines stays cheap).
  for (qsizetype block = first / kLinesPerBlock; block <= lastJoined / kLinesPerBlock && block < fBlocksValid; ++block)
    fBlocks[static_cast<size_t>(block)] = Summarize(block);
  if (fLongestLine >= 0) {
    qsizetype longestAfter = 0;
    for (qsizetype line = first; line <= lastJoined; ++line) longestAfter = std::max(longestAfter, LineLength(line));
    if (longestAfter >= fLongestLine) {
      fLongestLine = longestAfter;
    } else if (longestBefore == fLongestLine) {
      fLongestLine = -1;
    }
  }
}

template <class Unit>
bool TPaneTextBuilder::AddUnits(const Unit* p, qsizetype n) {
  if (fCut) return false;
  // The LF of a CR LF whose CR ended the last piece.
  if (fAfterCr && n > 0 && p[0] == u'\n') {
    ++p;
    --n;
  }
  fAfterCr = false;
  QString& text = fText.fText;
  std::vector<qsizetype>& starts = fText.fStarts;
  const qsizetype size = text.size();
  // Each unit gives at most two.
  if (text.capacity() < size + 2 * n)
    text.reserve(std::max(size + 2 * n, text.capacity() + text.capacity() / 2));
  text.resize(size + 2 * n);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  char16_t* w = out + size;
  std::vector<uint8_t>& plain = fText.fPlain;
  unsigned bad = fLineBad;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];  // a byte below 0x80 is the character of its code
    if (!NeedsLook(c)) {
      bad |= NotPlain(c);
      *w++ = c;
      continue;
    }
    if (c == u'\0') {
      fCut = true;
      break;
    }
    if (!IsPaneBreak(c)) {
      bad = 1;
      *w++ = c;
      continue;
    }
    *w++ = u'\r';
    *w++ = u'\n';
    starts.push_back(w - out);
    plain.push_back(bad == 0);
    bad = 0;
    if (c == u'\r') {
      if (i + 1 < n && p[i + 1] == u'\n') {
        ++i;
      } else if (i + 1 == n) {
        fAfterCr = true;
      }
    }
  }
  fLineBad = bad;
  text.resize(w - out);
  return !fCut;
}

bool TPaneTextBuilder::Add(QStringView APiece) {
  return AddUnits(reinterpret_cast<const char16_t*>(APiece.utf16()), APiece.size());
}

bool TPaneTextBuilder::AddAscii(QByteArrayView ABytes) {
  return AddUnits(reinterpret_cast<const unsigned char*>(ABytes.data()), ABytes.size());
}

TPaneTextBuilder::TPaneTextBuilder() {
  fText.fPlain.clear();
}

TPaneText TPaneTextBuilder::Finish() {
  fText.fPlain.push_back(fLineBad == 0);
  TPaneText result = std::move(fText);
  fText = TPaneText();
  fText.fPlain.clear();
  fAfterCr = false;
  fCut = false;
  fLineBad = 0;
  return result;
}

}  // namespace platform
