// The panes as assistive technology sees them: the accessible interface Qt
// hands out for a pane, its text and editable-text answers (offsets and
// texts as a stock text box gives them: a line break is one LF), and the
// events a pane sends while it is typed in, edited, moved in and selected
// in.

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QPlainTextEdit>
#include <QtTest>
#include <functional>
#include <vector>

#include "Unit1.h"
#include "pane/Memo.h"
#include "pane/MemoAccessible.h"

using platform::TMemo;

namespace {

// The events sent for one pane, each written out as a line.
QObject* gWatched = nullptr;
QStringList gEvents;

QString Quote(QString AText) {
  return u'"' + AText.replace(u"\r"_qs, u"\\r"_qs).replace(u"\n"_qs, u"\\n"_qs) + u'"';
}

void RecordEvent(QAccessibleEvent* AEvent) {
  if (!gWatched || AEvent->object() != gWatched) return;
  switch (AEvent->type()) {
    case QAccessible::TextInserted: {
      auto* e = static_cast<QAccessibleTextInsertEvent*>(AEvent);
      gEvents << u"insert %1 %2 cursor %3"_qs.arg(e->changePosition())
                     .arg(Quote(e->textInserted()))
                     .arg(e->cursorPosition());
      break;
    }
    case QAccessible::TextRemoved: {
      auto* e = static_cast<QAccessibleTextRemoveEvent*>(AEvent);
      gEvents << u"remove %1 %2 cursor %3"_qs.arg(e->changePosition())
                     .arg(Quote(e->textRemoved()))
                     .arg(e->cursorPosition());
      break;
    }
    case QAccessible::TextUpdated: {
      auto* e = static_cast<QAccessibleTextUpdateEvent*>(AEvent);
      gEvents << u"update %1 %2 -> %3 cursor %4"_qs.arg(e->changePosition())
                     .arg(Quote(e->textRemoved()), Quote(e->textInserted()))
                     .arg(e->cursorPosition());
      break;
    }
    case QAccessible::TextSelectionChanged: {
      auto* e = static_cast<QAccessibleTextSelectionEvent*>(AEvent);
      gEvents << u"select %1 %2 cursor %3"_qs.arg(e->selectionStart())
                     .arg(e->selectionEnd())
                     .arg(e->cursorPosition());
      break;
    }
    case QAccessible::TextCaretMoved:
      gEvents << u"cursor %1"_qs.arg(static_cast<QAccessibleTextCursorEvent*>(AEvent)->cursorPosition());
      break;
    default:
      break;
  }
}

// Turns the platform's accessibility on or off, as its bridge does when a
// screen reader starts or stops; Qt hands events to an update handler only
// while it is on.
void SetListening(bool AOn) {
  QPlatformAccessibility* accessibility = QGuiApplicationPrivate::platformIntegration()->accessibility();
  QVERIFY(accessibility);
  accessibility->setActive(AOn);
}

// A shown, focused pane holding `AText`, with the cursor at its start.
struct TPane {
  QWidget Window;
  TMemo* Memo;
  explicit TPane(const QString& AText, TMemo::LineWrapMode AWrap = TMemo::WidgetWidth)
      : Memo(new TMemo(&Window)) {
    Memo->setLineWrapMode(AWrap);
    Window.resize(400, 300);
    Memo->setGeometry(0, 0, 400, 300);
    Memo->SetText(AText);
    Window.show();
    Window.activateWindow();
    Memo->setFocus();
    if (!QTest::qWaitForWindowExposed(&Window)) qWarning("window not exposed");
  }
  QAccessibleInterface* Accessible() const { return QAccessible::queryAccessibleInterface(Memo); }
  QAccessibleTextInterface* Text() const { return Accessible()->textInterface(); }
};

// "one two" CR LF "six. Ten" CR LF a character beyond U+FFFF CR LF, and an
// empty last line. Offsets: line breaks at 7, 16, 19; the surrogate pair at
// 17.
const QString kText = u"one two\r\nsix. Ten\r\n\U00020BB7\r\n"_qs;
const QString kLfText = u"one two\nsix. Ten\n\U00020BB7\n"_qs;

}  // namespace

class TestPaneAccessible : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void interfaceAndNames();
  void windowNamesThePanes();
  void textAtBoundaries_data();
  void textAtBoundaries();
  void textAround_data();
  void textAround();
  void cursorAndSelection();
  void characterRectsAndPoints();
  void editsAreUndoable();
  void eventsOfEdits();
  void largeTextIsNotCopied();
};

void TestPaneAccessible::initTestCase() {
  QAccessible::installUpdateHandler(RecordEvent);
  SetListening(true);
  QVERIFY(QAccessible::isActive());
}

void TestPaneAccessible::interfaceAndNames() {
  TPane pane(kText);
  pane.Memo->setAccessibleName(u"Notes"_qs);
  QAccessibleInterface* accessible = pane.Accessible();
  QVERIFY(accessible);
  QCOMPARE(accessible->role(), QAccessible::EditableText);
  QCOMPARE(accessible->text(QAccessible::Name), u"Notes"_qs);
  const QAccessible::State state = accessible->state();
  QVERIFY(state.multiLine);
  QVERIFY(state.editable);
  QVERIFY(state.focusable);
  QVERIFY(state.focused);
  QVERIFY(!state.readOnly);
  QVERIFY(accessible->textInterface());
  QVERIFY(accessible->editableTextInterface());
  QCOMPARE(accessible->textInterface()->characterCount(), kLfText.size());
  QCOMPARE(accessible->textInterface()->text(0, kLfText.size()), kLfText);
  QCOMPARE(accessible->textInterface()->text(4, 10), u"two\nsi"_qs);
}

void TestPaneAccessible::windowNamesThePanes() {
  TForm1 form;
  QCOMPARE(QAccessible::queryAccessibleInterface(form.Memo2)->text(QAccessible::Name), u"Result"_qs);
  QCOMPARE(QAccessible::queryAccessibleInterface(form.Memo1)->text(QAccessible::Name), u"Viewer"_qs);
}

void TestPaneAccessible::textAtBoundaries_data() {
  QTest::addColumn<QString>("text");  // LF line breaks
  QTest::newRow("lines, a pair, an empty last line") << u"one two\nsix. Ten\n\U00020BB7\n"_qs;
  QTest::newRow("sentences and empty lines") << u"Hi there. How are you?\n\n\nx-y, z.  End"_qs;
}

void TestPaneAccessible::textAtBoundaries() {
  // Every offset and every kind of segment, asked of the pane and of a stock
  // text box holding the same text: the same texts and the same offsets,
  // a line break counting one.
  QFETCH(QString, text);
  TPane pane(text);
  QPlainTextEdit stock;
  stock.setPlainText(text);
  stock.resize(400, 300);
  stock.show();
  QVERIFY(QTest::qWaitForWindowExposed(&stock));
  QAccessibleTextInterface* mine = pane.Text();
  QAccessibleTextInterface* theirs = QAccessible::queryAccessibleInterface(&stock)->textInterface();
  QVERIFY(theirs);
  const int count = theirs->characterCount();
  QCOMPARE(mine->characterCount(), count);
  QCOMPARE(mine->text(0, count), theirs->text(0, count));
  QCOMPARE(pane.Accessible()->text(QAccessible::Value), text);
  // Words are left out: the pane takes them from the Unicode word rules,
  // the stock box from its cursor's word moves. So are the neighbours
  // before and after an offset, which the stock box gets wrong (the segment
  // itself again; the first one before offset 0), and a character asked for
  // by its second half, of which the stock box gives that half alone.
  const QList<QAccessible::TextBoundaryType> types = {
      QAccessible::CharBoundary, QAccessible::SentenceBoundary, QAccessible::LineBoundary,
      QAccessible::ParagraphBoundary};
  QStringList mismatches;
  for (int offset = 0; offset <= count; ++offset) {
    for (QAccessible::TextBoundaryType type : types) {
      if (type == QAccessible::CharBoundary && offset < count && text[offset].isLowSurrogate()) continue;
      int myFrom = -5, myTo = -5, stockFrom = -5, stockTo = -5;
      const QString got = mine->textAtOffset(offset, type, &myFrom, &myTo);
      const QString want = theirs->textAtOffset(offset, type, &stockFrom, &stockTo);
      if (got != want || myFrom != stockFrom || myTo != stockTo)
        mismatches << u"offset %1, boundary %2: %3 (%4, %5), stock %6 (%7, %8)"_qs.arg(offset)
                          .arg(int(type))
                          .arg(Quote(got))
                          .arg(myFrom)
                          .arg(myTo)
                          .arg(Quote(want))
                          .arg(stockFrom)
                          .arg(stockTo);
    }
    int from = -1, to = -1;
    QCOMPARE(mine->text(offset, count), theirs->text(offset, count));
    mine->textAtOffset(-2, QAccessible::CharBoundary, &from, &to);  // the cursor's offset is valid
    QVERIFY(from >= 0);
  }
  QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(u'\n')));
}

void TestPaneAccessible::textAround_data() {
  QTest::addColumn<QString>("ask");  // at, before or after
  QTest::addColumn<int>("boundary");
  QTest::addColumn<int>("offset");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("end");
  const int chr = QAccessible::CharBoundary;
  const int word = QAccessible::WordBoundary;
  const int line = QAccessible::LineBoundary;
  QTest::newRow("char after a break") << "after" << chr << 7 << u"s"_qs << 8 << 9;
  QTest::newRow("char before a line") << "before" << chr << 8 << u"\n"_qs << 7 << 8;
  QTest::newRow("char before the start") << "before" << chr << 0 << QString() << -1 << -1;
  QTest::newRow("char past the end") << "at" << chr << 21 << QString() << -1 << -1;
  QTest::newRow("word") << "at" << word << 1 << u"one"_qs << 0 << 3;
  QTest::newRow("word after") << "after" << word << 1 << u" "_qs << 3 << 4;
  QTest::newRow("word at the cursor") << "at" << word << -2 << u"six"_qs << 8 << 11;
  QTest::newRow("sentence after") << "after" << int(QAccessible::SentenceBoundary) << 9 << u"Ten"_qs << 13
                                  << 16;
  QTest::newRow("line after") << "after" << line << 0 << u"six. Ten"_qs << 8 << 16;
  QTest::newRow("line before") << "before" << line << 8 << u"one two"_qs << 0 << 7;
  QTest::newRow("line before the empty last") << "before" << line << 20 << u"\U00020BB7"_qs << 17 << 19;
  QTest::newRow("no line after the last") << "after" << line << 20 << QString() << -1 << -1;
  QTest::newRow("no line before the first") << "before" << line << 2 << QString() << -1 << -1;
  QTest::newRow("whole text") << "at" << int(QAccessible::NoBoundary) << 5 << kLfText << 0 << 20;
}

void TestPaneAccessible::textAround() {
  // The neighbours of a segment, and answers for offsets out of range.
  QFETCH(QString, ask);
  QFETCH(int, boundary);
  QFETCH(int, offset);
  QFETCH(QString, text);
  QFETCH(int, start);
  QFETCH(int, end);
  TPane pane(kText);
  pane.Memo->SetCursorPosition(10);
  const auto type = static_cast<QAccessible::TextBoundaryType>(boundary);
  int from = -5;
  int to = -5;
  QString got;
  if (ask == "at") got = pane.Text()->textAtOffset(offset, type, &from, &to);
  if (ask == "before") got = pane.Text()->textBeforeOffset(offset, type, &from, &to);
  if (ask == "after") got = pane.Text()->textAfterOffset(offset, type, &from, &to);
  QCOMPARE(got, text);
  QCOMPARE(from, start);
  QCOMPARE(to, end);
}

void TestPaneAccessible::cursorAndSelection() {
  TPane pane(kText);
  QAccessibleTextInterface* text = pane.Text();
  text->setCursorPosition(12);
  QCOMPARE(pane.Memo->CursorPosition(), 13);
  QCOMPARE(text->cursorPosition(), 12);
  QCOMPARE(text->selectionCount(), 0);

  // A selection set backwards keeps its cursor at the start.
  text->setSelection(0, 13, 4);
  QCOMPARE(text->selectionCount(), 1);
  int from = -1;
  int to = -1;
  text->selection(0, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(4, 13));
  QCOMPARE(text->cursorPosition(), 4);
  QCOMPARE(pane.Memo->SelectedText(), u"two\r\nsix. "_qs);
  text->addSelection(2, 7);
  QCOMPARE(text->selectionCount(), 1);
  text->selection(0, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(2, 7));

  text->removeSelection(0);
  QCOMPARE(text->selectionCount(), 0);
  QCOMPARE(text->cursorPosition(), 7);
  text->selection(0, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(0, 0));
}

void TestPaneAccessible::characterRectsAndPoints() {
  TPane pane(kText);
  QAccessibleTextInterface* text = pane.Text();
  for (int offset : {0, 1, 4, 6, 8, 11, 17}) {
    const QRect rect = text->characterRect(offset);
    QVERIFY2(rect.isValid(), qPrintable(QString::number(offset)));
    QCOMPARE(text->offsetAtPoint(rect.center()), offset);
    // In screen coordinates, inside the pane's view.
    QVERIFY(pane.Memo->viewport()->rect().contains(pane.Memo->viewport()->mapFromGlobal(rect.center())));
  }
  // Characters of a row side by side, the next line below.
  QCOMPARE(text->characterRect(1).left(), text->characterRect(0).right() + 1);
  QVERIFY(text->characterRect(8).top() > text->characterRect(0).bottom());
  QCOMPARE(text->characterRect(20), QRect());
  QCOMPARE(text->offsetAtPoint(pane.Memo->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

void TestPaneAccessible::editsAreUndoable() {
  TPane pane(kText);
  QAccessibleEditableTextInterface* edit = pane.Accessible()->editableTextInterface();
  edit->insertText(3, u"!\nx"_qs);
  QCOMPARE(pane.Memo->Text(), u"one!\r\nx two\r\nsix. Ten\r\n\U00020BB7\r\n"_qs);
  QCOMPARE(pane.Memo->CursorPosition(), 7);
  edit->replaceText(3, 6, u"-"_qs);
  QCOMPARE(pane.Memo->Text(), kText.left(3) + u"- two"_qs + kText.mid(7));
  // A line break is one offset and goes whole.
  edit->deleteText(8, 9);
  QCOMPARE(pane.Memo->Text(), u"one- two\r\nsix. Ten\r\n\U00020BB7\r\n"_qs.remove(8, 2));
  pane.Memo->undo();
  pane.Memo->undo();
  pane.Memo->undo();
  QCOMPARE(pane.Memo->Text(), kText);
  QVERIFY(!pane.Memo->isUndoAvailable());
}

void TestPaneAccessible::eventsOfEdits() {
  TPane pane(u"ab\r\ncd"_qs);
  TMemo* memo = pane.Memo;
  gWatched = memo;
  struct TStep {
    const char* Name;
    std::function<void()> Do;
    QStringList Events;
  };
  const std::vector<TStep> steps = {
      {"move", [&] { QTest::keyClick(memo, Qt::Key_End); }, {"cursor 2"}},
      {"type", [&] { QTest::keyClicks(memo, "x"); }, {R"(insert 2 "x" cursor 3)", "cursor 3"}},
      {"backspace",
       [&] { QTest::keyClick(memo, Qt::Key_Backspace); },
       {R"(remove 2 "x" cursor 2)", "cursor 2"}},
      {"delete a break", [&] { QTest::keyClick(memo, Qt::Key_Delete); }, {R"(remove 2 "\n" cursor 2)"}},
      {"undo", [&] { memo->undo(); }, {R"(insert 2 "\n" cursor 3)", "cursor 3"}},
      {"select",
       [&] { QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier); },
       {"select 3 4 cursor 4", "cursor 4"}},
      {"type over",
       [&] { QTest::keyClicks(memo, "Z"); },
       {R"(update 3 "c" -> "Z" cursor 4)", "select 4 4 cursor 4"}},
      {"select all", [&] { memo->selectAll(); }, {"select 0 5 cursor 5", "cursor 5"}},
      {"deselect", [&] { QTest::keyClick(memo, Qt::Key_Left); }, {"select 0 0 cursor 0", "cursor 0"}},
      {"paste through the interface",
       [&] { pane.Accessible()->editableTextInterface()->replaceText(0, 2, u"1\n2"_qs); },
       {R"(update 0 "ab" -> "1\n2" cursor 3)", "cursor 3"}},
      {"program's append", [&] { memo->AppendText(u"\nq"_qs); }, {R"(insert 6 "\nq" cursor 3)"}},
      {"new text", [&] { memo->SetText(u"new"_qs); }, {R"(update 0 "1\n2\nZd\nq" -> "new" cursor 0)"}},
  };
  for (const TStep& step : steps) {
    gEvents.clear();
    step.Do();
    QVERIFY2(gEvents == step.Events,
             qPrintable(u"%1: %2"_qs.arg(QLatin1StringView(step.Name), gEvents.join(u"; "))));
  }
  gWatched = nullptr;
}

void TestPaneAccessible::largeTextIsNotCopied() {
  // About 50 MB of lines, then a line longer than an answer may be, with a
  // surrogate pair where the first piece would end.
  const qsizetype max = platform::kAccessibleTextMax;
  QString big;
  const QString address = u"someone@example.com\r\n"_qs;
  big.reserve(25'000'000 + 3 * max);
  while (big.size() < 25'000'000) big += address;
  // The long line's offset: each line break before it counts one.
  const qsizetype longLine = big.size() - big.size() / address.size();
  big += QString(max - 1, u'x') + u"\U00020BB7"_qs + QString(max, u'y') + u"\r\nend"_qs;
  TPane pane(big, TMemo::NoWrap);
  big.clear();
  const QChar* data = pane.Memo->Model().Text().constData();
  QAccessibleTextInterface* text = pane.Text();
  const int count = text->characterCount();
  QCOMPARE(count, pane.Memo->Model().Size() - (pane.Memo->Model().LineCount() - 1));

  int from = 0;
  int to = 0;
  QCOMPARE(text->textAtOffset(count - 1, QAccessible::LineBoundary, &from, &to), u"end"_qs);
  QCOMPARE(text->textBeforeOffset(longLine, QAccessible::LineBoundary, &from, &to), address.chopped(2));
  QCOMPARE(to, longLine - 1);
  // The long line comes in pieces that follow one another, none cutting
  // the pair in two.
  const QString first = text->textAtOffset(longLine + 5, QAccessible::LineBoundary, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(int(longLine), int(longLine + max + 1)));
  QVERIFY(first.endsWith(u"\U00020BB7"_qs));
  QCOMPARE(text->textAfterOffset(longLine + 5, QAccessible::LineBoundary, &from, &to),
           QString(max - 1, u'y'));
  QCOMPARE(from, longLine + max + 1);
  QCOMPARE(text->textAfterOffset(from, QAccessible::LineBoundary, &from, &to), u"y"_qs);
  QCOMPARE(text->textAfterOffset(from, QAccessible::LineBoundary, &from, &to), u"end"_qs);
  // The whole text is handed out in bounded pieces too.
  const QString start = text->text(0, count);
  QVERIFY(start.size() <= max && start.size() > max - max / 10);
  QVERIFY(start.startsWith(u"someone@example.com\nsomeone@"_qs));
  const QString last = text->textAtOffset(count - 1, QAccessible::NoBoundary, &from, &to);
  QCOMPARE(last.size(), to - from);
  QVERIFY(to - from <= max);
  QCOMPARE(to, count);
  const QString word = text->textAtOffset(longLine + 2, QAccessible::WordBoundary, &from, &to);
  QCOMPARE(word.size(), to - from);
  QVERIFY(word.size() < max);
  QCOMPARE(pane.Memo->Model().Text().constData(), data);

  // An edit at the end and its undo send bounded events, the text unshared.
  gWatched = pane.Memo;
  gEvents.clear();
  pane.Memo->selectAll();
  QTest::keyClick(pane.Memo, Qt::Key_Delete);
  pane.Memo->undo();
  gWatched = nullptr;
  QCOMPARE(text->characterCount(), count);
  const QString end = QString::number(count);
  const QStringList starts = {"select 0 " + end, "cursor " + end, R"(remove 0 "someone@)",
                              "select 0 0",      "cursor 0",      R"(insert 0 "someone@)",
                              "cursor " + end};
  QCOMPARE(gEvents.size(), starts.size());
  for (qsizetype i = 0; i < starts.size(); ++i) {
    QVERIFY2(gEvents[i].startsWith(starts[i]), qPrintable(gEvents[i].left(80)));
    QVERIFY(gEvents[i].size() < 2 * platform::kAccessibleEventMax);
  }
}

QTEST_MAIN(TestPaneAccessible)
#include "tst_pane_accessible.moc"
