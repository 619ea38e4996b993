#include "Memo.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>
#include <algorithm>
#include <climits>

#include "MemoAccessible.h"

namespace platform {

namespace {

// Space around the text, as a text document leaves it.
constexpr int kMargin = 4;
// A line longer than this that does not wrap is laid out only in the part
// that is in view: its columns are scrolled by an average character width
// each, and the part shown starts at the first column scrolled to.
constexpr qsizetype kLongLine = 4096;
// How long a text set or extended by the program waits to be drawn.
constexpr int kRefreshMs = 50;

// A word longer than this in a long line is wrapped anywhere: Qt's layout
// takes time that grows with the square of a word's length when it looks
// for word boundaries in it (a minute for a word of 900 K units), while
// wrapping anywhere is linear and gives the same rows within such a word.
constexpr qsizetype kLongWord = 2048;

bool HasLongWord(QStringView AText) {
  qsizetype run = 0;
  for (QChar c : AText) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongWord) return true;
  }
  return false;
}

bool IsPrintableAscii(QStringView AText) {
  unsigned bad = 0;
  for (QChar c : AText) bad |= static_cast<unsigned>(static_cast<char16_t>(c.unicode() - u' ') > u'~' - u' ');
  return bad == 0;
}

}  // namespace

int TMemo::TShownLine::ToLayout(qsizetype AColumn, int APreeditLength) const {
  const qsizetype column = AColumn - Column;
  return static_cast<int>(Preedit >= 0 && column > Preedit ? column + APreeditLength : column);
}

TMemo::TMemo(QWidget* AParent) : QAbstractScrollArea(AParent) {
  // Tab moves the focus on to the next control instead of typing a tab.
  fTabChangesFocus = true;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  UpdateScrollBars();
  fRefreshTimer.setSingleShot(true);
  connect(&fRefreshTimer, &QTimer::timeout, this, [this] {
    UpdateScrollBars();
    viewport()->update();
  });
  RegisterMemoAccessible();
}

TMemo::~TMemo() = default;

void TMemo::SetText(const QString& AText) {
  SetText(TPaneText(AText));
}

void TMemo::SetText(TPaneText&& AText) {
  fPreedit.clear();
  const qsizetype removed = fModel.Size();
  TMemoTextChange accessible(this, 0, removed);
  fModel = std::move(AText);
  fUndo.Clear();
  fCursor = fAnchor = 0;
  fWantedX = -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  TextChanged(0, false);
  UpdateUndoSignals();
  emit TextEdited(0, removed, fModel.Size());
  accessible.Send();
  emit TextSet();
}

void TMemo::AppendText(TPaneText&& AText) {
  if (AText.Size() == 0) return;
  const qsizetype lastLine = fModel.LineCount() - 1;
  const qsizetype from = fModel.Size();
  TMemoTextChange accessible(this, from, from);
  fModel.Append(std::move(AText));
  TPaneChange undo;
  undo.From = from;
  undo.Length = fModel.Size() - from;
  fUndo.Push(std::move(undo), TPaneUndoStack::Edit, true, fModel.Text().endsWith(u'\n'));
  TextChanged(lastLine, false);
  UpdateUndoSignals();
  emit TextEdited(from, 0, fModel.Size() - from);
  accessible.Send();
}

void TMemo::clear() {
  ReplaceRange(0, fModel.Size(), QStringView());
}

void TMemo::setLineWrapMode(LineWrapMode AMode) {
  fWrapMode = AMode;
  fRowsWidth = -1;
  TextChanged(0, true);
}

int TMemo::WrapWidth() const {
  return std::max(1, viewport()->width() - 2 * kMargin);
}

int TMemo::RowHeight() const {
  return std::max(1, fontMetrics().lineSpacing());
}

int TMemo::TopOffset() const {
  // The margin above the text shows only at its start; scrolled, the first
  // row shown starts at the view's top edge.
  return verticalScrollBar()->value() == 0 ? kMargin : 0;
}

int TMemo::VisibleRows() const {
  return std::max(1, (viewport()->height() - kMargin) / RowHeight());
}

int TMemo::AverageWidth() const {
  return std::max(1, fontMetrics().averageCharWidth());
}

int TMemo::SurelyOneRow() const {
  if (fSurelyWidth == WrapWidth()) return fSurelyOneRow;
  // A line of printable ASCII characters that is narrow enough even if every
  // character were the widest of them takes one row: no layout is needed to
  // know it (a result pane holds millions of such lines).
  const QFontMetricsF metrics(font());
  qreal widest = 0;
  for (char16_t c = u' '; c <= u'~'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
  // Room for the cursor and anything kerning may add.
  const qreal room = WrapWidth() - 4 * widest;
  fSurelyOneRow = widest > 0 && room > 0 ? static_cast<int>(room / widest) : 0;
  fSurelyWidth = WrapWidth();
  return fSurelyOneRow;
}

qsizetype TMemo::LongestLineIndex() const {
  const qsizetype longest = fModel.LongestLine();
  for (qsizetype block = 0; block < fModel.BlockCount(); ++block) {
    if (fModel.Block(block).LongestLine != longest) continue;
    const qsizetype first = block * TPaneText::kLinesPerBlock;
    const qsizetype end = std::min(first + TPaneText::kLinesPerBlock, fModel.LineCount());
    for (qsizetype line = first; line < end; ++line)
      if (fModel.LineLength(line) == longest) return line;
  }
  return 0;
}

qsizetype TMemo::FirstColumnEndingAt(qsizetype ALine, qsizetype AColumn) const {
  const int width = viewport()->width() - 2 * kMargin;
  const qsizetype from = std::max<qsizetype>(0, AColumn - viewport()->width() - 64);
  const TShownLine before = LayOut(ALine, from);
  const QTextLine row = before.Layout->lineAt(0);
  const qreal end = row.cursorToX(static_cast<int>(AColumn - from));
  const int fits = row.xToCursor(end - width + 2, QTextLine::CursorOnCharacter);
  return std::max<qsizetype>(0, from + fits + 1);
}

qsizetype TMemo::WindowStart(qsizetype ALine) const {
  const QStringView text = fModel.Line(ALine);
  qsizetype first = std::min<qsizetype>(horizontalScrollBar()->value() / AverageWidth(), text.size());
  // Never inside a surrogate pair or a combining sequence.
  while (first > 0 && (text[first].isLowSurrogate() || text[first].isMark())) --first;
  return first;
}

TMemo::TShownLine TMemo::LayOut(qsizetype ALine, qsizetype AFirstColumn) const {
  TShownLine shown;
  QStringView text = fModel.Line(ALine);
  const int scrolled = fWrapMode == NoWrap ? horizontalScrollBar()->value() : 0;
  shown.Left = kMargin - scrolled;
  if (fWrapMode == NoWrap && text.size() > kLongLine) {
    // Only the part in view: from the first column scrolled to, as many
    // units as could fill the view were each one pixel wide.
    const qsizetype first = AFirstColumn >= 0 ? AFirstColumn : WindowStart(ALine);
    const qsizetype count = viewport()->width() + 64;
    text = text.sliced(first, std::min(count, text.size() - first));
    shown.Column = first;
    shown.Left = kMargin + static_cast<qreal>(first) * AverageWidth() - scrolled;
  }
  QString shownText = text.toString();
  shown.Layout = std::make_unique<QTextLayout>(shownText, font());
  const qsizetype lineStart = fModel.LineStart(ALine);
  if (!fPreedit.isEmpty() && fCursor >= lineStart + shown.Column &&
      fCursor <= lineStart + shown.Column + text.size()) {
    shown.Preedit = static_cast<int>(fCursor - lineStart - shown.Column);
    shown.Layout->setPreeditArea(shown.Preedit, fPreedit);
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : fPreeditFormats) {
      range.start += shown.Preedit;
      formats.append(range);
    }
    shown.Layout->setFormats(formats);
  }
  QTextOption option;
  if (fWrapMode == NoWrap) {
    option.setWrapMode(QTextOption::NoWrap);
  } else if (text.size() > kLongLine && HasLongWord(text)) {
    option.setWrapMode(QTextOption::WrapAnywhere);
  } else {
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  }
  shown.Layout->setTextOption(option);
  shown.Layout->setCacheEnabled(true);
  const int rowHeight = RowHeight();
  shown.Layout->beginLayout();
  for (int row = 0;; ++row) {
    QTextLine line = shown.Layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(fWrapMode == NoWrap ? static_cast<qreal>(INT_MAX / 256) : WrapWidth());
    line.setPosition(QPointF(0, static_cast<qreal>(row) * rowHeight));
  }
  shown.Layout->endLayout();
  return shown;
}

int TMemo::LineRows(qsizetype ALine) const {
  if (fWrapMode == NoWrap) return 1;
  const QStringView text = fModel.Line(ALine);
  if (text.size() <= SurelyOneRow() && IsPrintableAscii(text)) return 1;
  if (text.size() <= kLongLine) return std::max(1, LayOut(ALine).Layout->lineCount());
  // A long line's rows are kept: the job's appends recount the last block
  // of lines after every file, and laying out a line of a megabyte each
  // time would cost more than the whole job.
  const qsizetype start = fModel.LineStart(ALine);
  const auto kept = fLongLineRows.find(start);
  if (kept != fLongLineRows.end() && kept->second.first == text.size()) return kept->second.second;
  const int rows = std::max(1, LayOut(ALine).Layout->lineCount());
  fLongLineRows[start] = {text.size(), rows};
  return rows;
}

qsizetype TMemo::CountBlockRows(qsizetype ABlock) const {
  const qsizetype first = ABlock * TPaneText::kLinesPerBlock;
  const qsizetype end = std::min(first + TPaneText::kLinesPerBlock, fModel.LineCount());
  const TLineBlock& block = fModel.Block(ABlock);
  if (fWrapMode == NoWrap || (block.PrintableAscii && block.LongestLine <= SurelyOneRow()))
    return end - first;
  qsizetype rows = 0;
  for (qsizetype line = first; line < end; ++line) rows += LineRows(line);
  return rows;
}

qsizetype TMemo::BlockRows(qsizetype ABlock) {
  if (fRowsWidth != WrapWidth()) {
    fRowsWidth = WrapWidth();
    fBlockRowsValid = 0;
    fLongLineRows.clear();
  }
  fBlockRows.resize(static_cast<size_t>(fModel.BlockCount()));
  for (; fBlockRowsValid <= ABlock; ++fBlockRowsValid)
    fBlockRows[static_cast<size_t>(fBlockRowsValid)] = CountBlockRows(fBlockRowsValid);
  return fBlockRows[static_cast<size_t>(ABlock)];
}

qsizetype TMemo::TotalRows() {
  if (fWrapMode == NoWrap) return fModel.LineCount();
  qsizetype rows = 0;
  for (qsizetype block = 0; block < fModel.BlockCount(); ++block) rows += BlockRows(block);
  return rows;
}

qsizetype TMemo::DisplayLineCount() {
  qsizetype rows = TotalRows();
  if (fModel.LineLength(fModel.LineCount() - 1) == 0) --rows;  // an empty last line
  return std::max<qsizetype>(rows, 0);
}

std::pair<qsizetype, int> TMemo::LineAtRow(qsizetype ARow) {
  if (fWrapMode == NoWrap) return {std::clamp<qsizetype>(ARow, 0, fModel.LineCount() - 1), 0};
  ARow = std::max<qsizetype>(ARow, 0);
  qsizetype row = 0;
  for (qsizetype block = 0; block < fModel.BlockCount(); ++block) {
    const qsizetype rows = BlockRows(block);
    if (row + rows <= ARow) {
      row += rows;
      continue;
    }
    const qsizetype first = block * TPaneText::kLinesPerBlock;
    const qsizetype end = std::min(first + TPaneText::kLinesPerBlock, fModel.LineCount());
    for (qsizetype line = first; line < end; ++line) {
      const int lineRows = LineRows(line);
      if (row + lineRows > ARow) return {line, static_cast<int>(ARow - row)};
      row += lineRows;
    }
  }
  const qsizetype last = fModel.LineCount() - 1;
  return {last, LineRows(last) - 1};
}

qsizetype TMemo::FirstRowOf(qsizetype ALine) {
  if (fWrapMode == NoWrap) return ALine;
  const qsizetype block = ALine / TPaneText::kLinesPerBlock;
  qsizetype row = 0;
  for (qsizetype b = 0; b < block; ++b) row += BlockRows(b);
  for (qsizetype line = block * TPaneText::kLinesPerBlock; line < ALine; ++line) row += LineRows(line);
  return row;
}

TMemo::TPlace TMemo::PlaceOf(qsizetype APos) {
  TPlace place;
  place.Line = fModel.LineOf(APos);
  const qsizetype column = APos - fModel.LineStart(place.Line);
  const TShownLine shown = LayOut(place.Line);
  // A layout's text leaves out the composition shown in it.
  const qsizetype shownEnd = shown.Column + shown.Layout->text().size();
  if (column < shown.Column || column > shownEnd) {
    // Outside the part of a long line that is laid out.
    place.X = kMargin + static_cast<qreal>(column) * AverageWidth() - horizontalScrollBar()->value();
  } else {
    int cursor = shown.ToLayout(column, static_cast<int>(fPreedit.size()));
    if (APos == fCursor && shown.Preedit >= 0) cursor = shown.Preedit + fPreeditCursor;
    const QTextLine row = shown.Layout->lineForTextPosition(cursor);
    if (row.isValid()) {
      place.Row = row.lineNumber();
      place.X = shown.Left + row.cursorToX(cursor);
    } else {
      place.X = shown.Left;
    }
  }
  place.PaneRow = FirstRowOf(place.Line) + place.Row;
  return place;
}

qsizetype TMemo::PositionInRow(qsizetype APaneRow, qreal AX) {
  auto [line, within] = LineAtRow(APaneRow);
  const TShownLine shown = LayOut(line);
  const QTextLine row = shown.Layout->lineAt(std::min(within, shown.Layout->lineCount() - 1));
  int column = row.isValid() ? row.xToCursor(AX - shown.Left) : 0;
  if (shown.Preedit >= 0 && column > shown.Preedit) {
    column = std::max(shown.Preedit, column - static_cast<int>(fPreedit.size()));
  }
  return fModel.LineStart(line) + shown.Column + column;
}

qsizetype TMemo::PositionAt(QPoint APoint) {
  const int rowHeight = RowHeight();
  const qsizetype row = verticalScrollBar()->value() + std::max(0, APoint.y() - TopOffset()) / rowHeight;
  return PositionInRow(row, APoint.x());
}

QRect TMemo::CursorRectAt(qsizetype APos) {
  APos = std::clamp<qsizetype>(APos, 0, fModel.Size());
  const TPlace place = PlaceOf(APos);
  const qsizetype top = (place.PaneRow - verticalScrollBar()->value()) * RowHeight() + TopOffset();
  if (top < -RowHeight() || top > viewport()->height() + RowHeight()) return QRect();
  return QRect(static_cast<int>(place.X), static_cast<int>(top), 1, RowHeight());
}

void TMemo::TextChanged(qsizetype AFirstLine, bool ANow, qsizetype ALastLine) {
  // Appends keep the long lines before them; any other change may move or
  // change them.
  if (ANow || AFirstLine == 0) fLongLineRows.clear();
  if (ALastLine < 0) {
    fBlockRowsValid = std::min(fBlockRowsValid, AFirstLine / TPaneText::kLinesPerBlock);
  } else if (fRowsWidth == WrapWidth()) {
    // The lines are the same ones: only their blocks are counted again.
    for (qsizetype block = AFirstLine / TPaneText::kLinesPerBlock;
         block <= ALastLine / TPaneText::kLinesPerBlock && block < fBlockRowsValid; ++block)
      fBlockRows[static_cast<size_t>(block)] = CountBlockRows(block);
  }
  fCursor = std::min(fCursor, fModel.Size());
  fAnchor = std::min(fAnchor, fModel.Size());
  if (ANow) {
    fRefreshTimer.stop();
    UpdateScrollBars();
    viewport()->update();
  } else if (!fRefreshTimer.isActive()) {
    // A job sets and extends texts faster than anyone can read them; the
    // pane shows the latest state a few times a second instead of drawing
    // itself (and its scroll bars) after every file.
    fRefreshTimer.start(kRefreshMs);
  }
}

void TMemo::UpdateScrollBars() {
  const int visible = VisibleRows();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(
      0, static_cast<int>(std::min<qsizetype>(std::max<qsizetype>(TotalRows() - visible, 0), INT_MAX)));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  if (fWrapMode == NoWrap) {
    // A long line scrolls by columns of average width, so that any of its
    // columns can be the first shown: the end of the longest line is
    // always within reach. Shorter lines widen the range as they are
    // drawn (paintEvent).
    const qsizetype longest = fModel.LongestLine();
    const qreal width = static_cast<qreal>(longest) * AverageWidth();
    // A long line ends flush with the view's right edge at the range's end:
    // its last columns as laid out, not as wide as average ones.
    const qreal range =
        longest > kLongLine
            ? static_cast<qreal>(FirstColumnEndingAt(LongestLineIndex(), longest)) * AverageWidth()
            : width + 2 * kMargin - viewport()->width();
    horizontal->setRange(0, static_cast<int>(std::clamp<qreal>(range, 0, INT_MAX / 2)));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(AverageWidth() * 4);
  } else {
    horizontal->setRange(0, 0);
  }
}

void TMemo::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const int rowHeight = RowHeight();
  auto [line, row] = LineAtRow(verticalScrollBar()->value());
  const qreal top0 = TopOffset();
  qreal top = top0 - static_cast<qreal>(row) * rowHeight;
  const qsizetype selectionFrom = std::min(fCursor, fAnchor);
  const qsizetype selectionTo = std::max(fCursor, fAnchor);
  QTextCharFormat selected;
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  selected.setBackground(palette().brush(group, QPalette::Highlight));
  selected.setForeground(palette().brush(group, QPalette::HighlightedText));
  const int preeditLength = static_cast<int>(fPreedit.size());
  qreal widest = 0;
  for (; line < fModel.LineCount() && top < viewport()->height(); ++line) {
    const TShownLine shown = LayOut(line);
    const qsizetype start = fModel.LineStart(line) + shown.Column;
    const qsizetype length = shown.Layout->text().size();
    const bool lineEndShown = shown.Column + length == fModel.LineLength(line);
    QList<QTextLayout::FormatRange> ranges;
    if (selectionFrom < start + length + (lineEndShown ? 1 : 0) && selectionTo > start) {
      const int from =
          shown.ToLayout(std::max(selectionFrom - fModel.LineStart(line), shown.Column), preeditLength);
      // A selection that goes on past the line's end takes its line break
      // in, drawn as a space's width past the text.
      int to = shown.ToLayout(std::min(selectionTo - fModel.LineStart(line), shown.Column + length),
                              preeditLength);
      if (selectionTo > start + length && lineEndShown) ++to;
      ranges.append({from, to - from, selected});
    }
    shown.Layout->draw(&painter, QPointF(shown.Left, top), ranges);
    if (fDropCursor >= start && fDropCursor <= start + length) {
      shown.Layout->drawCursor(&painter, QPointF(shown.Left, top),
                               shown.ToLayout(fDropCursor - fModel.LineStart(line), preeditLength), 1);
    }
    if (hasFocus() && fCursorOn && fCursor >= start && fCursor <= start + length &&
        (fPreedit.isEmpty() || fPreeditCursorVisible)) {
      int at = shown.ToLayout(fCursor - fModel.LineStart(line), preeditLength);
      if (shown.Preedit >= 0) at = shown.Preedit + fPreeditCursor;
      int width = 1;
      if (fOverwrite && fPreedit.isEmpty() && at < length && fCursor == fAnchor) {
        // An overwrite cursor covers the character it would replace.
        const QTextLine textLine = shown.Layout->lineForTextPosition(at);
        const int next = shown.Layout->nextCursorPosition(at);
        width = std::max(1, static_cast<int>(textLine.cursorToX(next) - textLine.cursorToX(at)));
      }
      shown.Layout->drawCursor(&painter, QPointF(shown.Left, top), at, width);
    }
    if (shown.Column == 0 && fModel.LineLength(line) <= kLongLine)
      widest = std::max(widest, shown.Layout->maximumWidth());
    top += static_cast<qreal>(std::max(1, shown.Layout->lineCount())) * rowHeight;
  }
  // A shorter line in view may be wider than the range made from average
  // widths; it widens the range.
  if (fWrapMode == NoWrap) {
    const int needed = static_cast<int>(widest) + 2 * kMargin + 1 - viewport()->width();
    if (needed > horizontalScrollBar()->maximum()) horizontalScrollBar()->setMaximum(needed);
  }
}

void TMemo::resizeEvent(QResizeEvent* AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  UpdateScrollBars();
}

void TMemo::changeEvent(QEvent* AEvent) {
  QAbstractScrollArea::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) {
    fLongLineRows.clear();
    fRowsWidth = -1;
    fSurelyWidth = -1;
    UpdateScrollBars();
  }
}

void TMemo::EnsureCursorVisible() {
  const TPlace place = PlaceOf(fCursor);
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleRows();
  if (place.PaneRow < vertical->value()) {
    vertical->setValue(static_cast<int>(place.PaneRow));
  } else if (place.PaneRow >= vertical->value() + visible) {
    vertical->setValue(static_cast<int>(place.PaneRow - visible + 1));
  }
  if (fWrapMode != NoWrap) return;
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width() - 2 * kMargin;
  const qsizetype column = fCursor - fModel.LineStart(place.Line);
  if (fModel.LineLength(place.Line) > kLongLine) {
    // Scroll by columns: the cursor's column is the first shown, or the
    // last that fits when the cursor lies beyond the view's right edge.
    const qsizetype first = WindowStart(place.Line);
    if (column < first) {
      horizontal->setValue(static_cast<int>(column * AverageWidth()));
    } else if (place.X > kMargin + width - 1) {
      const qsizetype newFirst = FirstColumnEndingAt(place.Line, column);
      horizontal->setValue(
          static_cast<int>(std::min<qsizetype>(newFirst * AverageWidth(), horizontal->maximum())));
    }
    return;
  }
  const qreal x = place.X - kMargin + horizontal->value();
  if (x > horizontal->maximum() + width) horizontal->setMaximum(static_cast<int>(x) - width + 1);
  if (x < horizontal->value()) {
    horizontal->setValue(static_cast<int>(x));
  } else if (x > horizontal->value() + width) {
    horizontal->setValue(static_cast<int>(x) - width + 1);
  }
}

void TMemo::RestartBlink() {
  fCursorOn = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash >= 2) {
    fBlinkTimer.start(flash / 2, this);
  } else {
    fBlinkTimer.stop();
  }
}

void TMemo::timerEvent(QTimerEvent* AEvent) {
  if (AEvent->timerId() == fBlinkTimer.timerId()) {
    fCursorOn = !fCursorOn;
    viewport()->update();
  } else if (AEvent->timerId() == fScrollTimer.timerId()) {
    AutoScroll();
  } else {
    QAbstractScrollArea::timerEvent(AEvent);
  }
}

void TMemo::focusInEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusInEvent(AEvent);
  RestartBlink();
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* AEvent) {
  // A composition is committed when the focus leaves for another control,
  // not for a popup (the context menu, an input method's own window).
  if (AEvent->reason() != Qt::PopupFocusReason && AEvent->reason() != Qt::ActiveWindowFocusReason)
    CommitPreedit();
  QAbstractScrollArea::focusOutEvent(AEvent);
  fBlinkTimer.stop();
  viewport()->update();
}

}  // namespace platform
