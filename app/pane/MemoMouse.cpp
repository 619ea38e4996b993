// TMemo: the mouse (clicks, drags that select and scroll, the context
// menu), the clipboard and the primary selection, drag and drop of text.
// Text leaves a pane with LF line breaks, as other programs here expect it,
// and comes in with its breaks made CR LF.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include "Memo.h"

namespace platform {

namespace {

// Selections up to this size are copied out at once; larger ones are
// handed out when a program asks for them.
constexpr qsizetype kEagerCopy = qsizetype{1} << 22;
constexpr int kScrollMs = 50;

// Text on the clipboard: plain text with LF line breaks. A large selection
// keeps the pane's text (shared, not copied) and is converted when a
// program first asks for it; from then on it keeps only what it made (the
// text or its UTF-8 bytes, the other one made from that when asked for), so
// that the pane's next edit need not copy its text away from the selection.
// However many requests and formats follow, each form is made once.
class TPaneMime : public QMimeData {
 public:
  TPaneMime(const QString& AText, qsizetype AFrom, qsizetype ATo) {
    if (ATo - AFrom <= kEagerCopy) {
      fLf = JoinLineBreaks(QStringView(AText).sliced(AFrom, ATo - AFrom));
    } else {
      fSource = AText;
      fFrom = AFrom;
      fTo = ATo;
    }
  }
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& AType) const override { return AType == QStringLiteral("text/plain"); }

 protected:
  QVariant retrieveData(const QString& AType, QMetaType AWanted) const override {
    if (AType != QStringLiteral("text/plain")) return QVariant();
    if (AWanted.id() == QMetaType::QByteArray) {
      if (fUtf8.isNull()) fUtf8 = fLf.isNull() ? Converted().toUtf8() : fLf.toUtf8();
      fSource = QString();
      return fUtf8;
    }
    if (fLf.isNull()) fLf = fUtf8.isNull() ? Converted() : QString::fromUtf8(fUtf8);
    fSource = QString();
    return fLf;
  }

 private:
  QString Converted() const { return JoinLineBreaks(QStringView(fSource).sliced(fFrom, fTo - fFrom)); }

  mutable QString fSource;
  qsizetype fFrom = 0;
  qsizetype fTo = 0;
  mutable QString fLf;
  mutable QByteArray fUtf8;
};

QString Translated(const char* AText) {
  return QCoreApplication::translate("QWidgetTextControl", AText);
}

// The shortcut shown beside a menu entry, where the platform shows them.
QString Accel(QKeySequence::StandardKey AKey) {
  if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
      !QGuiApplication::styleHints()->showShortcutsInContextMenus())
    return QString();
  const QKeySequence sequence(AKey);
  return sequence.isEmpty() ? QString() : u'\t' + sequence.toString(QKeySequence::NativeText);
}

}  // namespace

QMimeData* TMemo::SelectionMime() const {
  return new TPaneMime(fModel.Text(), std::min(fCursor, fAnchor), std::max(fCursor, fAnchor));
}

void TMemo::copy() {
  if (HasSelection()) QApplication::clipboard()->setMimeData(SelectionMime());
}

void TMemo::cut() {
  if (!HasSelection()) return;
  copy();
  ReplaceSelection(QStringView());
}

void TMemo::paste() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (data && data->hasText()) InsertFromMime(data, -1, false);
}

void TMemo::SetPrimarySelection() {
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->supportsSelection() && HasSelection())
    clipboard->setMimeData(SelectionMime(), QClipboard::Selection);
}

void TMemo::InsertFromMime(const QMimeData* AData, qsizetype APos, bool AMoveSelection) {
  const qsizetype from = std::min(fCursor, fAnchor);
  const qsizetype to = std::max(fCursor, fAnchor);
  if (APos < 0 || !AMoveSelection || from == to) {
    // The cursor ends after the inserted text, nothing selected, as in any
    // text box.
    const QString text = AData->text();
    if (APos >= 0) SetSelection(APos, APos);
    ReplaceSelection(text);
    return;
  }
  if (APos >= from && APos <= to) return;  // dropped onto itself
  // Moving the selection is one edit over the span that holds both the
  // selection and the place it goes to.
  const QStringView whole(fModel.Text());
  const QStringView moved = whole.sliced(from, to - from);
  QString span;
  qsizetype spanFrom = 0;
  qsizetype spanTo = 0;
  qsizetype end = 0;
  if (APos < from) {
    spanFrom = APos;
    spanTo = to;
    span.reserve(to - APos);
    span.append(moved).append(whole.sliced(APos, from - APos));
    end = APos + moved.size();
  } else {
    spanFrom = from;
    spanTo = APos;
    span.reserve(APos - from);
    span.append(whole.sliced(to, APos - to)).append(moved);
    end = APos;
  }
  Edit(spanFrom, spanTo, span, TPaneUndoStack::Edit);
  SetSelection(end, end);
}

QMenu* TMemo::createStandardContextMenu(QPoint) {
  auto* menu = new QMenu(this);
  auto add = [&](const char* AText, QKeySequence::StandardKey AKey, const char* AName, bool AEnabled,
                 auto ASlot) {
    QAction* action = menu->addAction(Translated(AText) + Accel(AKey));
    action->setObjectName(QString::fromLatin1(AName));
    action->setEnabled(AEnabled);
    connect(action, &QAction::triggered, this, ASlot);
    return action;
  };
  add("&Undo", QKeySequence::Undo, "edit-undo", fUndo.CanUndo(), &TMemo::undo);
  add("&Redo", QKeySequence::Redo, "edit-redo", fUndo.CanRedo(), &TMemo::redo);
  menu->addSeparator();
  add("Cu&t", QKeySequence::Cut, "edit-cut", HasSelection(), &TMemo::cut);
  add("&Copy", QKeySequence::Copy, "edit-copy", HasSelection(), &TMemo::copy);
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  add("&Paste", QKeySequence::Paste, "edit-paste", clipboard && clipboard->hasText(), &TMemo::paste);
  QAction* remove = menu->addAction(Translated("Delete"));
  remove->setObjectName(QStringLiteral("edit-delete"));
  remove->setEnabled(HasSelection());
  connect(remove, &QAction::triggered, this, [this] { ReplaceSelection(QStringView()); });
  menu->addSeparator();
  add("Select All", QKeySequence::SelectAll, "select-all", fModel.Size() > 0, &TMemo::selectAll);
  return menu;
}

void TMemo::contextMenuEvent(QContextMenuEvent* AEvent) {
  QMenu* menu = createStandardContextMenu(viewport()->mapFromGlobal(AEvent->globalPos()));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(AEvent->globalPos());
}

void TMemo::mousePressEvent(QMouseEvent* AEvent) {
  CommitPreedit();
  const QPoint point = AEvent->position().toPoint();
  if (AEvent->button() == Qt::MiddleButton) {
    QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data =
        clipboard->supportsSelection() ? clipboard->mimeData(QClipboard::Selection) : nullptr;
    if (data && data->hasText()) {
      SetSelection(PositionAt(point), PositionAt(point));
      ReplaceSelection(data->text());
    }
    AEvent->accept();
    return;
  }
  if (AEvent->button() != Qt::LeftButton) {
    AEvent->ignore();
    return;
  }
  const qsizetype pos = PositionAt(point);
  const bool triple = fClicks == 2 && fLastClick.isValid() &&
                      fLastClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                      (point - fLastClickPoint).manhattanLength() < QApplication::startDragDistance();
  fClicks = 1;
  fWordFrom = fWordTo = -1;
  fPressPoint = point;
  fMousePoint = point;
  fPressInSelection = false;
  if (triple) {
    // A third click selects the whole line with its line break.
    const qsizetype line = fModel.LineOf(pos);
    const qsizetype end = fModel.LineStart(line) + fModel.LineLength(line);
    SetSelection(fModel.LineStart(line), end < fModel.Size() ? end + 2 : end);
    fClicks = 0;
    fSelecting = false;
    return;
  }
  const qsizetype from = std::min(fCursor, fAnchor);
  const qsizetype to = std::max(fCursor, fAnchor);
  if (!(AEvent->modifiers() & Qt::ShiftModifier) && from != to && pos >= from && pos < to) {
    // Maybe the start of a drag of the selection; a plain click is told
    // when the button goes up.
    fPressInSelection = true;
    return;
  }
  fSelecting = true;
  MoveTo(pos, AEvent->modifiers() & Qt::ShiftModifier);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  if (AEvent->button() != Qt::LeftButton) {
    AEvent->ignore();
    return;
  }
  CommitPreedit();
  const QPoint point = AEvent->position().toPoint();
  const auto [from, to] = WordAt(PositionAt(point));
  SetSelection(from, to);
  fWordFrom = from;
  fWordTo = to;
  fSelecting = true;
  fPressInSelection = false;
  fClicks = 2;
  fLastClick.start();
  fLastClickPoint = point;
}

void TMemo::mouseMoveEvent(QMouseEvent* AEvent) {
  if (!(AEvent->buttons() & Qt::LeftButton)) return;
  fMousePoint = AEvent->position().toPoint();
  if (fPressInSelection) {
    if ((fMousePoint - fPressPoint).manhattanLength() >= QApplication::startDragDistance()) {
      fPressInSelection = false;
      StartDrag();
    }
    return;
  }
  if (!fSelecting) return;
  const QRect inside = viewport()->rect();
  if (!inside.contains(fMousePoint)) {
    if (!fScrollTimer.isActive()) fScrollTimer.start(kScrollMs, this);
  } else {
    fScrollTimer.stop();
  }
  AutoScroll();
}

void TMemo::AutoScroll() {
  const QRect inside = viewport()->rect();
  if (fScrollTimer.isActive()) {
    // Past an edge, the view scrolls on by a step that grows with the
    // distance, whether the mouse moves or not.
    QScrollBar* vertical = verticalScrollBar();
    if (fMousePoint.y() < inside.top()) {
      vertical->setValue(vertical->value() - 1 - (inside.top() - fMousePoint.y()) / RowHeight());
    } else if (fMousePoint.y() > inside.bottom()) {
      vertical->setValue(vertical->value() + 1 + (fMousePoint.y() - inside.bottom()) / RowHeight());
    }
    QScrollBar* horizontal = horizontalScrollBar();
    if (fMousePoint.x() < inside.left()) {
      horizontal->setValue(horizontal->value() - horizontal->singleStep());
    } else if (fMousePoint.x() > inside.right()) {
      horizontal->setValue(horizontal->value() + horizontal->singleStep());
    }
  }
  const QPoint point(std::clamp(fMousePoint.x(), inside.left(), inside.right()),
                     std::clamp(fMousePoint.y(), inside.top(), inside.bottom()));
  qsizetype pos = PositionAt(point);
  if (fWordFrom >= 0) {
    // After a double click the selection grows by whole words.
    const auto [from, to] = WordAt(pos);
    if (pos < fWordFrom) {
      SetSelection(fWordTo, from);
    } else {
      SetSelection(fWordFrom, std::max(to, fWordTo));
    }
    return;
  }
  MoveTo(pos, true);
}

void TMemo::mouseReleaseEvent(QMouseEvent* AEvent) {
  fScrollTimer.stop();
  if (AEvent->button() != Qt::LeftButton) return;
  if (fPressInSelection) {
    fPressInSelection = false;
    MoveTo(PositionAt(AEvent->position().toPoint()), false);
  }
  fSelecting = false;
  if (fClicks == 1) {
    fLastClick.invalidate();
  }
}

void TMemo::StartDrag() {
  const qsizetype from = std::min(fCursor, fAnchor);
  const qsizetype to = std::max(fCursor, fAnchor);
  auto* drag = new QDrag(this);
  drag->setMimeData(SelectionMime());
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // A move into another program takes the text out of this pane (a move
  // within the pane was made by the drop itself).
  const bool intoThis = drag->target() == viewport() || drag->target() == this;
  if (action == Qt::MoveAction && !intoThis && std::min(fCursor, fAnchor) == from &&
      std::max(fCursor, fAnchor) == to) {
    ReplaceSelection(QStringView());
  }
}

void TMemo::dragEnterEvent(QDragEnterEvent* AEvent) {
  if (!AEvent->mimeData()->hasText()) {
    AEvent->ignore();
    return;
  }
  fDropCursor = PositionAt(AEvent->position().toPoint());
  viewport()->update();
  AEvent->acceptProposedAction();
}

void TMemo::dragMoveEvent(QDragMoveEvent* AEvent) {
  if (!AEvent->mimeData()->hasText()) {
    AEvent->ignore();
    return;
  }
  fDropCursor = PositionAt(AEvent->position().toPoint());
  viewport()->update();
  if (AEvent->source() == this || AEvent->source() == viewport()) {
    AEvent->setDropAction((AEvent->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
    AEvent->accept();
  } else {
    AEvent->acceptProposedAction();
  }
}

void TMemo::dragLeaveEvent(QDragLeaveEvent*) {
  fDropCursor = -1;
  viewport()->update();
}

void TMemo::dropEvent(QDropEvent* AEvent) {
  fDropCursor = -1;
  if (!AEvent->mimeData()->hasText()) {
    AEvent->ignore();
    return;
  }
  const bool own = AEvent->source() == this || AEvent->source() == viewport();
  const bool move = own && !(AEvent->modifiers() & Qt::ControlModifier);
  InsertFromMime(AEvent->mimeData(), PositionAt(AEvent->position().toPoint()), move);
  if (own) {
    AEvent->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    AEvent->accept();
  } else {
    AEvent->acceptProposedAction();
  }
  setFocus();
}

}  // namespace platform
