// The panes as assistive technology sees them: the accessible interface Qt
// hands out for a pane, its text and editable-text answers (offsets are the
// pane's positions, a CR LF counting 2), and the events a pane sends while
// it is typed in, edited, moved in and selected in.

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QtTest>
#include <functional>
#include <vector>

#include "Unit1.h"
#include "platform/Memo.h"
#include "platform/MemoAccessible.h"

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
// empty last line. Offsets: CR LF at 7, 17, 21; the surrogate pair at 19.
const QString kText = u"one two\r\nsix. Ten\r\n\U00020BB7\r\n"_qs;

}  // namespace

class TestPaneAccessible : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void interfaceAndNames();
  void windowNamesThePanes();
  void textAtBoundaries_data();
  void textAtBoundaries();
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
  QCOMPARE(accessible->textInterface()->characterCount(), kText.size());
  QCOMPARE(accessible->textInterface()->text(0, kText.size()), kText);
  QCOMPARE(accessible->textInterface()->text(4, 11), u"two\r\nsi"_qs);
}

void TestPaneAccessible::windowNamesThePanes() {
  TForm1 form;
  QCOMPARE(QAccessible::queryAccessibleInterface(form.Memo2)->text(QAccessible::Name), u"Result"_qs);
  QCOMPARE(QAccessible::queryAccessibleInterface(form.Memo1)->text(QAccessible::Name), u"Viewer"_qs);
}

void TestPaneAccessible::textAtBoundaries_data() {
  QTest::addColumn<QString>("ask");  // at, before or after
  QTest::addColumn<int>("boundary");
  QTest::addColumn<int>("offset");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("end");
  const int chr = QAccessible::CharBoundary;
  const int word = QAccessible::WordBoundary;
  const int sentence = QAccessible::SentenceBoundary;
  const int line = QAccessible::LineBoundary;
  const QString pair = u"\U00020BB7"_qs;
  QTest::newRow("char first") << "at" << chr << 0 << u"o"_qs << 0 << 1;
  QTest::newRow("char line break") << "at" << chr << 7 << u"\r\n"_qs << 7 << 9;
  QTest::newRow("char inside CR LF") << "at" << chr << 8 << u"\r\n"_qs << 7 << 9;
  QTest::newRow("char surrogate pair") << "at" << chr << 20 << pair << 19 << 21;
  QTest::newRow("char after break") << "after" << chr << 7 << u"s"_qs << 9 << 10;
  QTest::newRow("char before line start") << "before" << chr << 9 << u"\r\n"_qs << 7 << 9;
  QTest::newRow("char at end") << "at" << chr << 23 << QString() << 23 << 23;
  QTest::newRow("char before end") << "before" << chr << 23 << u"\r\n"_qs << 21 << 23;
  QTest::newRow("char before start") << "before" << chr << 0 << QString() << -1 << -1;
  QTest::newRow("char past end") << "at" << chr << 24 << QString() << -1 << -1;
  QTest::newRow("word first") << "at" << word << 1 << u"one"_qs << 0 << 3;
  QTest::newRow("word space") << "after" << word << 1 << u" "_qs << 3 << 4;
  QTest::newRow("word last of line") << "at" << word << 5 << u"two"_qs << 4 << 7;
  QTest::newRow("word line break") << "after" << word << 5 << u"\r\n"_qs << 7 << 9;
  QTest::newRow("word after break") << "after" << word << 8 << u"six"_qs << 9 << 12;
  QTest::newRow("word before line") << "before" << word << 10 << u"\r\n"_qs << 7 << 9;
  QTest::newRow("sentence") << "at" << sentence << 10 << u"six. "_qs << 9 << 14;
  QTest::newRow("sentence to line end") << "after" << sentence << 10 << u"Ten\r\n"_qs << 14 << 19;
  QTest::newRow("line first") << "at" << line << 3 << u"one two\r\n"_qs << 0 << 9;
  QTest::newRow("line at its break") << "at" << line << 8 << u"one two\r\n"_qs << 0 << 9;
  QTest::newRow("line next") << "after" << line << 0 << u"six. Ten\r\n"_qs << 9 << 19;
  QTest::newRow("line previous") << "before" << line << 9 << u"one two\r\n"_qs << 0 << 9;
  QTest::newRow("line empty last") << "at" << line << 23 << QString() << 23 << 23;
  QTest::newRow("line before last") << "before" << line << 23 << pair + u"\r\n"_qs << 19 << 23;
  QTest::newRow("line after last") << "after" << line << 20 << QString() << -1 << -1;
  QTest::newRow("line none before") << "before" << line << 2 << QString() << -1 << -1;
  QTest::newRow("paragraph") << "at" << int(QAccessible::ParagraphBoundary) << 12 << u"six. Ten\r\n"_qs << 9
                             << 19;
  QTest::newRow("whole text") << "at" << int(QAccessible::NoBoundary) << 5 << kText << 0 << 23;
  QTest::newRow("cursor offset") << "at" << word << -2 << u"six"_qs << 9 << 12;
}

void TestPaneAccessible::textAtBoundaries() {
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
  QCOMPARE(pane.Memo->CursorPosition(), 12);
  QCOMPARE(text->cursorPosition(), 12);
  QCOMPARE(text->selectionCount(), 0);

  // A selection set backwards keeps its cursor at the start; one that ends
  // inside a CR LF is kept outside it.
  text->setSelection(0, 14, 4);
  QCOMPARE(text->selectionCount(), 1);
  int from = -1;
  int to = -1;
  text->selection(0, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(4, 14));
  QCOMPARE(text->cursorPosition(), 4);
  QCOMPARE(pane.Memo->SelectedText(), u"two\r\nsix. "_qs);
  text->addSelection(2, 8);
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
  for (int offset : {0, 1, 4, 6, 9, 12, 19}) {
    const QRect rect = text->characterRect(offset);
    QVERIFY2(rect.isValid(), qPrintable(QString::number(offset)));
    QCOMPARE(text->offsetAtPoint(rect.center()), offset);
    // In screen coordinates, inside the pane's view.
    QVERIFY(pane.Memo->viewport()->rect().contains(pane.Memo->viewport()->mapFromGlobal(rect.center())));
  }
  // Characters of a row side by side, the next line below.
  QCOMPARE(text->characterRect(1).left(), text->characterRect(0).right() + 1);
  QVERIFY(text->characterRect(9).top() > text->characterRect(0).bottom());
  QCOMPARE(text->characterRect(23), QRect());
  QCOMPARE(text->offsetAtPoint(pane.Memo->viewport()->mapToGlobal(QPoint(-5, -5))), -1);
}

void TestPaneAccessible::editsAreUndoable() {
  TPane pane(kText);
  QAccessibleEditableTextInterface* edit = pane.Accessible()->editableTextInterface();
  edit->insertText(3, u"!\nx"_qs);
  QCOMPARE(pane.Memo->Text(), u"one!\r\nx two\r\nsix. Ten\r\n\U00020BB7\r\n"_qs);
  QCOMPARE(pane.Memo->CursorPosition(), 7);
  edit->replaceText(3, 7, u"-"_qs);
  QCOMPARE(pane.Memo->Text(), kText.left(3) + u"- two"_qs + kText.mid(7));
  // A range ending inside a CR LF takes the whole break.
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
      {"delete a break", [&] { QTest::keyClick(memo, Qt::Key_Delete); }, {R"(remove 2 "\r\n" cursor 2)"}},
      {"undo", [&] { memo->undo(); }, {R"(insert 2 "\r\n" cursor 4)", "cursor 4"}},
      {"select",
       [&] { QTest::keyClick(memo, Qt::Key_Right, Qt::ShiftModifier); },
       {"select 4 5 cursor 5", "cursor 5"}},
      {"type over",
       [&] { QTest::keyClicks(memo, "Z"); },
       {R"(update 4 "c" -> "Z" cursor 5)", "select 5 5 cursor 5"}},
      {"select all", [&] { memo->selectAll(); }, {"select 0 6 cursor 6", "cursor 6"}},
      {"deselect", [&] { QTest::keyClick(memo, Qt::Key_Left); }, {"select 0 0 cursor 0", "cursor 0"}},
      {"paste through the interface",
       [&] { pane.Accessible()->editableTextInterface()->replaceText(0, 2, u"1\n2"_qs); },
       {R"(update 0 "ab" -> "1\r\n2" cursor 4)", "cursor 4"}},
      {"program's append", [&] { memo->AppendText(u"\nq"_qs); }, {R"(insert 8 "\r\nq" cursor 4)"}},
      {"new text", [&] { memo->SetText(u"new"_qs); }, {R"(update 0 "1\r\n2\r\nZd\r\nq" -> "new" cursor 0)"}},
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
  const qsizetype longLine = big.size();
  big += QString(max - 1, u'x') + u"\U00020BB7"_qs + QString(max, u'y') + u"\r\nend"_qs;
  TPane pane(big, TMemo::NoWrap);
  big.clear();
  const QChar* data = pane.Memo->Model().Text().constData();
  QAccessibleTextInterface* text = pane.Text();
  const int count = text->characterCount();
  QCOMPARE(count, pane.Memo->Model().Size());

  int from = 0;
  int to = 0;
  QCOMPARE(text->textAtOffset(count - 1, QAccessible::LineBoundary, &from, &to), u"end"_qs);
  QCOMPARE(text->textBeforeOffset(longLine, QAccessible::LineBoundary, &from, &to), address);
  QCOMPARE(to, longLine);
  // The long line comes in pieces that follow one another, none cutting
  // the pair in two.
  const QString first = text->textAtOffset(longLine + 5, QAccessible::LineBoundary, &from, &to);
  QCOMPARE(std::pair(from, to), std::pair(int(longLine), int(longLine + max + 1)));
  QVERIFY(first.endsWith(u"\U00020BB7"_qs));
  QCOMPARE(text->textAfterOffset(longLine + 5, QAccessible::LineBoundary, &from, &to),
           QString(max - 1, u'y'));
  QCOMPARE(from, longLine + max + 1);
  QCOMPARE(text->textAfterOffset(from, QAccessible::LineBoundary, &from, &to), u"y\r\n"_qs);
  QCOMPARE(text->textAfterOffset(from, QAccessible::LineBoundary, &from, &to), u"end"_qs);
  // The whole text is handed out in bounded pieces too.
  QCOMPARE(text->text(0, count).size(), max);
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
  QCOMPARE(pane.Memo->Model().Size(), count);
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
