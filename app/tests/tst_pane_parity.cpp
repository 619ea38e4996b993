// The pane against a stock QPlainTextEdit: both get the same font, size,
// wrap mode, text and cursor, each is driven in its own focused window by
// the same sequence of key, mouse, input-method, clipboard and context-menu
// steps, and after every step the text, cursor, selection, clipboard (and at
// query steps the input method's answers) must agree. The stock box is the
// oracle: no expectation is written down by hand.
//
// The pane's text uses CR LF line breaks where the stock box has one
// character per break, so texts are compared with CR LF made LF and pane
// positions are mapped to stock positions (StockPosition()).

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTranslator>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

#include "pane/Memo.h"

using platform::TMemo;

namespace {

// ---- Positions and texts ---------------------------------------------------

// A pane position (a CR LF counts 2 units) as the stock box counts it (a
// line break counts 1 unit). A position inside a CR LF, which the pane
// should never hold, maps to the start of the break.
qsizetype StockPosition(QStringView APaneText, qsizetype APanePos) {
  qsizetype pos = APanePos;
  for (qsizetype i = 0; i < APanePos && i + 1 < APaneText.size(); ++i)
    if (APaneText[i] == u'\r' && APaneText[i + 1] == u'\n') --pos;
  return pos;
}

// The pane position of a stock position: the first pane position that maps
// to it.
qsizetype PanePosition(QStringView APaneText, qsizetype AStockPos) {
  qsizetype pane = 0;
  while (pane < APaneText.size() && StockPosition(APaneText, pane) < AStockPos) ++pane;
  return pane;
}

QString LfText(QString AText) {
  return AText.replace(u"\r\n"_qs, u"\n"_qs);
}

// A text as a readable one-line literal for failure messages.
QString Quote(const QString& AText) {
  QString out = u"\""_qs;
  for (QChar c : AText) {
    if (c == u'\n')
      out += u"\\n"_qs;
    else if (c == u'\r')
      out += u"\\r"_qs;
    else if (c == u'\t')
      out += u"\\t"_qs;
    else if (c.unicode() < 0x20 || c.unicode() == 0x2029)
      out += u"\\u%1"_qs.arg(c.unicode(), 4, 16, QChar(u'0'));
    else
      out += c;
  }
  return out + u'"';
}

// ---- The steps -------------------------------------------------------------

enum class TAct {
  Key,           // Key with Mods
  Type,          // Text typed one key event per character (a pair of surrogates in one event)
  Click,         // left click at character At, with Mods
  DoubleClick,   // at character At
  TripleClick,   // at character At
  Drag,          // press at character At, move to character To, release
  Preedit,       // an input-method event with Text as the composition
  Commit,        // an input-method event committing Text, replacing [At, At + To) around the cursor
  SetClipboard,  // Text
  Menu,          // the context menu's action of Qt's standard name Text ("edit-undo"...)
  Query,         // compare the input method's answers
};

struct TStep {
  TStep(TAct AAct, int AKey = 0, Qt::KeyboardModifiers AMods = {}, QString AText = {}, qsizetype AAt = 0,
        qsizetype ATo = 0, int ACount = 1)
      : Act(AAct), Key(AKey), Mods(AMods), Text(std::move(AText)), At(AAt), To(ATo), Count(ACount) {}
  TAct Act;
  int Key;
  Qt::KeyboardModifiers Mods;
  QString Text;
  qsizetype At;
  qsizetype To;
  int Count;  // the step is repeated, with a comparison after each time
};

TStep Key(int AKey, Qt::KeyboardModifiers AMods = {}, int ACount = 1) {
  return {TAct::Key, AKey, AMods, {}, 0, 0, ACount};
}
TStep Key(int AKey, int ACount) {
  return Key(AKey, {}, ACount);
}
TStep Type(const QString& AText) {
  return {TAct::Type, 0, {}, AText};
}
TStep Click(qsizetype AAt, Qt::KeyboardModifiers AMods = {}) {
  return {TAct::Click, 0, AMods, {}, AAt};
}
TStep DoubleClick(qsizetype AAt) {
  return {TAct::DoubleClick, 0, {}, {}, AAt};
}
TStep TripleClick(qsizetype AAt) {
  return {TAct::TripleClick, 0, {}, {}, AAt};
}
TStep Drag(qsizetype AFrom, qsizetype ATo) {
  return {TAct::Drag, 0, {}, {}, AFrom, ATo};
}
TStep Preedit(const QString& AText) {
  return {TAct::Preedit, 0, {}, AText};
}
TStep Commit(const QString& AText, qsizetype AReplaceFrom = 0, qsizetype AReplaceLength = 0) {
  return {TAct::Commit, 0, {}, AText, AReplaceFrom, AReplaceLength};
}
TStep SetClipboard(const QString& AText) {
  return {TAct::SetClipboard, 0, {}, AText};
}
TStep Menu(const QString& AName) {
  return {TAct::Menu, 0, {}, AName};
}
TStep Query() {
  return {TAct::Query};
}

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

QString Describe(const TStep& AStep) {
  switch (AStep.Act) {
    case TAct::Key:
      return u"key "_qs + QKeySequence(AStep.Key | AStep.Mods.toInt()).toString();
    case TAct::Type:
      return u"type "_qs + Quote(AStep.Text);
    case TAct::Click:
      return (AStep.Mods ? u"shift-click at "_qs : u"click at "_qs) + QString::number(AStep.At);
    case TAct::DoubleClick:
      return u"double-click at "_qs + QString::number(AStep.At);
    case TAct::TripleClick:
      return u"triple-click at "_qs + QString::number(AStep.At);
    case TAct::Drag:
      return u"drag from %1 to %2"_qs.arg(AStep.At).arg(AStep.To);
    case TAct::Preedit:
      return u"composition "_qs + Quote(AStep.Text);
    case TAct::Commit:
      return u"commit %1 replacing (%2, %3)"_qs.arg(Quote(AStep.Text)).arg(AStep.At).arg(AStep.To);
    case TAct::SetClipboard:
      return u"clipboard set to "_qs + Quote(AStep.Text);
    case TAct::Menu:
      return u"context menu "_qs + AStep.Text;
    case TAct::Query:
      return u"input-method queries"_qs;
  }
  return {};
}

// What a row may leave different, where the pane differs on purpose.
enum TCheck : unsigned {
  kCheckText = 1,
  kCheckCursor = 2,     // cursor and anchor
  kCheckSelection = 4,  // the selected text
  kCheckClipboard = 8,
  kCheckQueries = 16,
  kCheckMenu = 32,  // which context-menu actions are enabled
};

struct TRow {
  TRow() = default;
  TRow(const char* AName, QString AText, qsizetype ACursor, std::vector<TStep> ASteps = {}, int AUndos = 0,
       TMemo::LineWrapMode AWrap = TMemo::WidgetWidth, unsigned ASkip = 0, QString AWhy = {})
      : Name(AName),
        Text(std::move(AText)),
        Cursor(ACursor),
        Steps(std::move(ASteps)),
        Undos(AUndos),
        Wrap(AWrap),
        Skip(ASkip),
        Why(std::move(AWhy)) {}
  const char* Name = "";
  QString Text;  // LF line breaks
  qsizetype Cursor = 0;
  std::vector<TStep> Steps;
  // After the steps: Ctrl+Z this many times, then Ctrl+Shift+Z as many times.
  int Undos = 0;
  TMemo::LineWrapMode Wrap = TMemo::WidgetWidth;
  unsigned Skip = 0;  // comparisons left out, TCheck bits
  QString Why;        // the reason for them
};

// ---- One box under test -----------------------------------------------------

const QSize kBoxSize(220, 130);

QFont BoxFont() {
  QFont font(u"Tahoma"_qs);
  font.setPixelSize(11);
  return font;
}

// What is compared after a step. Positions count as the stock box counts.
struct TQueries {
  QVariant CursorPosition, AnchorPosition, SurroundingText, CurrentSelection, Hints;
  QRect CursorRectangle;
};

struct TState {
  QString Text;
  qsizetype Cursor = 0;
  qsizetype Anchor = 0;
  QString Selected;
  QString Clipboard;
  QString Menu;  // at a menu step: whether the action is there and enabled
  std::optional<TQueries> Queries;
};

// A text box in a window of its own: the pane or the stock box.
class TBox {
 public:
  virtual ~TBox() = default;
  virtual QAbstractScrollArea* Widget() = 0;
  virtual QString Text() = 0;  // LF line breaks
  virtual qsizetype Cursor() = 0;
  virtual qsizetype Anchor() = 0;
  virtual QString Selected() = 0;  // LF line breaks
  // The cursor rectangle before character `APos` in viewport coordinates.
  virtual QRect CharRect(qsizetype APos) = 0;
  virtual void SetCursor(qsizetype APos) = 0;
  // The context menu, owned by the caller; null if the box has none.
  virtual QMenu* ContextMenu() = 0;
  // The action of the standard name in `AMenu` (a stock name, such as
  // "edit-undo", found by the stock box's text for it in the pane's menu).
  virtual QAction* MenuAction(QMenu* AMenu, const QString& AName) = 0;

  void Set(const TRow& ARow, QString* AFailure) {
    QAbstractScrollArea* widget = Widget();
    widget->setFont(BoxFont());
    widget->resize(kBoxSize);
    widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    widget->setHorizontalScrollBarPolicy(ARow.Wrap == TMemo::NoWrap ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
    widget->show();
    widget->activateWindow();
    if (!QTest::qWaitForWindowActive(widget)) *AFailure = u"the box's window did not become active"_qs;
    widget->setFocus();
    QApplication::processEvents();
    SetCursor(ARow.Cursor);
    QApplication::clipboard()->setText(u"(clipboard)"_qs);
  }

  TState State() {
    TState state;
    state.Text = Text();
    state.Cursor = Cursor();
    state.Anchor = Anchor();
    state.Selected = Selected();
    state.Clipboard = QApplication::clipboard()->text();
    return state;
  }

  QPoint CharPoint(qsizetype APos) {
    const QRect rect = CharRect(APos);
    return QPoint(rect.left() + 1, rect.center().y());
  }

  // Runs `AStep` once; the state after it.
  TState Run(const TStep& AStep) {
    QAbstractScrollArea* widget = Widget();
    QWidget* viewport = widget->viewport();
    TState state;
    switch (AStep.Act) {
      case TAct::Key:
        QTest::keyClick(widget, static_cast<Qt::Key>(AStep.Key), AStep.Mods);
        break;
      case TAct::Type:
        for (qsizetype i = 0; i < AStep.Text.size(); ++i) {
          const bool pair = AStep.Text[i].isHighSurrogate() && i + 1 < AStep.Text.size();
          const QString character = AStep.Text.mid(i, pair ? 2 : 1);
          if (pair) ++i;
          const char16_t unit = character[0].unicode();
          if (character.size() == 1 && unit >= u' ' && unit <= u'~')
            QTest::keyClick(widget, static_cast<char>(unit));
          else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(0), character, Qt::NoModifier);
        }
        break;
      case TAct::Click: {
        const QPoint point = CharPoint(AStep.At);
        QTest::mousePress(viewport, Qt::LeftButton, AStep.Mods, point);
        QTest::mouseRelease(viewport, Qt::LeftButton, AStep.Mods, point);
        break;
      }
      case TAct::DoubleClick:
      case TAct::TripleClick: {
        // What the platform sends: press, release, press, double-click, release.
        const QPoint point = CharPoint(AStep.At);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        if (AStep.Act == TAct::TripleClick) {
          QTest::mousePress(viewport, Qt::LeftButton, {}, point);
          QTest::mouseRelease(viewport, Qt::LeftButton, {}, point);
        }
        break;
      }
      case TAct::Drag: {
        const QPoint from = CharPoint(AStep.At);
        const QPoint to = CharPoint(AStep.To);
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) QTest::mouseMove(viewport, from + (to - from) * i / 4);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        break;
      }
      case TAct::Preedit: {
        QList<QInputMethodEvent::Attribute> attributes;
        QTextCharFormat format;
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        attributes.append({QInputMethodEvent::TextFormat, 0, static_cast<int>(AStep.Text.size()), format});
        attributes.append({QInputMethodEvent::Cursor, static_cast<int>(AStep.Text.size()), 1});
        QInputMethodEvent event(AStep.Text, attributes);
        QApplication::sendEvent(widget, &event);
        break;
      }
      case TAct::Commit: {
        QInputMethodEvent event;
        event.setCommitString(AStep.Text, static_cast<int>(AStep.At), static_cast<int>(AStep.To));
        QApplication::sendEvent(widget, &event);
        break;
      }
      case TAct::SetClipboard:
        QApplication::clipboard()->setText(AStep.Text);
        break;
      case TAct::Menu: {
        std::unique_ptr<QMenu> menu(ContextMenu());
        QAction* action = menu ? MenuAction(menu.get(), AStep.Text) : nullptr;
        state.Menu = !menu                 ? u"no context menu"_qs
                     : !action             ? u"no action"_qs
                     : action->isEnabled() ? u"enabled"_qs
                                           : u"disabled"_qs;
        if (action && action->isEnabled()) action->trigger();
        break;
      }
      case TAct::Query: {
        TQueries queries;
        queries.CursorPosition = widget->inputMethodQuery(Qt::ImCursorPosition);
        queries.AnchorPosition = widget->inputMethodQuery(Qt::ImAnchorPosition);
        queries.SurroundingText = widget->inputMethodQuery(Qt::ImSurroundingText);
        queries.CurrentSelection = widget->inputMethodQuery(Qt::ImCurrentSelection);
        queries.Hints = widget->inputMethodQuery(Qt::ImHints);
        queries.CursorRectangle = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        state.Queries = queries;
        break;
      }
    }
    QApplication::processEvents();
    const TState after = State();
    state.Text = after.Text;
    state.Cursor = after.Cursor;
    state.Anchor = after.Anchor;
    state.Selected = after.Selected;
    state.Clipboard = after.Clipboard;
    return state;
  }
};

class TStockBox : public TBox {
 public:
  TStockBox(const TRow& ARow, QString* AFailure) {
    fEdit.setLineWrapMode(ARow.Wrap == TMemo::NoWrap ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    fEdit.setPlainText(ARow.Text);
    Set(ARow, AFailure);
  }
  QAbstractScrollArea* Widget() override { return &fEdit; }
  QString Text() override { return fEdit.toPlainText(); }
  qsizetype Cursor() override { return fEdit.textCursor().position(); }
  qsizetype Anchor() override { return fEdit.textCursor().anchor(); }
  QString Selected() override {
    return fEdit.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
  }
  QRect CharRect(qsizetype APos) override {
    QTextCursor cursor(fEdit.document());
    cursor.setPosition(static_cast<int>(APos));
    return fEdit.cursorRect(cursor);
  }
  void SetCursor(qsizetype APos) override {
    QTextCursor cursor(fEdit.document());
    cursor.setPosition(static_cast<int>(APos));
    fEdit.setTextCursor(cursor);
  }
  QMenu* ContextMenu() override { return fEdit.createStandardContextMenu(); }
  QAction* MenuAction(QMenu* AMenu, const QString& AName) override {
    return AMenu->findChild<QAction*>(AName);
  }

 private:
  QPlainTextEdit fEdit;
};

// The text the stock box's context menu gives its action of name `AName`.
QString StandardActionText(const QString& AName) {
  QPlainTextEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QAction* action = menu->findChild<QAction*>(AName);
  return action ? action->text() : QString();
}

// The pane's context menu, while the pane may not have one.
template <class TPane>
QMenu* PaneContextMenu(TPane& APane) {
  if constexpr (requires { APane.createStandardContextMenu(); })
    return APane.createStandardContextMenu();
  else
    return nullptr;
}

// The end of the pane's selection that is not the cursor. While the pane
// has no accessor for it, it is found from the selected text.
template <class TPane>
qsizetype PaneAnchorOf(const TPane& APane) {
  if constexpr (requires { APane.AnchorPosition(); }) {
    return APane.AnchorPosition();
  } else {
    const qsizetype cursor = APane.CursorPosition();
    const QString selected = APane.SelectedText();
    if (selected.isEmpty()) return cursor;
    const qsizetype before = cursor - selected.size();
    return before >= 0 && APane.Text().mid(before, selected.size()) == selected ? before
                                                                                : cursor + selected.size();
  }
}

class TPaneBox : public TBox {
 public:
  TPaneBox(const TRow& ARow, QString* AFailure) {
    fPane.setTabChangesFocus(false);
    fPane.setLineWrapMode(ARow.Wrap);
    fPane.SetText(ARow.Text);
    Set(ARow, AFailure);
  }
  QAbstractScrollArea* Widget() override { return &fPane; }
  QString Text() override { return LfText(fPane.Text()); }
  qsizetype Cursor() override { return StockPosition(fPane.Text(), fPane.CursorPosition()); }
  qsizetype Anchor() override { return StockPosition(fPane.Text(), PaneAnchor()); }
  QString Selected() override { return LfText(fPane.SelectedText()); }
  QRect CharRect(qsizetype APos) override { return fPane.CursorRectAt(PanePosition(fPane.Text(), APos)); }
  void SetCursor(qsizetype APos) override { fPane.SetCursorPosition(PanePosition(fPane.Text(), APos)); }
  QMenu* ContextMenu() override { return PaneContextMenu(fPane); }
  QAction* MenuAction(QMenu* AMenu, const QString& AName) override {
    const QString text = StandardActionText(AName);
    for (QAction* action : AMenu->actions())
      if (!text.isEmpty() && action->text() == text) return action;
    return nullptr;
  }

 private:
  qsizetype PaneAnchor() { return PaneAnchorOf(fPane); }

  TMemo fPane;
};

// The steps of a row with its undo phase, one entry per comparison.
std::vector<TStep> Expanded(const TRow& ARow) {
  std::vector<TStep> steps;
  for (const TStep& step : ARow.Steps)
    for (int i = 0; i < step.Count; ++i) steps.push_back(step);
  for (int i = 0; i < ARow.Undos; ++i) steps.push_back(Key(Qt::Key_Z, kCtrl));
  for (int i = 0; i < ARow.Undos; ++i) steps.push_back(Key(Qt::Key_Z, kCtrlShift));
  return steps;
}

// The states of a box of kind `TKind` before and after every step.
template <class TKind>
std::vector<TState> Trace(const TRow& ARow, QString* AFailure) {
  TKind box(ARow, AFailure);
  std::vector<TState> states{box.State()};
  for (const TStep& step : Expanded(ARow)) states.push_back(box.Run(step));
  return states;
}

// ---- The table ---------------------------------------------------------------

// A line long enough to wrap over several rows of the box.
const QString kLongLine =
    u"The quick brown fox jumps over the lazy dog while seven wizards quietly "
    "box the jumping frogs near the old mill, and every word here keeps the "
    "rows of this line apart"_qs;

QString NumberedLines(int ACount) {
  QStringList lines;
  for (int i = 0; i < ACount; ++i) lines << u"line %1 of the text"_qs.arg(i);
  return lines.join(u'\n');
}

std::vector<TRow> Rows() {
  const QString wrapped = kLongLine + u"\nshort\n"_qs + kLongLine;
  return {
      // Typing and how the stock box merges it into undo steps.
      {"typing run", u""_qs, 0, {Type(u"hello world"_qs)}, 2},
      {"typing after moving the cursor",
       u"abc def"_qs,
       3,
       {Type(u"xy"_qs), Key(Qt::Key_Home), Type(u"z"_qs), Key(Qt::Key_End), Type(u"w"_qs)},
       4},
      {"backspace run then typing",
       u"hello world"_qs,
       11,
       {Key(Qt::Key_Backspace, 3), Type(u"X"_qs), Key(Qt::Key_Backspace, 2)},
       4},
      {"delete run then typing",
       u"hello world"_qs,
       0,
       {Key(Qt::Key_Delete, 3), Type(u"X"_qs), Key(Qt::Key_Delete, 2)},
       4},
      {"enter", u"ab"_qs, 1, {Key(Qt::Key_Return), Type(u"c"_qs), Key(Qt::Key_Return)}, 3},
      {"paste",
       u"ab"_qs,
       1,
       {SetClipboard(u"one\ntwo"_qs), Key(Qt::Key_V, kCtrl), Type(u"x"_qs), Key(Qt::Key_V, kCtrl)},
       3},
      {"paste of CR LF, lone CR and paragraph separator",
       u"ab"_qs,
       1,
       {SetClipboard(u"1\r\n2\r3\u20294"_qs), Key(Qt::Key_V, kCtrl)},
       1},
      {"copy and cut across a line break",
       u"alpha\nbeta gamma"_qs,
       2,
       {Key(Qt::Key_Right, kShift, 6), Key(Qt::Key_C, kCtrl), Key(Qt::Key_X, kCtrl), Key(Qt::Key_End),
        Key(Qt::Key_V, kCtrl, 2)},
       3},
      {"select all then typing", u"line one\nline two"_qs, 3, {Key(Qt::Key_A, kCtrl), Type(u"x"_qs)}, 2},
      {"select all then delete",
       u"line one\nline two"_qs,
       3,
       {Key(Qt::Key_A, kCtrl), Key(Qt::Key_Delete)},
       1},
      {"undo and redo chain, redo cleared by a new edit",
       u""_qs,
       0,
       {Type(u"ab"_qs), Key(Qt::Key_Return), Type(u"cd"_qs), Key(Qt::Key_Z, kCtrl, 2),
        Key(Qt::Key_Z, kCtrlShift), Type(u"e"_qs), Key(Qt::Key_Z, kCtrlShift)},
       3},
      {"Ctrl+Y",
       u""_qs,
       0,
       {Type(u"ab"_qs), Key(Qt::Key_Return), Key(Qt::Key_Z, kCtrl), Key(Qt::Key_Y, kCtrl)}},
      {"Insert key then typing",
       u"abcdef\ngh"_qs,
       1,
       {Key(Qt::Key_Insert), Type(u"XY"_qs), Key(Qt::Key_End), Type(u"Z"_qs), Key(Qt::Key_Insert),
        Key(Qt::Key_Home), Type(u"w"_qs)},
       3},
      {"paste holding U+0000",
       u"xy"_qs,
       1,
       {SetClipboard(u"ab\u0000cd"_qs), Key(Qt::Key_V, kCtrl)},
       1,
       TMemo::WidgetWidth,
       kCheckText | kCheckCursor,
       u"the pane holds text only up to its first U+0000; the stock box keeps it"_qs},

      // Word moves and deletes.
      {"word moves over punctuation and spaces",
       u"foo.bar  baz, qux(1) end"_qs,
       0,
       {Key(Qt::Key_Right, kCtrl, 8), Key(Qt::Key_Left, kCtrl, 8)}},
      {"word moves across line breaks",
       u"ab cd\n  ef\n\ngh"_qs,
       0,
       {Key(Qt::Key_Right, kCtrl, 6), Key(Qt::Key_Left, kCtrl, 6)}},
      {"word moves in CJK text",
       u"中文文本，测试abc 日本語です"_qs,
       0,
       {Key(Qt::Key_Right, kCtrl, 3), Key(Qt::Key_Left, kCtrl, 3)}},
      {"word selection with Ctrl+Shift+arrows",
       u"one two, three"_qs,
       0,
       {Key(Qt::Key_Right, kCtrlShift, 2), Key(Qt::Key_Left, kCtrlShift)}},
      {"word deletes",
       u"foo.bar  baz, qux(1)"_qs,
       20,
       {Key(Qt::Key_Backspace, kCtrl, 3), Key(Qt::Key_Home), Key(Qt::Key_Delete, kCtrl, 2)},
       2},
      {"word deletes across a line break",
       u"ab\n\ncd ef"_qs,
       4,
       {Key(Qt::Key_Backspace, kCtrl, 2), Key(Qt::Key_Delete, kCtrl)},
       2},

      // Grapheme clusters and characters beyond U+FFFF.
      {"combining sequence",
       u"ae\u0301be\u0301"_qs,
       0,
       {Key(Qt::Key_Right, 3), Key(Qt::Key_Left, 2), Key(Qt::Key_Delete), Key(Qt::Key_End),
        Key(Qt::Key_Backspace)},
       2},
      {"typing after a combining sequence", u"ae\u0301b"_qs, 0, {Key(Qt::Key_Right, 2), Type(u"x"_qs)}},
      {"emoji with skin-tone modifier",
       u"a\U0001F44D\U0001F3FDb\U0001F44D\U0001F3FD"_qs,
       0,
       {Key(Qt::Key_Right, 3), Key(Qt::Key_Left, 2), Key(Qt::Key_Delete), Key(Qt::Key_End),
        Key(Qt::Key_Backspace)},
       2},
      {"flags",
       u"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"_qs,
       0,
       {Key(Qt::Key_Right), Key(Qt::Key_Right, kShift), Key(Qt::Key_End), Key(Qt::Key_Backspace),
        Key(Qt::Key_Home), Key(Qt::Key_Delete)},
       2},
      {"surrogate pair",
       u"\U00020BB7野家\U00020BB7"_qs,
       0,
       {Key(Qt::Key_Right, 2), Key(Qt::Key_Left), Key(Qt::Key_Delete), Key(Qt::Key_End),
        Key(Qt::Key_Backspace)},
       2},
      {"typing beyond U+FFFF", u"ab"_qs, 1, {Type(u"\U00020BB7\U0001F600"_qs), Key(Qt::Key_Backspace)}, 2},

      // Visual rows of a wrapped line.
      {"Up and Down keep the horizontal position over wrapped rows",
       wrapped,
       12,
       {Key(Qt::Key_Down, 7), Key(Qt::Key_Up, 3), Key(Qt::Key_End), Key(Qt::Key_Up), Key(Qt::Key_Down, 2)}},
      {"Home and End act on the row",
       wrapped,
       60,
       {Key(Qt::Key_Home), Key(Qt::Key_End), Key(Qt::Key_Home, kShift), Key(Qt::Key_Down),
        Key(Qt::Key_End, kShift), Key(Qt::Key_Home, kCtrl), Key(Qt::Key_End, kCtrl)}},
      {"PageDown and PageUp over wrapped rows",
       wrapped + u'\n' + NumberedLines(30),
       5,
       {Key(Qt::Key_PageDown, 3), Key(Qt::Key_PageUp, 2), Key(Qt::Key_PageDown, kShift)}},
      {"PageDown and PageUp without wrapping",
       NumberedLines(40),
       3,
       {Key(Qt::Key_PageDown, 3), Key(Qt::Key_PageUp, 2)},
       0,
       TMemo::NoWrap},
      {"Up and Down keep the column without wrapping",
       u"abcdefghij\nab\n\nabcdefghijkl"_qs,
       8,
       {Key(Qt::Key_Down, 3), Key(Qt::Key_Up, 3)},
       0,
       TMemo::NoWrap},
      {"typing at the end of a long line that does not wrap",
       kLongLine,
       0,
       {Key(Qt::Key_End), Type(u"!"_qs), Key(Qt::Key_Home), Key(Qt::Key_End, kShift)},
       1,
       TMemo::NoWrap},

      // The mouse.
      {"click places the cursor", u"alpha beta\ngamma delta"_qs, 0, {Click(3), Click(14), Click(8)}},
      {"shift-click extends the selection",
       u"alpha beta\ngamma delta"_qs,
       0,
       {Click(3), Click(14, kShift), Click(1, kShift), Key(Qt::Key_C, kCtrl)}},
      {"double-click selects a word",
       u"foo bar.baz qux 中文文本"_qs,
       0,
       {DoubleClick(5), DoubleClick(9), DoubleClick(13), DoubleClick(18)}},
      {"triple-click selects the line",
       u"first line\nsecond line here\nthird"_qs,
       0,
       {TripleClick(15), Key(Qt::Key_C, kCtrl)}},
      {"triple-click in a wrapped line", wrapped, 0, {TripleClick(80), Key(Qt::Key_C, kCtrl)}},
      {"drag selects", u"alpha beta\ngamma delta"_qs, 0, {Drag(2, 14), Key(Qt::Key_C, kCtrl), Drag(20, 7)}},
      {"click in a wrapped line", wrapped, 0, {Click(50), Click(120), Type(u"x"_qs)}, 1},

      // Input methods.
      {"composition then commit",
       u"ab\ncd"_qs,
       1,
       {Preedit(u"n"_qs), Query(), Preedit(u"nihao"_qs), Query(), Commit(u"你好"_qs), Query()},
       1},
      {"commit with replacement ranges",
       u"hello world"_qs,
       5,
       {Commit(u"HI"_qs, -5, 5), Commit(u"-"_qs, 0, 1), Query()},
       2},
      {"composition ended by a click",
       u"abc def"_qs,
       7,
       {Preedit(u"ni"_qs), Click(2), Commit(u"你"_qs), Query()},
       1},
      {"queries with a selection",
       u"first\nsecond line"_qs,
       9,
       {Key(Qt::Key_Right, kShift, 3), Query(), Key(Qt::Key_Left, kShift, 5), Query()}},
      {"queries in a wrapped line", wrapped, 100, {Query(), Key(Qt::Key_Down), Query()}},
      {"composition over a selection",
       u"hello world"_qs,
       0,
       {Key(Qt::Key_Right, kShift, 5), Preedit(u"ni"_qs), Query(), Commit(u"你"_qs), Query()},
       2},

      // The context menu's actions, found by Qt's standard names.
      {"context menu",
       u"alpha beta"_qs,
       0,
       {Menu(u"edit-undo"_qs), DoubleClick(7), Menu(u"edit-copy"_qs), Menu(u"edit-cut"_qs),
        Menu(u"edit-paste"_qs), Menu(u"edit-paste"_qs), Menu(u"edit-undo"_qs), Menu(u"edit-redo"_qs),
        Menu(u"select-all"_qs), Menu(u"edit-delete"_qs), Menu(u"edit-undo"_qs)}},
  };
}

// ---- Comparison ---------------------------------------------------------------

QString QueriesText(const TQueries& AQueries) {
  return u"cursor %1, anchor %2, surrounding %3, selection %4, hints %5, rect (%6,%7 %8x%9)"_qs
      .arg(AQueries.CursorPosition.toString(), AQueries.AnchorPosition.toString(),
           Quote(AQueries.SurroundingText.toString()), Quote(AQueries.CurrentSelection.toString()),
           AQueries.Hints.toString())
      .arg(AQueries.CursorRectangle.x())
      .arg(AQueries.CursorRectangle.y())
      .arg(AQueries.CursorRectangle.width())
      .arg(AQueries.CursorRectangle.height());
}

// The answers agree: exactly, but the cursor rectangle only roughly (the
// same row, about the same place in it).
bool SameQueries(const TQueries& APane, const TQueries& AStock) {
  const QFontMetrics metrics(BoxFont());
  const QRect& pane = APane.CursorRectangle;
  const QRect& stock = AStock.CursorRectangle;
  const bool rectangle = pane.isValid() &&
                         std::abs(pane.center().y() - stock.center().y()) <= metrics.height() / 2 &&
                         std::abs(pane.x() - stock.x()) <= metrics.averageCharWidth();
  return APane.CursorPosition == AStock.CursorPosition && APane.AnchorPosition == AStock.AnchorPosition &&
         APane.SurroundingText == AStock.SurroundingText &&
         APane.CurrentSelection == AStock.CurrentSelection && APane.Hints == AStock.Hints && rectangle;
}

void CompareTraces(const TRow& ARow, const std::vector<TState>& APane, const std::vector<TState>& AStock) {
  const std::vector<TStep> steps = Expanded(ARow);
  for (size_t i = 0; i < AStock.size(); ++i) {
    const TState& pane = APane[i];
    const TState& stock = AStock[i];
    const QString where =
        i == 0 ? u"before the first step"_qs : u"step %1 (%2)"_qs.arg(i).arg(Describe(steps[i - 1]));
    auto check = [&](unsigned ACheck, bool ASame, const char* AWhat, const QString& APaneText,
                     const QString& AStockText) {
      if (ARow.Skip & ACheck) return true;
      if (ASame) return true;
      const QString message = u"%1 at %2:\n   pane:  %3\n   stock: %4"_qs.arg(QString::fromLatin1(AWhat),
                                                                              where, APaneText, AStockText);
      QTest::qFail(qPrintable(message), __FILE__, __LINE__);
      return false;
    };
    auto position = [](const TState& AState) {
      return u"cursor %1, anchor %2"_qs.arg(AState.Cursor).arg(AState.Anchor);
    };
    if (!check(kCheckText, pane.Text == stock.Text, "text", Quote(pane.Text), Quote(stock.Text))) return;
    if (!check(kCheckCursor, pane.Cursor == stock.Cursor && pane.Anchor == stock.Anchor, "cursor",
               position(pane), position(stock)))
      return;
    if (!check(kCheckSelection, pane.Selected == stock.Selected, "selected text", Quote(pane.Selected),
               Quote(stock.Selected)))
      return;
    if (!check(kCheckClipboard, pane.Clipboard == stock.Clipboard, "clipboard", Quote(pane.Clipboard),
               Quote(stock.Clipboard)))
      return;
    if (!check(kCheckMenu, pane.Menu == stock.Menu, "context-menu action", pane.Menu, stock.Menu)) return;
    if (stock.Queries &&
        !check(kCheckQueries, SameQueries(*pane.Queries, *stock.Queries), "input-method answers",
               QueriesText(*pane.Queries), QueriesText(*stock.Queries)))
      return;
  }
}

// The texts of a context menu's entries, separators as "--", each with
// whether it is enabled.
QStringList MenuEntries(QMenu* AMenu) {
  QStringList entries;
  for (QAction* action : AMenu->actions())
    entries << (action->isSeparator() ? u"--"_qs
                                      : action->text() + (action->isEnabled() ? u""_qs : u" (off)"_qs));
  return entries;
}

}  // namespace

Q_DECLARE_METATYPE(TRow)

class TestPaneParity : public QObject {
  Q_OBJECT

 private slots:
  void sequences_data() {
    QTest::addColumn<TRow>("row");
    for (const TRow& row : Rows())
      QTest::newRow(QByteArray(row.Name) + (row.Wrap == TMemo::NoWrap ? " (no wrap)" : "")) << row;
  }

  void sequences() {
    QFETCH(TRow, row);
    if (row.Skip != 0) qInfo("left out of the comparison: %s", qPrintable(row.Why));
    QString failure;
    const std::vector<TState> stock = Trace<TStockBox>(row, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    if (qEnvironmentVariableIsSet("PANE_PARITY_TRACE")) {
      // The stock box's states, to see what a row exercises.
      const std::vector<TStep> steps = Expanded(row);
      for (size_t i = 0; i < stock.size(); ++i)
        qInfo("%s: %s, cursor %lld, anchor %lld, selected %s, clipboard %s %s",
              i == 0 ? "start" : qPrintable(Describe(steps[i - 1])), qPrintable(Quote(stock[i].Text)),
              static_cast<long long>(stock[i].Cursor), static_cast<long long>(stock[i].Anchor),
              qPrintable(Quote(stock[i].Selected)), qPrintable(Quote(stock[i].Clipboard)),
              qPrintable(stock[i].Menu + (stock[i].Queries ? QueriesText(*stock[i].Queries) : QString())));
    }
    const std::vector<TState> pane = Trace<TPaneBox>(row, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    CompareTraces(row, pane, stock);
  }

  // The context menu offers the stock box's entries with Qt's texts, in the
  // language Qt is translated to.
  void contextMenu_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("untranslated") << QString();
    QTest::newRow("zh_CN") << u"zh_CN"_qs;
  }

  void contextMenu() {
    QFETCH(QString, locale);
    QTranslator translator;
    if (!locale.isEmpty()) {
      QVERIFY(translator.load(u"qtbase_"_qs + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
      QApplication::installTranslator(&translator);
    }
    const TRow row{"menu", u"alpha beta"_qs, 6};
    QString failure;
    TStockBox stock(row, &failure);
    TPaneBox pane(row, &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A selection and an edit to undo, so that every entry is enabled.
    for (TBox* box : {static_cast<TBox*>(&stock), static_cast<TBox*>(&pane)}) {
      box->Widget()->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(box->Widget()));
      box->Widget()->setFocus();
      box->Run(Type(u"x"_qs));
      box->Run(Key(Qt::Key_Left, kShift, 1));
    }
    std::unique_ptr<QMenu> stockMenu(stock.ContextMenu());
    std::unique_ptr<QMenu> paneMenu(pane.ContextMenu());
    if (!locale.isEmpty()) QApplication::removeTranslator(&translator);
    QVERIFY2(paneMenu, "the pane has no context menu");
    QCOMPARE(MenuEntries(paneMenu.get()), MenuEntries(stockMenu.get()));
  }

  // A large text through the clipboard and undo in both boxes: copy all,
  // paste it at the end, undo, redo, delete all, undo. After each step the
  // texts, the cursors, the clipboard and what assistive technology is told
  // (offsets, lengths, the line at the cursor) agree.
  void largeTextAlike() {
    QString text;
    const int lines = 40000;
    for (int i = 0; i < lines; ++i) text += u"user%1@example.org\n"_qs.arg(i);
    QPlainTextEdit stock;
    TMemo pane;
    pane.setTabChangesFocus(false);
    stock.setPlainText(text);
    pane.SetText(text);
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(&stock), static_cast<QAbstractScrollArea*>(&pane)}) {
      box->setFont(BoxFont());
      box->resize(448, 181);
      box->show();
    }
    QAccessibleTextInterface* stockText = QAccessible::queryAccessibleInterface(&stock)->textInterface();
    QAccessibleTextInterface* paneText = QAccessible::queryAccessibleInterface(&pane)->textInterface();
    QVERIFY(stockText && paneText);
    const std::vector<std::pair<const char*, std::vector<TStep>>> steps = {
        {"copy all", {Key(Qt::Key_A, kCtrl), Key(Qt::Key_C, kCtrl)}},
        {"paste at the end", {Key(Qt::Key_End, kCtrl), Key(Qt::Key_V, kCtrl)}},
        {"undo", {Key(Qt::Key_Z, kCtrl)}},
        {"redo", {Key(Qt::Key_Z, kCtrlShift)}},
        {"delete all", {Key(Qt::Key_A, kCtrl), Key(Qt::Key_Delete)}},
        {"undo the delete", {Key(Qt::Key_Z, kCtrl)}},
    };
    for (const auto& [name, keys] : steps) {
      for (QAbstractScrollArea* box :
           {static_cast<QAbstractScrollArea*>(&stock), static_cast<QAbstractScrollArea*>(&pane)}) {
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        box->setFocus();
        for (const TStep& key : keys) QTest::keyClick(box, static_cast<Qt::Key>(key.Key), key.Mods);
      }
      const QString clipboard = QApplication::clipboard()->text();
      QVERIFY2(LfText(pane.Text()) == stock.toPlainText(), name);
      const qsizetype cursor = pane.Model().JoinedOffset(pane.CursorPosition());
      QVERIFY2(cursor == stock.textCursor().position(), name);
      QVERIFY2(clipboard == text, name);
      QVERIFY2(paneText->characterCount() == stockText->characterCount(), name);
      QVERIFY2(paneText->cursorPosition() == stockText->cursorPosition(), name);
      for (int offset : {0, int(cursor) / 2, int(cursor) - 1}) {
        if (offset < 0) continue;
        int paneFrom = -1, paneTo = -1, stockFrom = -1, stockTo = -1;
        const QString paneLine =
            paneText->textAtOffset(offset, QAccessible::LineBoundary, &paneFrom, &paneTo);
        const QString stockLine =
            stockText->textAtOffset(offset, QAccessible::LineBoundary, &stockFrom, &stockTo);
        QVERIFY2(paneLine == stockLine && paneFrom == stockFrom && paneTo == stockTo, name);
        const int end = std::min(offset + 100, stockText->characterCount());
        QVERIFY2(paneText->text(offset, end) == stockText->text(offset, end), name);
      }
    }
  }
};

QTEST_MAIN(TestPaneParity)
#include "tst_pane_parity.moc"
