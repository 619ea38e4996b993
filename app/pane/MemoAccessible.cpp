#include "MemoAccessible.h"

#include <QAccessibleWidget>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>

#include "Memo.h"

namespace platform {

namespace {

// Units on each side of an offset that a character, word or sentence
// lookup reads: a word or sentence longer than this is cut at its edge.
constexpr qsizetype kBoundaryWindow = 4096;

int ToInt(qsizetype AValue) {
  return static_cast<int>(std::clamp<qsizetype>(AValue, INT_MIN, INT_MAX));
}

// True when `APos` lies inside a character of `AText` (between the halves
// of a surrogate pair or between the CR and the LF of a line break).
bool InsideCharacter(const QString& AText, qsizetype APos) {
  if (APos <= 0 || APos >= AText.size()) return false;
  return (AText[APos].isLowSurrogate() && AText[APos - 1].isHighSurrogate()) ||
         (AText[APos] == u'\n' && AText[APos - 1] == u'\r');
}

// Units [AFrom, AFrom + ACount) of `AText`, at most `AMax` of them, not
// cutting a character in two, with every CR LF made LF.
QString Excerpt(const QString& AText, qsizetype AFrom, qsizetype ACount,
                qsizetype AMax = kAccessibleTextMax) {
  qsizetype count = std::min(ACount, AMax);
  if (count < ACount && InsideCharacter(AText, AFrom + count)) --count;
  return JoinLineBreaks(QStringView(AText).sliced(AFrom, count));
}

struct TSpan {
  qsizetype From = -1;
  qsizetype To = -1;
};

// The piece of [AFrom, ATo) that holds `APos` when the range is cut into
// pieces of kAccessibleTextMax units (each cut moved past a character it
// would split); the whole range when it is not longer than that.
TSpan PieceOf(const QString& AText, qsizetype AFrom, qsizetype ATo, qsizetype APos) {
  if (ATo - AFrom <= kAccessibleTextMax) return {AFrom, ATo};
  auto cut = [&](qsizetype AIndex) {
    const qsizetype at = std::min(ATo, AFrom + AIndex * kAccessibleTextMax);
    return at < ATo && InsideCharacter(AText, at) ? at + 1 : at;
  };
  qsizetype index = (std::clamp(APos, AFrom, ATo - 1) - AFrom) / kAccessibleTextMax;
  if (index > 0 && cut(index) > APos) --index;
  return {cut(index), cut(index + 1)};
}

class TMemoAccessible : public QAccessibleWidget,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
 public:
  explicit TMemoAccessible(TMemo* AMemo) : QAccessibleWidget(AMemo, QAccessible::EditableText) {}

  TMemo* Memo() const { return static_cast<TMemo*>(object()); }
  const TPaneText& Model() const { return Memo()->Model(); }

  void* interface_cast(QAccessible::InterfaceType AType) override {
    if (AType == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (AType == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(AType);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    state.focused = Memo()->hasFocus();
    return state;
  }

  QString text(QAccessible::Text AText) const override {
    if (AText == QAccessible::Name) return Memo()->accessibleName();
    if (AText == QAccessible::Value) return Excerpt(Model().Text(), 0, Model().Size());
    return QAccessibleWidget::text(AText);
  }

  // The text object has no parts of its own: the view and the scroll bars
  // are its way of showing the text.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  // QAccessibleTextInterface.
  void selection(int AIndex, int* AStart, int* AEnd) const override {
    *AStart = *AEnd = 0;
    if (AIndex != 0 || !Memo()->HasSelection()) return;
    *AStart = Joined(std::min(Memo()->CursorPosition(), Memo()->AnchorPosition()));
    *AEnd = Joined(std::max(Memo()->CursorPosition(), Memo()->AnchorPosition()));
  }
  int selectionCount() const override { return Memo()->HasSelection() ? 1 : 0; }
  // The pane has one selection: adding one replaces it.
  void addSelection(int AStart, int AEnd) override { Memo()->SetSelection(Pos(AStart), Pos(AEnd)); }
  void removeSelection(int AIndex) override {
    if (AIndex == 0) Memo()->SetCursorPosition(Memo()->CursorPosition());
  }
  void setSelection(int AIndex, int AStart, int AEnd) override {
    if (AIndex == 0) Memo()->SetSelection(Pos(AStart), Pos(AEnd));
  }
  int cursorPosition() const override { return Joined(Memo()->CursorPosition()); }
  void setCursorPosition(int APos) override { Memo()->SetCursorPosition(Pos(APos)); }

  QString text(int AStart, int AEnd) const override {
    const qsizetype from = Pos(AStart);
    const qsizetype to = std::max(from, Pos(AEnd));
    return Excerpt(Model().Text(), from, to - from);
  }
  int characterCount() const override { return ToInt(Model().JoinedSize()); }

  QString textAtOffset(int AOffset, QAccessible::TextBoundaryType AType, int* AStart,
                       int* AEnd) const override {
    return Answer(SpanAt(Offset(AOffset), AType), AStart, AEnd);
  }
  QString textBeforeOffset(int AOffset, QAccessible::TextBoundaryType AType, int* AStart,
                           int* AEnd) const override {
    const TSpan at = SpanAt(Offset(AOffset), AType);
    return Answer(at.From > 0 ? SpanAt(at.From - 1, AType) : TSpan(), AStart, AEnd);
  }
  QString textAfterOffset(int AOffset, QAccessible::TextBoundaryType AType, int* AStart,
                          int* AEnd) const override {
    const TSpan at = SpanAt(Offset(AOffset), AType);
    if (at.From < 0 || at.To >= Model().Size()) return Answer(TSpan(), AStart, AEnd);
    // A line's span ends before its break; the next line starts after it.
    const bool atBreak = (AType == QAccessible::LineBoundary || AType == QAccessible::ParagraphBoundary) &&
                         Model().Text()[at.To] == u'\r';
    return Answer(SpanAt(atBreak ? at.To + 2 : at.To, AType), AStart, AEnd);
  }

  QRect characterRect(int AOffset) const override {
    const QRect rect = ViewRect(Pos(AOffset));
    return rect.isNull() ? QRect() : QRect(Memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  }

  int offsetAtPoint(const QPoint& APoint) const override {
    QWidget* view = Memo()->viewport();
    const QPoint point = view->mapFromGlobal(APoint);
    if (!view->rect().contains(point)) return -1;
    // The nearest cursor position lies before or after the character under
    // the point.
    const qsizetype pos = Memo()->PositionAt(point);
    for (qsizetype candidate : {pos, Previous(pos)}) {
      const QRect rect = ViewRect(candidate);
      if (!rect.isNull() && rect.top() <= point.y() && point.y() <= rect.bottom() &&
          rect.left() <= point.x() && point.x() <= rect.right())
        return Joined(candidate);
    }
    return Joined(pos);
  }

  // Brings the range into view by putting the cursor at its start.
  void scrollToSubstring(int AStart, int) override { Memo()->SetCursorPosition(Pos(AStart)); }

  QString attributes(int AOffset, int* AStart, int* AEnd) const override {
    *AStart = *AEnd = AOffset;
    return QString();
  }

  // QAccessibleEditableTextInterface: edits of the user's, which Undo takes
  // back.
  void deleteText(int AStart, int AEnd) override {
    Memo()->ReplaceRange(Pos(AStart), Pos(AEnd), QStringView());
  }
  void insertText(int AOffset, const QString& AText) override {
    Memo()->ReplaceRange(Pos(AOffset), Pos(AOffset), AText);
  }
  void replaceText(int AStart, int AEnd, const QString& AText) override {
    Memo()->ReplaceRange(Pos(AStart), Pos(AEnd), AText);
  }

 private:
  // Offsets count a line break as one unit, as every other text box counts
  // them; the pane's positions count its CR LF as two.
  int Joined(qsizetype APos) const { return ToInt(Model().JoinedOffset(APos)); }
  qsizetype Pos(int AOffset) const {
    return AOffset < 0 ? AOffset
                       : Model().PositionOfJoined(std::min<qsizetype>(AOffset, Model().JoinedSize()));
  }
  // -2 stands for the cursor's offset; an offset past the end stays out of
  // range.
  qsizetype Offset(int AOffset) const {
    if (AOffset == -2) return Memo()->CursorPosition();
    return AOffset > Model().JoinedSize() ? Model().Size() + 1 : Pos(AOffset);
  }

  QString Answer(TSpan ASpan, int* AStart, int* AEnd) const {
    *AStart = ASpan.From < 0 ? -1 : Joined(ASpan.From);
    *AEnd = ASpan.From < 0 ? -1 : Joined(ASpan.To);
    return ASpan.From < 0
               ? QString()
               : JoinLineBreaks(QStringView(Model().Text()).sliced(ASpan.From, ASpan.To - ASpan.From));
  }

  // The segment of the given kind that holds `APos`; for a position at the
  // text's end, an empty one there (a line or the whole text: the last).
  TSpan SpanAt(qsizetype APos, QAccessible::TextBoundaryType AType) const {
    const TPaneText& model = Model();
    const QString& text = model.Text();
    const qsizetype size = model.Size();
    if (APos < 0 || APos > size) return {};
    if (AType == QAccessible::NoBoundary) return PieceOf(text, 0, size, APos);
    const qsizetype line = model.LineOf(APos);
    const qsizetype lineFrom = model.LineStart(line);
    if (AType == QAccessible::LineBoundary || AType == QAccessible::ParagraphBoundary) {
      // Without its line break, as a text box gives a line.
      return PieceOf(text, lineFrom, lineFrom + model.LineLength(line), APos);
    }
    qsizetype lineTo = lineFrom + model.LineLength(line);
    if (AType == QAccessible::CharBoundary) {
      if (APos == size) return {size, size};
      lineTo = line + 1 < model.LineCount() ? model.LineStart(line + 1) : size;
    } else if (APos == lineTo) {
      // Words and sentences end at the line's break (or the text's end);
      // there, the one that ends there.
      if (APos == lineFrom) return {APos, APos};
      APos = Previous(APos);
    }
    QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
    if (AType == QAccessible::WordBoundary) type = QTextBoundaryFinder::Word;
    if (AType == QAccessible::SentenceBoundary) type = QTextBoundaryFinder::Sentence;
    qsizetype from = std::max(lineFrom, APos - kBoundaryWindow);
    qsizetype to = std::min(lineTo, APos + kBoundaryWindow + 1);
    if (InsideCharacter(text, from)) --from;
    if (InsideCharacter(text, to)) ++to;
    QTextBoundaryFinder finder(type, QStringView(text).sliced(from, to - from));
    const qsizetype length = to - from;
    const qsizetype at = APos - from;
    const auto items = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    finder.setPosition(at);
    qsizetype start = at;
    while (start > 0 && !(finder.boundaryReasons() & items))
      start = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    while (end >= 0 && end < length && !(finder.boundaryReasons() & items)) end = finder.toNextBoundary();
    if (end < 0) end = length;
    return {from + start, from + end};
  }

  qsizetype Previous(qsizetype APos) const {
    if (APos <= 0) return 0;
    return InsideCharacter(Model().Text(), APos - 1) ? APos - 2 : APos - 1;
  }
  qsizetype Next(qsizetype APos) const {
    return InsideCharacter(Model().Text(), APos + 1) ? APos + 2 : APos + 1;
  }

  // The character at `AOffset` in viewport coordinates: from its cursor
  // position to the next one when both are in one row, else as wide as
  // the cursor.
  QRect ViewRect(qsizetype AOffset) const {
    if (AOffset < 0 || AOffset >= Model().Size()) return QRect();
    const QRect at = Memo()->CursorRectAt(AOffset);
    if (at.isNull()) return QRect();
    const QRect next = Memo()->CursorRectAt(Next(AOffset));
    if (next.isNull() || next.top() != at.top() || next.left() == at.left()) return at;
    const int left = std::min(at.left(), next.left());
    return QRect(left, at.top(), std::max(at.left(), next.left()) - left, at.height());
  }
};

QAccessibleInterface* MemoFactory(const QString& AKey, QObject* AObject) {
  if (AKey != QLatin1StringView(TMemo::staticMetaObject.className())) return nullptr;
  auto* memo = qobject_cast<TMemo*>(AObject);
  return memo ? new TMemoAccessible(memo) : nullptr;
}

}  // namespace

void RegisterMemoAccessible() {
  static const bool installed = [] {
    QAccessible::installFactory(MemoFactory);
    return true;
  }();
  (void)installed;
}

TMemoTextChange::TMemoTextChange(TMemo* AMemo, qsizetype AFrom, qsizetype ATo) {
  if (!QAccessible::isActive()) return;
  fMemo = AMemo;
  fFrom = AFrom;
  fRemoved = ATo - AFrom;
  fSizeBefore = AMemo->Model().Size();
  fRemovedText = Excerpt(AMemo->Model().Text(), AFrom, fRemoved, kAccessibleEventMax);
}

TMemoTextChange::TMemoTextChange(TMemo* AMemo, const TPaneChange* AChange)
    : TMemoTextChange(AChange ? AMemo : nullptr, AChange ? AChange->From : 0,
                      AChange ? AChange->From + AChange->Length : 0) {}

void TMemoTextChange::Send() {
  if (!fMemo) return;
  const TPaneText& model = fMemo->Model();
  const qsizetype inserted = model.Size() - (fSizeBefore - fRemoved);
  if (fRemoved == 0 && inserted == 0) return;
  const QString insertedText = Excerpt(model.Text(), fFrom, inserted, kAccessibleEventMax);
  const int cursor = ToInt(model.JoinedOffset(fMemo->CursorPosition()));
  const int from = ToInt(model.JoinedOffset(fFrom));
  if (fRemoved == 0) {
    QAccessibleTextInsertEvent event(fMemo, from, insertedText);
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  } else if (inserted == 0) {
    QAccessibleTextRemoveEvent event(fMemo, from, fRemovedText);
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  } else {
    QAccessibleTextUpdateEvent event(fMemo, from, fRemovedText, insertedText);
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  }
}

void NotifyAccessibleMove(TMemo* AMemo, qsizetype AOldCursor, qsizetype AOldAnchor) {
  if (!QAccessible::isActive()) return;
  const qsizetype cursor = AMemo->CursorPosition();
  const qsizetype anchor = AMemo->AnchorPosition();
  const bool hadSelection = AOldCursor != AOldAnchor;
  auto joined = [AMemo](qsizetype APos) { return ToInt(AMemo->Model().JoinedOffset(APos)); };
  if ((hadSelection || cursor != anchor) && (cursor != AOldCursor || anchor != AOldAnchor)) {
    QAccessibleTextSelectionEvent event(AMemo, joined(std::min(cursor, anchor)),
                                        joined(std::max(cursor, anchor)));
    event.setCursorPosition(joined(cursor));
    QAccessible::updateAccessibility(&event);
  }
  if (cursor != AOldCursor) {
    QAccessibleTextCursorEvent event(AMemo, joined(cursor));
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace platform
