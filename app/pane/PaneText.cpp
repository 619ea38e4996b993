#include "PaneText.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

QString JoinLineBreaks(QStringView AText, char16_t ABreak) {
  const char16_t* p = reinterpret_cast<const char16_t*>(AText.utf16());
  const qsizetype n = AText.size();
  QString out(n, Qt::Uninitialized);
  char16_t* w = reinterpret_cast<char16_t*>(out.data());
  // Runs between CRs are copied whole; a CR followed by LF becomes ABreak.
  qsizetype i = 0;
  while (i < n) {
    const char16_t* cr = std::char_traits<char16_t>::find(p + i, static_cast<size_t>(n - i), u'\r');
    const qsizetype run = cr ? cr - (p + i) : n - i;
    std::memcpy(w, p + i, static_cast<size_t>(run) * sizeof(char16_t));
    w += run;
    i += run;
    if (i == n) break;
    if (i + 1 < n && p[i + 1] == u'\n') {
      *w++ = ABreak;
      i += 2;
    } else {
      *w++ = p[i++];
    }
  }
  out.truncate(w - reinterpret_cast<char16_t*>(out.data()));
  return out;
}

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

qsizetype TPaneText::PositionOfJoined(qsizetype AOffset) const {
  // The last line whose start, less the breaks before it, is at or before
  // the offset.
  qsizetype low = 0;
  qsizetype high = LineCount();
  while (high - low > 1) {
    const qsizetype mid = low + (high - low) / 2;
    if (fStarts[static_cast<size_t>(mid)] - mid <= AOffset) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return std::min(AOffset + low, Size());
}

TLineBlock TPaneText::Summarize(qsizetype ABlock) const {
  TLineBlock block;
  const qsizetype first = ABlock * kLinesPerBlock;
  const qsizetype end = std::min(first + kLinesPerBlock, LineCount());
  for (qsizetype line = first; line < end; ++line)
    block.LongestLine = std::max(block.LongestLine, LineLength(line));
  block.PrintableAscii =
      std::all_of(fPlain.begin() + first, fPlain.begin() + end, [](uint8_t APlain) { return APlain != 0; });
  return block;
}

const TLineBlock& TPaneText::Block(qsizetype ABlock) const {
  if (static_cast<qsizetype>(fBlocks.size()) != BlockCount())
    fBlocks.resize(static_cast<size_t>(BlockCount()));
  for (; fBlocksValid <= ABlock; ++fBlocksValid)
    fBlocks[static_cast<size_t>(fBlocksValid)] = Summarize(fBlocksValid);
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
  // The line starts grow by half when they must grow: a reserve of the exact
  // size at every append would copy them all each time.
  const size_t needed = fStarts.size() + AText.fStarts.size() - 1;
  if (fStarts.capacity() < needed)
    fStarts.reserve(std::max(needed, fStarts.capacity() + fStarts.capacity() / 2));
  for (size_t i = 1; i < AText.fStarts.size(); ++i) fStarts.push_back(base + AText.fStarts[i]);
  fPlain.back() = fPlain.back() & AText.fPlain.front();
  fPlain.insert(fPlain.end(), AText.fPlain.begin() + 1, AText.fPlain.end());
}

void TPaneText::AppendInPlace(QStringView AText) {
  // The builder goes on from this text's last line: its storage grows in
  // place (without a copy where the allocator can extend it), and the new
  // lines' starts are found as the text is copied in.
  const qsizetype lastLine = LineCount() - 1;
  TPaneTextBuilder builder;
  builder.fLineBad = fPlain.back() == 0 ? 1 : 0;
  fPlain.pop_back();
  builder.fText = std::move(*this);
  builder.Add(AText);
  *this = builder.Finish();
  InvalidateFrom(lastLine);
}

void TPaneText::Replace(qsizetype AFrom, qsizetype ATo, QStringView AText) {
  if (AFrom == fText.size() && ATo == AFrom) {
    AppendInPlace(AText);
    return;
  }
  const TPaneText inserted(AText);
  const qsizetype first = LineOf(AFrom);
  const qsizetype last = LineOf(ATo);
  const qsizetype linesBefore = LineCount();
  qsizetype longestBefore = 0;
  for (qsizetype line = first; line <= last; ++line)
    longestBefore = std::max(longestBefore, LineLength(line));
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
  for (qsizetype block = first / kLinesPerBlock; block <= lastJoined / kLinesPerBlock && block < fBlocksValid;
       ++block)
    fBlocks[static_cast<size_t>(block)] = Summarize(block);
  if (fLongestLine >= 0) {
    qsizetype longestAfter = 0;
    for (qsizetype line = first; line <= lastJoined; ++line)
      longestAfter = std::max(longestAfter, LineLength(line));
    if (longestAfter >= fLongestLine) {
      fLongestLine = longestAfter;
    } else if (longestBefore == fLongestLine) {
      fLongestLine = -1;
    }
  }
}

namespace {

// The length of the block at `p` (at most `n` units) in which no unit needs
// a closer look, copied to `w`; `ABad` gets 1 when a unit of it is not
// printable ASCII. Sixteen bytes or eight units at a time where SSE2 is
// there.
qsizetype CopyBlock(const unsigned char* p, qsizetype n, char16_t* w, unsigned& ABad) {
  qsizetype i = 0;
#ifdef __SSE2__
  // Bytes below 0x80 only: signed compares hold.
  const __m128i zero = _mm_setzero_si128();
  const __m128i look = _mm_set1_epi8(14);  // CR and below
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  __m128i bad = zero;
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(v, look)) != 0) break;
    bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  if (_mm_movemask_epi8(bad) != 0) ABad = 1;
#endif
  unsigned rest = 0;
  for (; i < n && !NeedsLook(p[i]); ++i) {
    rest |= NotPlain(p[i]);
    w[i] = p[i];
  }
  ABad |= rest;
  return i;
}

qsizetype CopyBlock(const char16_t* p, qsizetype n, char16_t* w, unsigned& ABad) {
  qsizetype i = 0;
#ifdef __SSE2__
  // Unsigned 16-bit ranges by signed compares of the units shifted by
  // 0x8000: a unit needs no look when c - 14 < U+2029 - 14, and is
  // printable ASCII when c - 0x20 < 0x5F.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i lookBase = _mm_set1_epi16(14);
  const __m128i lookSpan = _mm_set1_epi16(static_cast<short>((0x2029 - 14) ^ 0x8000));
  const __m128i plainBase = _mm_set1_epi16(0x20);
  const __m128i plainSpan = _mm_set1_epi16(static_cast<short>(0x5F ^ 0x8000));
  const __m128i all = _mm_set1_epi16(-1);
  __m128i plain = all;
  for (; n - i >= 8; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i ok = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, lookBase), flip), lookSpan);
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    plain =
        _mm_and_si128(plain, _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, plainBase), flip), plainSpan));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), v);
  }
  if (_mm_movemask_epi8(plain) != 0xFFFF) ABad = 1;
#endif
  unsigned rest = 0;
  for (; i < n && !NeedsLook(p[i]); ++i) {
    rest |= NotPlain(p[i]);
    w[i] = p[i];
  }
  ABad |= rest;
  return i;
}

}  // namespace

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
  qsizetype i = 0;
  while (i < n) {
    // The block up to the next unit that needs a closer look, whole.
    const qsizetype block = CopyBlock(p + i, n - i, w, bad);
    w += block;
    i += block;
    if (i == n) break;
    const char16_t c = p[i];  // a byte below 0x80 is the character of its code
    if (c == u'\0') {
      fCut = true;
      break;
    }
    ++i;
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
      if (i < n && p[i] == u'\n') {
        ++i;
      } else if (i == n) {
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
