// The text a pane holds, with its line index: the model behind TMemo, kept
// apart from the widget so that a worker thread can build it.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace platform {

// True for the characters that end a line in a pane: CR, LF, U+2029 and
// the frame marks U+FDD0 and U+FDD1, which a pane takes as paragraph ends.
inline bool IsPaneBreak(char16_t AChar) {
  return AChar == u'\r' || AChar == u'\n' || AChar == u'\u2029' || AChar == u'\uFDD0' || AChar == u'\uFDD1';
}

// What the line index keeps per block of kLinesPerBlock lines, so that rows
// can be counted per block instead of per line.
struct TLineBlock {
  qsizetype LongestLine = 0;   // in units, the line break not counted
  bool PrintableAscii = true;  // every unit of every line is U+0020..U+007E
};

// A text whose every line break is CR LF and that holds no U+0000, with the
// start of every line. A text has at least one line (the empty text has one
// empty line); a text that ends with CR LF ends with an empty line.
class TPaneText {
 public:
  static constexpr qsizetype kLinesPerBlock = 1024;

  TPaneText();
  // `AText` cut at its first U+0000, with every CR LF, lone CR, lone LF,
  // U+2029, U+FDD0 and U+FDD1 made CR LF.
  explicit TPaneText(QStringView AText);

  const QString& Text() const { return fText; }
  qsizetype Size() const { return fText.size(); }
  qsizetype LineCount() const { return static_cast<qsizetype>(fStarts.size()); }
  qsizetype LineStart(qsizetype ALine) const { return fStarts[static_cast<size_t>(ALine)]; }
  // The line's length without its line break.
  qsizetype LineLength(qsizetype ALine) const;
  QStringView Line(qsizetype ALine) const {
    return QStringView(fText).sliced(LineStart(ALine), LineLength(ALine));
  }
  // True when every unit of the line is printable ASCII (U+0020..U+007E).
  bool IsPlain(qsizetype ALine) const { return fPlain[static_cast<size_t>(ALine)] != 0; }
  // The line that holds position `APos` (0 .. Size()); a position inside a
  // CR LF belongs to the line the break ends.
  qsizetype LineOf(qsizetype APos) const;

  // Offsets that count every line break as one unit, as other text boxes
  // count them: the text's size so counted, the offset of position `APos`
  // (a position inside a CR LF counts as the one after it) and the
  // position of such an offset.
  qsizetype JoinedSize() const { return Size() - (LineCount() - 1); }
  qsizetype JoinedOffset(qsizetype APos) const { return APos - LineOf(APos); }
  qsizetype PositionOfJoined(qsizetype AOffset) const;

  // Blocks of lines: block k holds lines k * kLinesPerBlock and on.
  qsizetype BlockCount() const { return (LineCount() + kLinesPerBlock - 1) / kLinesPerBlock; }
  const TLineBlock& Block(qsizetype ABlock) const;
  // The longest line's length.
  qsizetype LongestLine() const;

  // Appends `AText` (in the form the constructor gives it) in place; when
  // this text is empty, it takes `AText`'s storage over instead of copying.
  void Append(TPaneText&& AText);
  void Append(QStringView AText) { Append(TPaneText(AText)); }
  // Replaces the units [AFrom, ATo) by `AText` (in the constructor's form).
  // Both ends must lie on character boundaries outside a CR LF.
  void Replace(qsizetype AFrom, qsizetype ATo, QStringView AText);

 private:
  friend class TPaneTextBuilder;
  void InvalidateFrom(qsizetype ALine) const;
  // Replace() at the end: `AText` added to this text's storage.
  void AppendInPlace(QStringView AText);
  TLineBlock Summarize(qsizetype ABlock) const;

  QString fText;
  std::vector<qsizetype> fStarts;
  // Per line: 1 when every unit of it is printable ASCII (U+0020..U+007E).
  // Kept as the text is built and edited, so that blocks are summed up
  // without reading the text again.
  std::vector<uint8_t> fPlain;
  // Block summaries, valid for the first fBlocksValid blocks; computed when
  // asked for.
  mutable std::vector<TLineBlock> fBlocks;
  mutable qsizetype fBlocksValid = 0;
  mutable qsizetype fLongestLine = -1;  // -1: not known
};

// Builds a TPaneText from pieces of decoded text as they come, in one pass:
// line breaks made CR LF (a CR at the end of one piece and an LF at the
// start of the next are one break), the text cut at its first U+0000.
// This is not the core's extract::LineBreaks, on purpose: a pane also ends
// a line at U+2029, U+FDD0 and U+FDD1, and the same pass that copies the
// text finds the line starts and the printable-ASCII lines. Normalising
// first and indexing the result afterwards reads the text twice, which
// takes one and a half to two and a half times as long.
class TPaneTextBuilder {
  friend class TPaneText;

 public:
  TPaneTextBuilder();
  void Reserve(qsizetype AUnits) { fText.fText.reserve(AUnits); }
  // Adds a piece; returns false once the text has been cut at a U+0000 (the
  // piece's rest and every later piece are dropped).
  bool Add(QStringView APiece);
  // The same for bytes below 0x80, each the character of its code.
  bool AddAscii(QByteArrayView ABytes);
  qsizetype Size() const { return fText.fText.size(); }
  // The text built so far.
  QStringView Built() const { return fText.fText; }
  TPaneText Finish();

 private:
  // Add() and AddAscii() over their units (char16_t or bytes below 0x80).
  template <class Unit>
  bool AddUnits(const Unit* AUnits, qsizetype ACount);

  TPaneText fText;
  bool fAfterCr = false;  // the last unit added was a CR made CR LF
  bool fCut = false;
  unsigned fLineBad = 0;  // the line being built holds a unit that is not printable ASCII
};

// `AText` (in the form a pane holds it) with every CR LF made the one unit
// `ABreak`, in one pass: LF for the clipboard and drag and drop, U+2029 for
// input methods.
QString JoinLineBreaks(QStringView AText, char16_t ABreak = u'\n');

// `AText` in the form a pane holds it (as TPaneText's constructor makes
// it). Returns `AText` itself, without a copy, when it already has that form.
QString PaneText(const QString& AText);

}  // namespace platform
