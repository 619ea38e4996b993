// TMemo and input methods: the composition is drawn at the cursor, in the
// line's own layout, with the formats the method sends; a commit replaces
// the selection and the range the method names; the queries are answered
// from the cursor's line (a window of it around the cursor when the line
// is very long), and a composition in progress is committed before a
// click moves the cursor or the focus leaves.
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <cstdlib>

#include "Memo.h"

namespace platform {

namespace {

// Lines up to this length are given whole to an input method; of longer
// ones, this much on each side of the cursor.
constexpr qsizetype kSurrounding = 1024;

}  // namespace

void TMemo::CommitPreedit() {
  if (fPreedit.isEmpty()) return;
  // The method commits its composition through an input-method event when
  // it can; whatever it does not commit is dropped.
  QGuiApplication::inputMethod()->commit();
  if (fPreedit.isEmpty()) return;
  fPreedit.clear();
  fPreeditFormats.clear();
  fPreeditCursor = 0;
  viewport()->update();
}

void TMemo::inputMethodEvent(QInputMethodEvent* AEvent) {
  const bool replaces = !AEvent->commitString().isEmpty() || AEvent->replacementLength() > 0;
  const bool composes = AEvent->preeditString() != fPreedit;
  if (replaces) {
    // The commit replaces the selection and the range the method names,
    // relative to the cursor in the cursor's line, in one edit.
    qsizetype from = std::min(fCursor, fAnchor);
    qsizetype to = std::max(fCursor, fAnchor);
    if (AEvent->replacementLength() > 0 || AEvent->replacementStart() != 0) {
      const qsizetype line = fModel.LineOf(fCursor);
      const qsizetype lineStart = fModel.LineStart(line);
      const qsizetype lineEnd = lineStart + fModel.LineLength(line);
      const qsizetype replaceFrom =
          std::clamp<qsizetype>(fCursor + AEvent->replacementStart(), lineStart, lineEnd);
      const qsizetype replaceTo =
          std::clamp<qsizetype>(replaceFrom + AEvent->replacementLength(), replaceFrom, lineEnd);
      from = HasSelection() ? std::min(from, replaceFrom) : replaceFrom;
      to = HasSelection() ? std::max(to, replaceTo) : replaceTo;
    }
    fPreedit.clear();
    Edit(from, to, AEvent->commitString(), TPaneUndoStack::Edit);
  } else if (composes && HasSelection()) {
    // A composition takes the selection's place as it starts.
    fPreedit.clear();
    ReplaceSelection(QStringView());
  }
  fPreedit = AEvent->preeditString();
  fPreeditFormats.clear();
  fPreeditCursor = static_cast<int>(fPreedit.size());
  fPreeditCursorVisible = true;
  for (const QInputMethodEvent::Attribute& attribute : AEvent->attributes()) {
    switch (attribute.type) {
      case QInputMethodEvent::TextFormat: {
        const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
        if (format.isValid()) fPreeditFormats.append({attribute.start, attribute.length, format});
        break;
      }
      case QInputMethodEvent::Cursor:
        fPreeditCursor = attribute.start;
        fPreeditCursorVisible = attribute.length != 0;
        break;
      case QInputMethodEvent::Selection:
        // Selects text of the line, relative to its start.
        if (fPreedit.isEmpty()) {
          const qsizetype lineStart = fModel.LineStart(fModel.LineOf(fCursor));
          SetSelection(lineStart + attribute.start, lineStart + attribute.start + attribute.length);
        }
        break;
      default:
        break;
    }
  }
  viewport()->update();
  if (!fPreedit.isEmpty()) EnsureCursorVisible();
  AEvent->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
  auto* self = const_cast<TMemo*>(this);
  const qsizetype line = fModel.LineOf(fCursor);
  const qsizetype lineStart = fModel.LineStart(line);
  const qsizetype lineLength = fModel.LineLength(line);
  // The part of the line that is given: whole, or around the cursor.
  qsizetype from = 0;
  qsizetype to = lineLength;
  if (lineLength > 2 * kSurrounding) {
    from = std::max<qsizetype>(0, fCursor - lineStart - kSurrounding);
    to = std::min(lineLength, fCursor - lineStart + kSurrounding);
    if (from > 0 && fModel.Text()[lineStart + from].isLowSurrogate()) --from;
  }
  const qsizetype cursor = fCursor - lineStart - from;
  auto inPart = [&](qsizetype APos) {
    return static_cast<int>(std::clamp<qsizetype>(APos - lineStart - from, 0, to - from));
  };
  switch (AQuery) {
    case Qt::ImEnabled:
      return isEnabled();
    case Qt::ImReadOnly:
      return false;
    case Qt::ImCursorRectangle: {
      QRect rect = self->CursorRectAt(fCursor);
      if (rect.isNull()) rect = QRect(0, 0, 1, RowHeight());
      return QRectF(rect.translated(viewport()->pos()));
    }
    case Qt::ImAnchorRectangle: {
      QRect rect = self->CursorRectAt(fAnchor);
      if (rect.isNull()) rect = QRect(0, 0, 1, RowHeight());
      return QRectF(rect.translated(viewport()->pos()));
    }
    case Qt::ImFont:
      return font();
    case Qt::ImCursorPosition:
      return static_cast<int>(cursor);
    case Qt::ImAnchorPosition:
      return inPart(fAnchor);
    case Qt::ImSurroundingText:
      return fModel.Line(line).sliced(from, to - from).toString();
    case Qt::ImCurrentSelection:
      return JoinLineBreaks(
          QStringView(fModel.Text()).sliced(std::min(fCursor, fAnchor), std::abs(fCursor - fAnchor)),
          u'\u2029');
    case Qt::ImTextBeforeCursor:
      return fModel.Line(line).sliced(from, cursor).toString();
    case Qt::ImTextAfterCursor:
      return fModel.Line(line).sliced(from + cursor, to - from - cursor).toString();
    case Qt::ImAbsolutePosition:
      return static_cast<qlonglong>(fCursor);
    case Qt::ImMaximumTextLength:
      return QVariant();
    case Qt::ImHints:
      return static_cast<int>(inputMethodHints() | Qt::ImhMultiLine);
    default:
      return QAbstractScrollArea::inputMethodQuery(AQuery);
  }
}

}  // namespace platform
