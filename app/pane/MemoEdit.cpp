// TMemo: moving the cursor and editing, from the keyboard and from the
// program. Character moves go by grapheme clusters and word moves by the
// rules a text layout applies, both taken from Qt over a window of the
// line around the cursor, so that a line of any length costs the same.
#include <cmath>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextLayout>

#include "Memo.h"
#include "MemoAccessible.h"

namespace platform {

namespace {

// Units of a line on each side of a position that word and character
// moves look at.
constexpr qsizetype kMoveWindow = 256;

bool HasBreak(QStringView AText) {
  return std::any_of(AText.begin(), AText.end(), [](QChar c) { return IsPaneBreak(c.unicode()); });
}

// The characters at which a word move stops besides spaces, as a text
// layout has them.
bool IsWordSeparator(QChar AChar) {
  switch (AChar.unicode()) {
    case u'.': case u',': case u'?': case u'!': case u'@': case u'#': case u'$': case u':':
    case u';': case u'-': case u'<': case u'>': case u'[': case u']': case u'(': case u')':
    case u'{': case u'}': case u'=': case u'/': case u'+': case u'%': case u'&': case u'^':
    case u'*': case u'\'': case u'"': case u'`': case u'~': case u'|': case u'\\':
      return true;
    default:
      return false;
  }
}

// A part of a line with a text layout over it, for Qt's cursor moves.
struct TLineWindow {
  qsizetype Start = 0;  // the part's first position in the text
  QTextLayout Layout;
  int Column = 0;       // the position asked for, in the part
  int Length = 0;
  bool AtLineStart = false;
  bool AtLineEnd = false;
};

std::unique_ptr<TLineWindow> WindowAround(const TPaneText& AText, qsizetype APos) {
  auto window = std::make_unique<TLineWindow>();
  const qsizetype line = AText.LineOf(APos);
  const qsizetype lineStart = AText.LineStart(line);
  const qsizetype lineLength = AText.LineLength(line);
  const qsizetype column = APos - lineStart;
  qsizetype from = std::max<qsizetype>(0, column - kMoveWindow);
  const qsizetype to = std::min(lineLength, column + kMoveWindow);
  const QStringView text = AText.Line(line);
  if (from > 0 && text[from].isLowSurrogate()) --from;
  window->Start = lineStart + from;
  window->Layout.setText(text.sliced(from, to - from).toString());
  window->Column = static_cast<int>(column - from);
  window->Length = static_cast<int>(to - from);
  window->AtLineStart = column == 0;
  window->AtLineEnd = column == lineLength;
  return window;
}

}  // namespace

// The position a character or word move reaches from `APos`; at a line's
// end (start) the move goes over the line break.
qsizetype TMemo::Step(qsizetype APos, bool AForward, QTextLayout::CursorMode AMode) const {
  const auto window = WindowAround(fModel, APos);
  if (AForward) {
    if (window->AtLineEnd) return APos < fModel.Size() ? APos + 2 : APos;
    return window->Start + window->Layout.nextCursorPosition(window->Column, AMode);
  }
  if (window->AtLineStart) return APos > 0 ? APos - 2 : 0;
  return window->Start + window->Layout.previousCursorPosition(window->Column, AMode);
}

qsizetype TMemo::NextPosition(qsizetype APos) const {
  return Step(APos, true, QTextLayout::SkipCharacters);
}

qsizetype TMemo::PreviousPosition(qsizetype APos) const {
  return Step(APos, false, QTextLayout::SkipCharacters);
}

qsizetype TMemo::NextWord(qsizetype APos) const {
  return Step(APos, true, QTextLayout::SkipWords);
}

qsizetype TMemo::PreviousWord(qsizetype APos) const {
  return Step(APos, false, QTextLayout::SkipWords);
}

std::pair<qsizetype, qsizetype> TMemo::WordAt(qsizetype APos) const {
  // The word a double click selects: back to the word's start, then on to
  // its end, as a text cursor selects the word under it.
  const auto window = WindowAround(fModel, APos);
  const QString& text = window->Layout.text();
  const int length = window->Length;
  int column = window->Column;
  int from = column;
  if (column > 0) {
    const bool atEnd = column == length && window->AtLineEnd;
    if (!(atEnd && (text[column - 1].isSpace() || IsWordSeparator(text[column - 1])))) {
      from = window->Layout.previousCursorPosition(column < length ? column + 1 : column, QTextLayout::SkipWords);
    }
  }
  int to = from;
  if (to < length) {
    if (IsWordSeparator(text[to])) {
      ++to;
      while (to < length && IsWordSeparator(text[to])) ++to;
    } else {
      while (to < length && !text[to].isSpace() && !IsWordSeparator(text[to])) ++to;
    }
  }
  return {window->Start + from, window->Start + to};
}

void TMemo::SetCursorPosition(qsizetype APos, bool AKeepAnchor) {
  MoveTo(APos, AKeepAnchor);
}

void TMemo::SetSelection(qsizetype AAnchor, qsizetype ACursor) {
  const qsizetype oldCursor = fCursor;
  const qsizetype oldAnchor = fAnchor;
  auto clampPos = [this](qsizetype APos) {
    APos = std::clamp<qsizetype>(APos, 0, fModel.Size());
    // Never between the CR and the LF of a line break.
    if (APos > 0 && APos < fModel.Size() && fModel.Text()[APos] == u'\n') --APos;
    return APos;
  };
  fAnchor = clampPos(AAnchor);
  fCursor = clampPos(ACursor);
  fWantedX = -1;
  EnsureCursorVisible();
  viewport()->update();
  NotifyMoved(oldCursor, oldAnchor);
}

void TMemo::MoveTo(qsizetype APos, bool AKeepAnchor, bool AKeepX) {
  const qreal wanted = fWantedX;
  fPageY = -1;
  SetSelection(AKeepAnchor ? fAnchor : APos, APos);
  if (AKeepX) fWantedX = wanted;
}

void TMemo::MoveRows(qsizetype ARows, bool AKeepAnchor) {
  const TPlace place = PlaceOf(fCursor);
  const int scrolled = fWrapMode == NoWrap ? horizontalScrollBar()->value() : 0;
  const qreal x = fWantedX >= 0 ? fWantedX : place.X + scrolled;
  const qsizetype last = std::max<qsizetype>(TotalRows() - 1, 0);
  const qsizetype row = std::clamp<qsizetype>(place.PaneRow + ARows, 0, last);
  qsizetype pos = fCursor;
  if (row != place.PaneRow) {
    pos = PositionInRow(row, x - scrolled);
  }
  MoveTo(pos, AKeepAnchor, true);
  fWantedX = x;
}

qsizetype TMemo::PageUpTop(int AHeight) {
  // A page up scrolls to the first row whose top is at or below the point
  // a view's height above the top.
  const qreal value = verticalScrollBar()->value();
  return std::max<qsizetype>(0, static_cast<qsizetype>(std::ceil(value - static_cast<qreal>(AHeight) / RowHeight())));
}

void TMemo::MovePage(int ADirection, bool AKeepAnchor) {
  // The view scrolls by the rows it shows whole and the cursor keeps its
  // place on the screen: it goes to the first row at or past (before) the
  // height it had. Where the view cannot scroll further, it goes to the
  // first (last) row.
  EnsureCursorVisible();
  const TPlace place = PlaceOf(fCursor);
  const int rowHeight = RowHeight();
  QScrollBar* vertical = verticalScrollBar();
  // Consecutive page moves keep the height the first one started from.
  if (fPageY < 0) fPageY = (place.PaneRow - vertical->value()) * rowHeight + TopOffset();
  const qsizetype lastY = fPageY;
  const int shown = std::max(1, (viewport()->height() - TopOffset()) / rowHeight);
  const int before = vertical->value();
  if (ADirection > 0) {
    vertical->setValue(before + shown);
  } else {
    vertical->setValue(static_cast<int>(PageUpTop(viewport()->height())));
  }
  const qsizetype lastRow = std::max<qsizetype>(TotalRows() - 1, 0);
  qsizetype row = 0;
  if (ADirection > 0) {
    if (vertical->value() == before) {
      row = lastRow;
    } else {
      // The first row whose top is at or below lastY.
      const qsizetype offset = std::max<qsizetype>(0, lastY - TopOffset() + rowHeight - 1) / rowHeight;
      row = std::max(place.PaneRow + 1, vertical->value() + offset);
    }
  } else {
    if (vertical->value() == before) {
      row = 0;
    } else {
      const qsizetype offset = std::max<qsizetype>(0, lastY - TopOffset()) / rowHeight;
      row = std::min(place.PaneRow - 1, vertical->value() + offset);
    }
  }
  MoveRows(std::clamp<qsizetype>(row, 0, lastRow) - place.PaneRow, AKeepAnchor);
  fPageY = lastY;
}

QString TMemo::SelectedText() const {
  const qsizetype from = std::min(fCursor, fAnchor);
  return fModel.Text().mid(from, std::max(fCursor, fAnchor) - from);
}

void TMemo::Edit(qsizetype AFrom, qsizetype ATo, QStringView AText, TPaneUndoStack::TKind AKind) {
  if (AFrom == ATo && AText.isEmpty()) return;
  const qsizetype oldCursor = fCursor;
  const qsizetype oldAnchor = fAnchor;
  const qsizetype firstLine = fModel.LineOf(AFrom);
  const qsizetype linesBefore = fModel.LineCount();
  const qsizetype lastLineBefore = fModel.LineOf(ATo);
  TMemoTextChange accessible(this, AFrom, ATo);
  TPaneChange undo = ReplaceText(fModel, AFrom, ATo, AText);
  const qsizetype inserted = undo.Length;
  const bool hasBreak = HasBreak(AText) || undo.Whole || HasBreak(undo.Text);
  fUndo.Push(std::move(undo), AKind, hasBreak, !AText.isEmpty() && IsPaneBreak(AText.back().unicode()));
  fCursor = fAnchor = AFrom + inserted;
  fWantedX = -1;
  fPageY = -1;
  TextChanged(firstLine, true, fModel.LineCount() == linesBefore ? lastLineBefore : -1);
  EnsureCursorVisible();
  RestartBlink();
  NotifyEdited(AFrom, ATo - AFrom, inserted);
  accessible.Send();
  NotifyMoved(oldCursor, oldAnchor);
  UpdateUndoSignals();
}

void TMemo::ReplaceRange(qsizetype AFrom, qsizetype ATo, QStringView AText) {
  AFrom = std::clamp<qsizetype>(AFrom, 0, fModel.Size());
  ATo = std::clamp<qsizetype>(ATo, AFrom, fModel.Size());
  // Both ends outside a CR LF.
  if (AFrom > 0 && AFrom < fModel.Size() && fModel.Text()[AFrom] == u'\n') --AFrom;
  if (ATo > 0 && ATo < fModel.Size() && fModel.Text()[ATo] == u'\n') ++ATo;
  Edit(AFrom, ATo, AText, TPaneUndoStack::Edit);
}

void TMemo::ReplaceSelection(QStringView AText, TPaneUndoStack::TKind AKind) {
  Edit(std::min(fCursor, fAnchor), std::max(fCursor, fAnchor), AText, AKind);
}

void TMemo::TypeText(const QString& AText) {
  if (fOverwrite && fCursor == fAnchor && fCursor < fModel.LineStart(fModel.LineOf(fCursor)) +
                                                       fModel.LineLength(fModel.LineOf(fCursor))) {
    Edit(fCursor, NextPosition(fCursor), AText, TPaneUndoStack::Typing);
  } else {
    ReplaceSelection(AText, TPaneUndoStack::Typing);
  }
}

void TMemo::NotifyEdited(qsizetype AFrom, qsizetype ARemoved, qsizetype AInserted) {
  emit TextEdited(AFrom, ARemoved, AInserted);
}

void TMemo::NotifyMoved(qsizetype AOldCursor, qsizetype AOldAnchor) {
  RestartBlink();
  if (fCursor != AOldCursor) emit cursorPositionChanged();
  const bool hadSelection = AOldCursor != AOldAnchor;
  if (hadSelection || HasSelection()) {
    if (fCursor != AOldCursor || fAnchor != AOldAnchor) emit selectionChanged();
    if (hadSelection != HasSelection()) emit copyAvailable(HasSelection());
    if (HasSelection()) SetPrimarySelection();
  }
  NotifyAccessibleMove(this, AOldCursor, AOldAnchor);
}

void TMemo::UpdateUndoSignals() {
  emit undoAvailable(fUndo.CanUndo());
  emit redoAvailable(fUndo.CanRedo());
}

void TMemo::setOverwriteMode(bool AOn) {
  fOverwrite = AOn;
  viewport()->update();
}

void TMemo::undo() {
  TakeStep(false);
}

void TMemo::redo() {
  TakeStep(true);
}

void TMemo::TakeStep(bool ARedo) {
  CommitPreedit();
  qsizetype firstLine = 0;
  const qsizetype size = fModel.Size();
  TMemoTextChange accessible(this, ARedo ? fUndo.NextRedo() : fUndo.NextUndo());
  const qsizetype pos = ARedo ? fUndo.Redo(fModel, &firstLine) : fUndo.Undo(fModel, &firstLine);
  if (pos < 0) return;
  const qsizetype oldCursor = fCursor;
  const qsizetype oldAnchor = fAnchor;
  fCursor = fAnchor = pos;
  fWantedX = -1;
  TextChanged(firstLine, true);
  EnsureCursorVisible();
  emit TextEdited(fModel.LineStart(firstLine), -1, fModel.Size() - size);
  accessible.Send();
  NotifyMoved(oldCursor, oldAnchor);
  UpdateUndoSignals();
}

void TMemo::selectAll() {
  SetSelection(0, fModel.Size());
}

bool TMemo::HandleShortcut(QKeyEvent* AEvent) {
  const qsizetype line = fModel.LineOf(fCursor);
  const qsizetype lineStart = fModel.LineStart(line);
  const qsizetype lineEnd = lineStart + fModel.LineLength(line);
  auto is = [AEvent](QKeySequence::StandardKey AKey) { return AEvent->matches(AKey); };
  // Home and End act on the row the cursor is shown in.
  auto rowEnd = [this](bool AEnd) {
    const TPlace place = PlaceOf(fCursor);
    if (fWrapMode == NoWrap || LineRows(place.Line) == 1) {
      return fModel.LineStart(place.Line) + (AEnd ? fModel.LineLength(place.Line) : 0);
    }
    const TShownLine shown = LayOut(place.Line);
    const QTextLine row = shown.Layout->lineAt(place.Row);
    int column = AEnd ? row.textStart() + row.textLength() : row.textStart();
    // The end of a wrapped row lies before the space the row breaks at.
    if (AEnd && place.Row + 1 < shown.Layout->lineCount() && column > row.textStart()) {
      const QString& text = shown.Layout->text();
      if (text[column - 1].isSpace()) --column;
    }
    return fModel.LineStart(place.Line) + column;
  };
  if (is(QKeySequence::Undo)) {
    undo();
  } else if (is(QKeySequence::Redo)) {
    redo();
  } else if (is(QKeySequence::Cut)) {
    cut();
  } else if (is(QKeySequence::Copy)) {
    copy();
  } else if (is(QKeySequence::Paste)) {
    paste();
  } else if (is(QKeySequence::SelectAll)) {
    selectAll();
  } else if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::SelectNextChar)) {
    const bool keep = is(QKeySequence::SelectNextChar);
    MoveTo(!keep && HasSelection() ? std::max(fCursor, fAnchor) : NextPosition(fCursor), keep);
  } else if (is(QKeySequence::MoveToPreviousChar) || is(QKeySequence::SelectPreviousChar)) {
    const bool keep = is(QKeySequence::SelectPreviousChar);
    MoveTo(!keep && HasSelection() ? std::min(fCursor, fAnchor) : PreviousPosition(fCursor), keep);
  } else if (is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord)) {
    MoveTo(NextWord(fCursor), is(QKeySequence::SelectNextWord));
  } else if (is(QKeySequence::MoveToPreviousWord) || is(QKeySequence::SelectPreviousWord)) {
    MoveTo(PreviousWord(fCursor), is(QKeySequence::SelectPreviousWord));
  } else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)) {
    MoveRows(1, is(QKeySequence::SelectNextLine));
  } else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)) {
    MoveRows(-1, is(QKeySequence::SelectPreviousLine));
  } else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
    MovePage(1, is(QKeySequence::SelectNextPage));
  } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
    MovePage(-1, is(QKeySequence::SelectPreviousPage));
  } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::SelectStartOfLine)) {
    MoveTo(rowEnd(false), is(QKeySequence::SelectStartOfLine));
  } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::SelectEndOfLine)) {
    MoveTo(rowEnd(true), is(QKeySequence::SelectEndOfLine));
  } else if (is(QKeySequence::MoveToStartOfBlock) || is(QKeySequence::SelectStartOfBlock)) {
    MoveTo(lineStart, is(QKeySequence::SelectStartOfBlock));
  } else if (is(QKeySequence::MoveToEndOfBlock) || is(QKeySequence::SelectEndOfBlock)) {
    MoveTo(lineEnd, is(QKeySequence::SelectEndOfBlock));
  } else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument)) {
    MoveTo(0, is(QKeySequence::SelectStartOfDocument));
  } else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument)) {
    MoveTo(fModel.Size(), is(QKeySequence::SelectEndOfDocument));
  } else if (is(QKeySequence::DeleteStartOfWord)) {
    if (!HasSelection()) fAnchor = PreviousWord(fCursor);
    ReplaceSelection(QStringView());
  } else if (is(QKeySequence::DeleteEndOfWord)) {
    if (!HasSelection()) fAnchor = NextWord(fCursor);
    ReplaceSelection(QStringView());
  } else if (is(QKeySequence::DeleteEndOfLine)) {
    if (!HasSelection()) fAnchor = fCursor == lineEnd ? NextPosition(fCursor) : lineEnd;
    ReplaceSelection(QStringView());
  } else if (is(QKeySequence::InsertParagraphSeparator) || is(QKeySequence::InsertLineSeparator)) {
    ReplaceSelection(u"\r\n");
  } else if (AEvent->key() == Qt::Key_Backspace && !(AEvent->modifiers() & ~Qt::ShiftModifier)) {
    if (HasSelection()) {
      ReplaceSelection(QStringView());
    } else if (fCursor > 0) {
      // Backspace takes one character back (a combining mark alone, so that
      // an accent can be typed again); a line break goes whole.
      qsizetype from = fCursor - 1;
      const QString& text = fModel.Text();
      if (text[from] == u'\n' || (text[from].isLowSurrogate() && from > 0 && text[from - 1].isHighSurrogate()))
        --from;
      Edit(from, fCursor, QStringView(), TPaneUndoStack::Backspace);
    }
  } else if (is(QKeySequence::Delete)) {
    if (HasSelection()) {
      ReplaceSelection(QStringView());
    } else if (fCursor < fModel.Size()) {
      Edit(fCursor, NextPosition(fCursor), QStringView(), TPaneUndoStack::Delete);
    }
  } else {
    return false;
  }
  return true;
}

bool TMemo::event(QEvent* AEvent) {
  if (AEvent->type() == QEvent::ShortcutOverride) {
    // Editing keys belong to the pane even where a shortcut of the window
    // would take them.
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::Copy) ||
        key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste) ||
        key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Delete)) {
      AEvent->accept();
      return true;
    }
  }
  if (AEvent->type() == QEvent::KeyPress && !fTabChangesFocus) {
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
      TypeText(QStringLiteral("\t"));
      return true;
    }
  }
  return QAbstractScrollArea::event(AEvent);
}

void TMemo::keyPressEvent(QKeyEvent* AEvent) {
  if (HandleShortcut(AEvent)) {
    AEvent->accept();
    return;
  }
  // Typed text: a printable character of any plane, or a tab.
  const QString text = AEvent->text();
  if (!text.isEmpty()) {
    const char32_t first = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate()
                               ? QChar::surrogateToUcs4(text[0], text[1])
                               : text[0].unicode();
    if (QChar::isPrint(first) || first == U'\t') {
      TypeText(text);
      AEvent->accept();
      return;
    }
  }
  AEvent->ignore();
}

}  // namespace platform
