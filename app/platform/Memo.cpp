/*
 * Turns a large text into a scrolling, editable pane. Edits by key, mouse or input method go
 * through ReplaceSelection(), which changes the model; program texts go straight into it, and both
 * end in TextChanged(), which drops stale row counts and redraws at once or by timer. Painting,
 * hit testing and cursor geometry lay out lines afresh through LayOut() and translate between
 * lines and display rows with LineAtRow() and FirstRowOf(). Those rest on row counts cached per
 * block for one wrap width, so anything else that alters wrapping must reset the cache.
 */
#include "Memo.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace platform {

namespace {

// Space around the text, as a text document leaves it.
constexpr int kMargin = 4;
// A line longer than this that does not wrap is laid out only in the part
// that is in view.
constexpr qsizetype kLongLine = 4096;
// How long a text set or extended by the program waits to be drawn.
constexpr int kRefreshMs = 50;

bool IsPrintableAscii(QStringView AText) {
  unsigned bad = 0;
  // The subtraction wraps in 16 bits, so one comparison tests both ends: a tab gives 9 - 32 =
  // 65513, far above 94. Results are gathered without an early exit, and an empty text passes.
  for (QChar c : AText) bad |= static_cast<unsigned>(static_cast<char16_t>(c.unicode() - u' ') > u'~' - u' ');
  return bad == 0;
}

bool IsWordChar(QChar AChar) {
  return AChar.isLetterOrNumber() || AChar == u'_';
}

}  // namespace

TMemo::TMemo(QWidget* AParent) : QAbstractScrollArea(AParent) {
  // Tab moves the focus on to the next control instead of typing a tab.
  fTabChangesFocus = true;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  UpdateScrollBars();
  // Single shot: TextChanged() starts it again for the next change, so an idle pane does no
  // periodic work.
  fRefreshTimer.setSingleShot(true);
  connect(&fRefreshTimer, &QTimer::timeout, this, [this] {
    UpdateScrollBars();
    viewport()->update();
  });
}

TMemo::~TMemo() = default;

void TMemo::SetText(const QString& AText) {
  SetText(TPaneText(AText));
}

void TMemo::SetText(TPaneText&& AText) {
  // Takes over the storage of `AText`; the caller must not count on its contents afterwards.
  fModel = std::move(AText);
  fCursor = fAnchor = 0;
  // The scroll ranges still belong to the old text here, but 0 lies in both, so the reset does not
  // have to wait for the refresh.
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  TextChanged(0, false);
  // Listeners already see the new model and a cursor at 0, although the scroll ranges and the
  // drawing may lag by up to kRefreshMs.
  emit TextSet();
}

void TMemo::AppendText(TPaneText&& AText) {
  if (AText.Size() == 0) return;
  // Read before the append: the new text continues the old last line, so that line's row count
  // becomes stale too.
  const qsizetype lastLine = fModel.LineCount() - 1;
  fModel.Append(std::move(AText));
  TextChanged(lastLine, false);
}

void TMemo::clear() {
  // Selects everything and deletes it, so the redraw is immediate and TextSet() is not emitted. On
  // an empty pane ReplaceSelection() returns without doing anything.
  fCursor = 0;
  fAnchor = fModel.Size();
  ReplaceSelection(QStringView());
}

void TMemo::setLineWrapMode(LineWrapMode AMode) {
  fWrapMode = AMode;
  // BlockRows() compares only the width, which a change of mode may leave as it was, so the cached
  // counts are dropped by hand.
  fRowsWidth = -1;
  TextChanged(0, true);
}

int TMemo::WrapWidth() const {
  return std::max(1, viewport()->width() - 2 * kMargin);
}

int TMemo::RowHeight() const {
  // Never 0, because callers divide by it. Every row has this height whatever its characters need,
  // which lets positions be computed from row numbers alone.
  return std::max(1, fontMetrics().lineSpacing());
}

int TMemo::VisibleRows() const {
  // Whole rows only: a viewport 500 high with rows of 16 gives 496 / 16 = 31. At least 1, so that
  // paging still moves in a tiny pane.
  return std::max(1, (viewport()->height() - kMargin) / RowHeight());
}

int TMemo::SurelyOneRow() const {
  // The cache is keyed by width alone; changeEvent() resets the key when the font changes.
  if (fSurelyWidth == WrapWidth()) return fSurelyOneRow;
  // A line of printable ASCII characters that is narrow enough even if every
  // character were the widest of them takes one row: no layout is needed to
  // know it (a result pane holds millions of such lines).
  const QFontMetricsF metrics(font());
  qreal widest = 0;
  for (char16_t c = u' '; c <= u'~'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
  // Room for the cursor and anything kerning may add.
  const qreal room = WrapWidth() - 4 * widest;
  // With a wrap width of 800 and a widest character of 10, room is 760 and lines of up to 76
  // characters are sure to fit. 0 means that only empty lines are sure, so the others get
  // measured.
  fSurelyOneRow = widest > 0 && room > 0 ? static_cast<int>(room / widest) : 0;
  fSurelyWidth = WrapWidth();
  return fSurelyOneRow;
}

// Builds a new layout on each call and keeps none. Callers must add Column to positions inside the
// layout and Left to its x coordinates, since a long line may be laid out only in part.
TMemo::TShownLine TMemo::LayOut(qsizetype ALine) const {
  TShownLine shown;
  QStringView text = fModel.Line(ALine);
  const int scrolled = fWrapMode == NoWrap ? horizontalScrollBar()->value() : 0;
  shown.Left = kMargin - scrolled;
  if (fWrapMode == NoWrap && text.size() > kLongLine) {
    // Only the part in view, placed as if every character before it were
    // of average width.
    const int average = std::max(1, fontMetrics().averageCharWidth());
    qsizetype first = std::min<qsizetype>(std::max(0, scrolled / average - 64), text.size());
    if (first > 0 && text[first].isLowSurrogate()) --first;
    // Assumes characters down to half the average width, so the part still fills the viewport when
    // they are narrow; the extra 128 cover the lead-in of 64 before the left edge. A width of 800
    // at an average of 8 gives 328 characters.
    const qsizetype count = viewport()->width() / std::max(1, average / 2) + 128;
    text = text.sliced(first, std::min(count, text.size() - first));
    shown.Column = first;
    // Scrolled by 8000 at an average width of 8, the part starts at column 936 and its left edge
    // lies at 4 + 7488 - 8000 = -508.
    shown.Left = kMargin + static_cast<qreal>(first) * average - scrolled;
  }
  shown.Layout = std::make_unique<QTextLayout>(text.toString(), font());
  QTextOption option;
  option.setWrapMode(fWrapMode == NoWrap ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
  shown.Layout->setTextOption(option);
  shown.Layout->setCacheEnabled(true);
  const int rowHeight = RowHeight();
  shown.Layout->beginLayout();
  for (int row = 0;; ++row) {
    QTextLine line = shown.Layout->createLine();
    if (!line.isValid()) break;
    // Each row needs its width before the next createLine(), because the width decides where the
    // following row begins. Without wrapping the width is practically unlimited.
    line.setLineWidth(fWrapMode == NoWrap ? static_cast<qreal>(INT_MAX / 256) : WrapWidth());
    line.setPosition(QPointF(0, static_cast<qreal>(row) * rowHeight));
  }
  shown.Layout->endLayout();
  return shown;
}

int TMemo::LineRows(qsizetype ALine) const {
  if (fWrapMode == NoWrap) return 1;
  const QStringView text = fModel.Line(ALine);
  // The length alone proves nothing for other characters: a tab or a wide script can exceed the
  // widest ASCII character, so such lines are laid out.
  if (text.size() <= SurelyOneRow() && IsPrintableAscii(text)) return 1;
  return std::max(1, LayOut(ALine).Layout->lineCount());
}

// Counts are filled in order from the first stale block up to `ABlock`, so asking for a late block
// also counts those before it. A new wrap width makes all of them stale.
qsizetype TMemo::BlockRows(qsizetype ABlock) {
  if (fRowsWidth != WrapWidth()) {
    fRowsWidth = WrapWidth();
    fBlockRowsValid = 0;
  }
  // Resizing keeps the entries of the leading blocks, which remain valid after an append or an
  // edit further down.
  fBlockRows.resize(static_cast<size_t>(fModel.BlockCount()));
  if (ABlock < fBlockRowsValid) return fBlockRows[static_cast<size_t>(ABlock)];
  const qsizetype surely = SurelyOneRow();
  for (; fBlockRowsValid <= ABlock; ++fBlockRowsValid) {
    const qsizetype first = fBlockRowsValid * TPaneText::kLinesPerBlock;
    const qsizetype end = std::min(first + TPaneText::kLinesPerBlock, fModel.LineCount());
    qsizetype rows = end - first;
    const TLineBlock& block = fModel.Block(fBlockRowsValid);
    // The block's summary can settle all its lines at once: if even the longest is sure to fit,
    // rows is simply the number of lines. Otherwise each line is counted, and only doubtful ones
    // cost a layout.
    if (fWrapMode != NoWrap && !(block.PrintableAscii && block.LongestLine <= surely)) {
      rows = 0;
      for (qsizetype line = first; line < end; ++line) rows += LineRows(line);
    }
    fBlockRows[static_cast<size_t>(fBlockRowsValid)] = rows;
  }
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
  // "a", CR LF is two lines in the model, the second empty, and counts as 1.
  if (fModel.LineLength(fModel.LineCount() - 1) == 0) --rows;  // an empty last line
  return std::max<qsizetype>(rows, 0);
}

std::pair<qsizetype, int> TMemo::LineAtRow(qsizetype ARow) {
  if (fWrapMode == NoWrap) return {std::clamp<qsizetype>(ARow, 0, fModel.LineCount() - 1), 0};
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

void TMemo::TextChanged(qsizetype AFirstLine, bool ANow) {
  // Blocks before the one holding `AFirstLine` keep their counts. This happens at once even when
  // drawing waits, so DisplayLineCount() is right straight after a change.
  fBlockRowsValid = std::min(fBlockRowsValid, AFirstLine / TPaneText::kLinesPerBlock);
  fCursor = std::min(fCursor, fModel.Size());
  fAnchor = std::min(fAnchor, fModel.Size());
  if (ANow) {
    // The redraw below covers whatever a pending refresh was to show.
    fRefreshTimer.stop();
    UpdateScrollBars();
    // An active timer is left running, not restarted; otherwise a steady stream of appends would
    // put off the drawing for as long as it lasts.
    viewport()->update();
  } else if (!fRefreshTimer.isActive()) {
    // A job sets and extends texts faster than anyone can read them; the
    // pane shows the latest state a few times a second instead of drawing
    // itself (and its scroll bars) after every file.
    fRefreshTimer.start(kRefreshMs);
  }
}

// The vertical bar counts display rows and the horizontal one pixels. With 100 rows of which 30
// fit, the vertical maximum is 70, which puts the last row at the bottom.
void TMemo::UpdateScrollBars() {
  const int visible = VisibleRows();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(
      0, static_cast<int>(std::min<qsizetype>(std::max<qsizetype>(TotalRows() - visible, 0), INT_MAX)));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  if (fWrapMode == NoWrap) {
    const qreal width =
        static_cast<qreal>(fModel.LongestLine()) * std::max(1, fontMetrics().averageCharWidth());
    const qreal range = width + 2 * kMargin - viewport()->width();
    horizontal->setRange(0, static_cast<int>(std::clamp<qreal>(range, 0, INT_MAX / 2)));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()) * 4);
  } else {
    horizontal->setRange(0, 0);
  }
}

void TMemo::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const int rowHeight = RowHeight();
  auto [line, row] = LineAtRow(verticalScrollBar()->value());
  // The top row may lie inside a wrapped line, whose layout then starts above the viewport: index
  // 2 at a row height of 16 gives 4 - 32 = -28.
  qreal top = kMargin - static_cast<qreal>(row) * rowHeight;
  const qsizetype selectionFrom = std::min(fCursor, fAnchor);
  const qsizetype selectionTo = std::max(fCursor, fAnchor);
  QTextCharFormat selected;
  selected.setBackground(palette().brush(QPalette::Highlight));
  selected.setForeground(palette().brush(QPalette::HighlightedText));
  qreal widest = 0;
  for (; line < fModel.LineCount() && top < viewport()->height(); ++line) {
    const TShownLine shown = LayOut(line);
    const qsizetype start = fModel.LineStart(line) + shown.Column;
    const qsizetype length = shown.Layout->text().size();
    QList<QTextLayout::FormatRange> ranges;
    // Both ranges are half open, so a selection that only touches the line's edge, or covers just
    // its line break, adds no highlight here.
    if (selectionFrom < start + length && selectionTo > start) {
      const qsizetype from = std::max<qsizetype>(selectionFrom - start, 0);
      const qsizetype to = std::min<qsizetype>(selectionTo - start, length);
      ranges.append({static_cast<int>(from), static_cast<int>(to - from), selected});
    }
    shown.Layout->draw(&painter, QPointF(shown.Left, top), ranges);
    // The end of the line is included so that the cursor shows after the last character. The next
    // line starts two units later, past CR LF, so the cursor is not drawn twice.
    if (hasFocus() && fCursor >= start && fCursor <= start + length)
      shown.Layout->drawCursor(&painter, QPointF(shown.Left, top), static_cast<int>(fCursor - start), 1);
    // A part that starts further right says nothing about the line's full width, so it is left
    // out.
    if (shown.Column == 0) widest = std::max(widest, shown.Layout->maximumWidth());
    top += static_cast<qreal>(std::max(1, shown.Layout->lineCount())) * rowHeight;
  }
  // The scroll range comes from the longest line at an average character
  // width; a line in view that is wider than that widens it.
  if (fWrapMode == NoWrap) {
    const int needed = static_cast<int>(widest) + 2 * kMargin - viewport()->width();
    if (needed > horizontalScrollBar()->maximum()) horizontalScrollBar()->setMaximum(needed);
  }
}

void TMemo::resizeEvent(QResizeEvent* AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  // With wrapping on, this also recounts the rows, as BlockRows() notices that the wrap width has
  // changed.
  UpdateScrollBars();
}

void TMemo::changeEvent(QEvent* AEvent) {
  QAbstractScrollArea::changeEvent(AEvent);
  if (AEvent->type() == QEvent::FontChange) {
    // A new font changes how lines wrap while the width stays the same, so both width keys are set
    // to a value that WrapWidth() never returns.
    fRowsWidth = -1;
    fSurelyWidth = -1;
    UpdateScrollBars();
  }
}

qsizetype TMemo::NextPosition(qsizetype APos) const {
  const QString& text = fModel.Text();
  if (APos >= text.size()) return text.size();
  // The model stores every break as CR LF, so a CR is always followed by its LF: in "a", CR LF,
  // "b" the step goes from 1 to 3, and PreviousPosition() goes from 3 to 1.
  if (text[APos] == u'\r') return APos + 2;
  if (text[APos].isHighSurrogate() && APos + 1 < text.size() && text[APos + 1].isLowSurrogate())
    return APos + 2;
  return APos + 1;
}

qsizetype TMemo::PreviousPosition(qsizetype APos) const {
  const QString& text = fModel.Text();
  if (APos <= 0) return 0;
  if (text[APos - 1] == u'\n') return APos - 2;
  if (text[APos - 1].isLowSurrogate() && APos >= 2 && text[APos - 2].isHighSurrogate()) return APos - 2;
  return APos - 1;
}

void TMemo::SetCursorPosition(qsizetype APos, bool AKeepAnchor) {
  APos = std::clamp<qsizetype>(APos, 0, fModel.Size());
  // Never between the CR and the LF of a line break.
  if (APos > 0 && APos < fModel.Size() && fModel.Text()[APos] == u'\n') --APos;
  fCursor = APos;
  // Without `AKeepAnchor` the selection collapses to the cursor; with it the anchor stays and the
  // selection stretches to the new position.
  if (!AKeepAnchor) fAnchor = APos;
  EnsureCursorVisible();
  viewport()->update();
}

QString TMemo::SelectedText() const {
  const qsizetype from = std::min(fCursor, fAnchor);
  return fModel.Text().mid(from, std::max(fCursor, fAnchor) - from);
}

void TMemo::ReplaceSelection(QStringView AText) {
  const qsizetype from = std::min(fCursor, fAnchor);
  const qsizetype to = std::max(fCursor, fAnchor);
  // Nothing to remove or insert: the model, the row counts and the scroll position are left alone.
  if (from == to && AText.isEmpty()) return;
  const qsizetype firstLine = fModel.LineOf(from);
  const qsizetype size = fModel.Size();
  fModel.Replace(from, to, AText);
  // The model may store more or fewer units than `AText` has, so the inserted length comes from
  // the sizes. Replacing 2..5 of 10 units by a lone LF stores CR LF: the size becomes 9 and the
  // cursor 2 + (9 - 7) = 4.
  fCursor = fAnchor = from + (fModel.Size() - (size - (to - from)));
  TextChanged(firstLine, true);
  // Must follow TextChanged(), which sets the new scroll ranges; setValue() would otherwise be cut
  // to the old ones.
  EnsureCursorVisible();
}

void TMemo::EnsureCursorVisible() {
  const qsizetype line = fModel.LineOf(fCursor);
  const qsizetype row = FirstRowOf(line);
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleRows();
  if (row < vertical->value()) {
    vertical->setValue(static_cast<int>(row));
  } else if (row >= vertical->value() + visible) {
    // Scrolls just far enough to make the row the last whole one in view: row 50 with 30 visible
    // gives 21.
    vertical->setValue(static_cast<int>(row - visible + 1));
  }
  if (fWrapMode != NoWrap) return;
  const qsizetype column = fCursor - fModel.LineStart(line);
  qreal x = 0;
  if (fModel.LineLength(line) > kLongLine) {
    // Measuring a very long line would be slow; this is the same average-width estimate by which
    // LayOut() places such a line.
    x = static_cast<qreal>(column) * std::max(1, fontMetrics().averageCharWidth());
  } else {
    x = QFontMetricsF(font()).horizontalAdvance(fModel.Line(line).first(column).toString());
  }
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width() - 2 * kMargin;
  // The range is only an estimate, and setValue() stops at the maximum, so the maximum grows
  // first. For x = 1000 and a width of 500 it becomes 501, the value set below.
  if (x > horizontal->maximum() + width) horizontal->setMaximum(static_cast<int>(x) - width + 1);
  if (x < horizontal->value()) {
    horizontal->setValue(static_cast<int>(x));
  } else if (x > horizontal->value() + width) {
    horizontal->setValue(static_cast<int>(x) - width + 1);
  }
}

qsizetype TMemo::PositionAt(QPoint APoint) {
  const int rowHeight = RowHeight();
  // Points above the text count as the top row, as happens when a drag leaves the pane. With rows
  // of 16, y = 40 is 36 / 16 = 2 rows below the top one.
  const qsizetype row = verticalScrollBar()->value() + std::max(0, APoint.y() - kMargin) / rowHeight;
  auto [line, within] = LineAtRow(row);
  const TShownLine shown = LayOut(line);
  const QTextLine textLine = shown.Layout->lineAt(std::min(within, shown.Layout->lineCount() - 1));
  // xToCursor() works in the layout's own coordinates, hence the shift by Left, and picks the
  // nearest boundary between characters.
  int column = textLine.isValid() ? textLine.xToCursor(APoint.x() - shown.Left) : 0;
  return fModel.LineStart(line) + shown.Column + column;
}

bool TMemo::event(QEvent* AEvent) {
  // QWidget uses Tab for moving the focus in event(), before keyPressEvent() is called, so a typed
  // tab has to be caught here.
  if (AEvent->type() == QEvent::KeyPress && !fTabChangesFocus) {
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      ReplaceSelection(u"\t");
      return true;
    }
  }
  return QAbstractScrollArea::event(AEvent);
}

void TMemo::keyPressEvent(QKeyEvent* AEvent) {
  const bool shift = AEvent->modifiers() & Qt::ShiftModifier;
  const bool control = AEvent->modifiers() & Qt::ControlModifier;
  const qsizetype line = fModel.LineOf(fCursor);
  const qsizetype column = fCursor - fModel.LineStart(line);
  // Keeps the column, or stops at the end of a shorter line: from column 10 to a line of 4 units
  // gives column 4, and the next move starts from there. It steps over lines of the text, so a
  // wrapped line counts as one.
  auto toLine = [&](qsizetype ALine) {
    ALine = std::clamp<qsizetype>(ALine, 0, fModel.LineCount() - 1);
    SetCursorPosition(fModel.LineStart(ALine) + std::min(column, fModel.LineLength(ALine)), shift);
  };
  if (AEvent == QKeySequence::SelectAll) {
    fAnchor = 0;
    SetCursorPosition(fModel.Size(), true);
  } else if (AEvent == QKeySequence::Copy || AEvent == QKeySequence::Cut) {
    // Without a selection the clipboard keeps what it had.
    if (fCursor != fAnchor) QApplication::clipboard()->setText(SelectedText());
    if (AEvent == QKeySequence::Cut) ReplaceSelection(QStringView());
  } else if (AEvent == QKeySequence::Paste) {
    ReplaceSelection(QApplication::clipboard()->text());
  } else {
    switch (AEvent->key()) {
      case Qt::Key_Left:
        SetCursorPosition(PreviousPosition(fCursor), shift);
        break;
      case Qt::Key_Right:
        SetCursorPosition(NextPosition(fCursor), shift);
        break;
      case Qt::Key_Up:
        toLine(line - 1);
        break;
      case Qt::Key_Down:
        toLine(line + 1);
        break;
      case Qt::Key_PageUp:
        toLine(line - VisibleRows());
        break;
      case Qt::Key_PageDown:
        toLine(line + VisibleRows());
        break;
      case Qt::Key_Home:
        SetCursorPosition(control ? 0 : fModel.LineStart(line), shift);
        break;
      case Qt::Key_End:
        SetCursorPosition(control ? fModel.Size() : fModel.LineStart(line) + fModel.LineLength(line), shift);
        break;
      case Qt::Key_Backspace:
        // With no selection, the character or line break before the cursor becomes one and is then
        // removed. At the start of the text the range stays empty and nothing happens.
        if (fCursor == fAnchor) fAnchor = PreviousPosition(fCursor);
        ReplaceSelection(QStringView());
        break;
      case Qt::Key_Delete:
        if (fCursor == fAnchor) fAnchor = NextPosition(fCursor);
        ReplaceSelection(QStringView());
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        ReplaceSelection(u"\r\n");
        break;
      default: {
        const QString text = AEvent->text();
        const bool typed = !text.isEmpty() && !control && std::all_of(text.begin(), text.end(), [](QChar c) {
          return c.isPrint() || c == u'\t';
        });
        if (!typed) {
          // Returns before accept() below, so a key the pane has no use for, such as Escape, can
          // go on to the parent widget.
          AEvent->ignore();
          return;
        }
        ReplaceSelection(text);
      }
    }
  }
  AEvent->accept();
}

void TMemo::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  SetCursorPosition(PositionAt(AEvent->position().toPoint()), AEvent->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseMoveEvent(QMouseEvent* AEvent) {
  if (AEvent->buttons() & Qt::LeftButton) SetCursorPosition(PositionAt(AEvent->position().toPoint()), true);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) return;
  const QString& text = fModel.Text();
  qsizetype from = PositionAt(AEvent->position().toPoint());
  qsizetype to = from;
  while (from > 0 && IsWordChar(text[from - 1])) --from;
  while (to < text.size() && IsWordChar(text[to])) ++to;
  // Between characters that are not word characters both ends coincide and the selection is empty.
  // In "foo_1 bar", a double click at position 2 selects 0..5.
  fAnchor = from;
  SetCursorPosition(to, true);
}

void TMemo::inputMethodEvent(QInputMethodEvent* AEvent) {
  if (!AEvent->commitString().isEmpty()) ReplaceSelection(AEvent->commitString());
  AEvent->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
  switch (AQuery) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorPosition:
      // Counted from the start of the cursor's line, not of the whole text.
      return static_cast<int>(fCursor - fModel.LineStart(fModel.LineOf(fCursor)));
    default:
      return QAbstractScrollArea::inputMethodQuery(AQuery);
  }
}

void TMemo::focusInEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusInEvent(AEvent);
  // paintEvent() draws the cursor only while the pane has the focus, so gaining or losing it needs
  // a repaint.
  viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* AEvent) {
  QAbstractScrollArea::focusOutEvent(AEvent);
  viewport()->update();
}

// --- Position geometry ---

QRect TMemo::CursorRectAt(qsizetype APos) const {
  APos = std::clamp<qsizetype>(APos, 0, fModel.Size());
  const qsizetype line = fModel.LineOf(APos);
  const TShownLine shown = LayOut(line);
  const int length = static_cast<int>(shown.Layout->text().size());
  const int column =
      static_cast<int>(std::clamp<qsizetype>(APos - fModel.LineStart(line) - shown.Column, 0, length));
  const QTextLine row = shown.Layout->lineForTextPosition(column);
  // FirstRowOf() only fills the row counts it caches.
  const qsizetype firstRow = const_cast<TMemo*>(this)->FirstRowOf(line);
  // Negative when the row lies above the view; the rectangle is then outside the viewport, not cut
  // to it.
  const qsizetype rowInView =
      firstRow + (row.isValid() ? row.lineNumber() : 0) - verticalScrollBar()->value();
  const qreal x = shown.Left + (row.isValid() ? row.cursorToX(column) : 0);
  const int rowHeight = RowHeight();
  return QRect(qRound(x), kMargin + static_cast<int>(rowInView) * rowHeight, 1, rowHeight);
}

// --- end of position geometry ---

}  // namespace platform
