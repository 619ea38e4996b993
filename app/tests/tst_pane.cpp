// The pane's own behaviour beyond what a stock text box is compared on:
// undo that keeps large texts shared, the program's appends as undo steps,
// the cursor kept in view while typing into a wrapped line, drops from
// other programs, scrolling while a drag selects past an edge, and how a
// selection is drawn.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

#include "pane/Memo.h"

using platform::TMemo;

namespace {

QString Lines(int ACount, const QString& AStem) {
  QString text;
  for (int i = 0; i < ACount; ++i) text += AStem.arg(i) + u"\r\n"_qs;
  return text;
}

// A pane shown in a focused window of its own.
std::unique_ptr<TMemo> ShownPane(TMemo::LineWrapMode AWrap = TMemo::WidgetWidth) {
  auto pane = std::make_unique<TMemo>();
  QFont font(u"Tahoma"_qs);
  font.setPixelSize(11);
  pane->setFont(font);
  pane->setLineWrapMode(AWrap);
  pane->resize(220, 130);
  pane->show();
  pane->activateWindow();
  pane->setFocus();
  if (!QTest::qWaitForWindowActive(pane.get())) qWarning("pane window not active");
  return pane;
}

}  // namespace

class TestPane : public QObject {
  Q_OBJECT

 private slots:
  void undoKeepsLargeTextsShared();
  void appendsAreUndoSteps();
  void typingIntoWrappedLineKeepsCursorInView();
  void dropsFromOtherPrograms();
  void dragPastEdgeKeepsScrolling();
  void selectedLineEndsAreDrawn();
  void editsKeepLineSummaries();
  void lineBreaksJoined_data();
  void lineBreaksJoined();
  void largeCopyAndPaste();
  void dropsLeaveNothingSelected();
  void longLineEndsFlush();
};

void TestPane::undoKeepsLargeTextsShared() {
  // Emptying a large pane and typing over it keep the old text itself for
  // undo; undo gives back the very same storage, not a copy. (As wide as
  // the result pane, where such lines are known to take one row each.)
  auto pane = ShownPane();
  pane->resize(448, 181);
  pane->SetText(Lines(200000, u"user%1@example.org"_qs));
  const QString before = pane->Text();
  const QChar* storage = before.constData();
  QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(pane.get(), Qt::Key_Delete);
  QCOMPARE(pane->Text(), QString());
  QTest::keyClicks(pane.get(), u"xy"_qs);
  QCOMPARE(pane->Text(), u"xy"_qs);
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane->Text(), QString());
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane->Text().constData(), storage);
  QCOMPARE(pane->Model().LineCount(), 200001);
  // Redo and undo again, and an edit after it: the line index follows.
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(pane->Text(), QString());
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane->Text(), before);
  pane->SetCursorPosition(0);
  QTest::keyClicks(pane.get(), u"A"_qs);
  QCOMPARE(pane->Model().Line(0), u"Auser0@example.org"_qs);
  QCOMPARE(pane->Model().Line(199999), u"user199999@example.org"_qs);
}

void TestPane::appendsAreUndoSteps() {
  // Each append by the program is one step; typing after it is another.
  // Setting a text forgets the steps, as setting a text box's text does.
  auto pane = ShownPane();
  pane->AppendText(u"a@b.org\r\n"_qs);
  pane->AppendText(u"c@d.org\r\ne@f.org\r\n"_qs);
  pane->SetCursorPosition(pane->Text().size());
  QTest::keyClicks(pane.get(), u"typed"_qs);
  QVERIFY(pane->isUndoAvailable());
  pane->undo();
  QCOMPARE(pane->Text(), u"a@b.org\r\nc@d.org\r\ne@f.org\r\n"_qs);
  pane->undo();
  QCOMPARE(pane->Text(), u"a@b.org\r\n"_qs);
  pane->redo();
  QCOMPARE(pane->Text(), u"a@b.org\r\nc@d.org\r\ne@f.org\r\n"_qs);
  // The user's cursor stays where it was while the program appends.
  pane->SetCursorPosition(3);
  pane->AppendText(u"g@h.org\r\n"_qs);
  QCOMPARE(pane->CursorPosition(), 3);
  pane->SetText(u"new"_qs);
  QVERIFY(!pane->isUndoAvailable());
  QVERIFY(!pane->isRedoAvailable());
}

void TestPane::typingIntoWrappedLineKeepsCursorInView() {
  // A line that wraps over many rows grows at the bottom of the view: the
  // row the cursor is on stays visible, not just the line's first row.
  auto pane = ShownPane();
  pane->SetText(Lines(30, u"line %1"_qs));
  pane->SetCursorPosition(pane->Text().size());
  for (int i = 0; i < 60; ++i) {
    QTest::keyClicks(pane.get(), u"word "_qs);
    QVERIFY2(pane->viewport()->rect().contains(pane->CursorRectAt(pane->CursorPosition())),
             qPrintable(u"after %1 words"_qs.arg(i + 1)));
  }
  // Down from a middle row of the wrapped line goes to the next row of the
  // same line.
  QTest::keyClick(pane.get(), Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(pane.get(), Qt::Key_End, Qt::ControlModifier);
  const QRect last = pane->CursorRectAt(pane->CursorPosition());
  QTest::keyClick(pane.get(), Qt::Key_Up);
  QCOMPARE(pane->CursorRectAt(pane->CursorPosition()).top(), last.top() - pane->fontMetrics().lineSpacing());
}

void TestPane::dropsFromOtherPrograms() {
  // Text dropped from elsewhere goes where it is dropped, with its line
  // breaks made CR LF, and is one undo step; other data is refused.
  auto pane = ShownPane();
  pane->SetText(u"first\r\nsecond"_qs);
  QWidget* view = pane->viewport();
  const QPoint at = pane->CursorRectAt(7).center();  // the start of "second"
  QMimeData text;
  text.setText(u"dropped\n"_qs);
  QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  QVERIFY(drop.isAccepted());
  QCOMPARE(pane->Text(), u"first\r\ndropped\r\nsecond"_qs);
  pane->undo();
  QCOMPARE(pane->Text(), u"first\r\nsecond"_qs);

  QMimeData image;
  image.setData(u"image/png"_qs, QByteArray("\x89PNG", 4));
  QDragEnterEvent refused(at, Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &refused);
  QVERIFY(!refused.isAccepted());
}

void TestPane::dragPastEdgeKeepsScrolling() {
  // Held past the bottom edge, the mouse keeps the view scrolling and the
  // selection growing without moving; past the top edge it scrolls back.
  auto pane = ShownPane();
  pane->SetText(Lines(500, u"row %1"_qs));
  QWidget* view = pane->viewport();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
  const qsizetype pressed = pane->CursorPosition();
  QMouseEvent below(QEvent::MouseMove, QPointF(10, view->height() + 30),
                    view->mapToGlobal(QPointF(10, view->height() + 30)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &below);
  const int first = pane->verticalScrollBar()->value();
  QTRY_VERIFY(pane->verticalScrollBar()->value() > first + 5);
  QCOMPARE(pane->AnchorPosition(), pressed);
  QVERIFY(pane->CursorPosition() > pressed + 5 * 7);
  QMouseEvent above(QEvent::MouseMove, QPointF(10, -30), view->mapToGlobal(QPointF(10, -30)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &above);
  QTRY_COMPARE(pane->verticalScrollBar()->value(), 0);
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(10, -30));
  const int settled = pane->verticalScrollBar()->value();
  QTest::qWait(150);
  QCOMPARE(pane->verticalScrollBar()->value(), settled);
}

void TestPane::selectedLineEndsAreDrawn() {
  // A selection over an empty line and past a line's end is drawn there,
  // as a text box draws the selected line break.
  auto pane = ShownPane();
  pane->SetText(u"ab\r\n\r\ncd"_qs);
  pane->SetSelection(0, 8);
  const QImage image = pane->viewport()->grab().toImage();
  const QColor highlight = pane->palette().color(QPalette::Active, QPalette::Highlight);
  auto highlighted = [&](int AY, int AFromX, int AToX) {
    for (int x = AFromX; x < AToX; ++x)
      if (image.pixelColor(x, AY) == highlight) return true;
    return false;
  };
  const QRect empty = pane->CursorRectAt(4);  // the empty second line
  QVERIFY(highlighted(empty.center().y(), empty.left(), empty.left() + 4));
  const QRect end = pane->CursorRectAt(2);  // just after "ab"
  QVERIFY(highlighted(end.center().y(), end.left() + 1, end.left() + 4));
}

void TestPane::editsKeepLineSummaries() {
  // Edits that keep the lines (typing, deleting within a line) sum up only
  // their own block again: what each block reports must still equal a
  // summary made from scratch, and so must the pane's row count.
  using platform::TPaneText;
  auto pane = ShownPane();
  pane->SetText(Lines(5000, u"line %1"_qs));
  const qsizetype rowsBefore = pane->DisplayLineCount();
  auto check = [&](const char* AWhen) {
    const TPaneText fresh(pane->Text());
    const TPaneText& kept = pane->Model();
    QCOMPARE(kept.LongestLine(), fresh.LongestLine());
    for (qsizetype block = 0; block < fresh.BlockCount(); ++block) {
      QVERIFY2(kept.Block(block).LongestLine == fresh.Block(block).LongestLine, AWhen);
      QVERIFY2(kept.Block(block).PrintableAscii == fresh.Block(block).PrintableAscii, AWhen);
    }
    auto other = ShownPane();
    other->SetText(pane->Text());
    QVERIFY2(pane->DisplayLineCount() == other->DisplayLineCount(), AWhen);
  };
  check("at first");
  // A line in the third block becomes the longest, wraps and holds CJK text.
  pane->SetCursorPosition(pane->Model().LineStart(2100));
  QTest::keyClicks(pane.get(), QString(120, u'x'));
  QKeyEvent cjk(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"你好"_qs);
  QApplication::sendEvent(pane.get(), &cjk);
  check("after typing");
  QVERIFY(pane->DisplayLineCount() > rowsBefore);
  // Shortened again: the longest line is another one.
  for (int i = 0; i < 122; ++i) QTest::keyClick(pane.get(), Qt::Key_Backspace);
  check("after deleting");
  QCOMPARE(pane->DisplayLineCount(), rowsBefore);
  pane->undo();
  check("after undo");
}

void TestPane::lineBreaksJoined_data() {
  QTest::addColumn<QString>("text");  // in the pane's form
  QTest::newRow("empty") << QString();
  QTest::newRow("no break") << u"abc"_qs;
  QTest::newRow("breaks only") << u"\r\n\r\n"_qs;
  QTest::newRow("lines") << u"a@b.org\r\n\r\nc\td\r\n你好\U00020BB7\r\nend"_qs;
  QTest::newRow("many lines") << Lines(70000, u"user%1@example.org"_qs);
  QTest::newRow("a long line") << QString(100000, u'x') + u"\r\n"_qs + QString(5, u'y');
}

void TestPane::lineBreaksJoined() {
  // One pass over the text; the result is what replacing every CR LF gives.
  QFETCH(QString, text);
  QString lf = text;
  lf.replace(u"\r\n"_qs, u"\n"_qs);
  QString separators = text;
  separators.replace(u"\r\n"_qs, u"\u2029"_qs);
  QCOMPARE(platform::JoinLineBreaks(text), lf);
  QCOMPARE(platform::JoinLineBreaks(text, u'\u2029'), separators);
}

void TestPane::largeCopyAndPaste() {
  // Select all and copy of a large pane copy nothing until asked; each form
  // of the text is made once for all requests; a paste of all of it at the
  // end is one undo step whose line index is the one a fresh text has.
  auto pane = ShownPane();
  pane->resize(448, 181);
  const qsizetype count = 200000;
  pane->SetText(Lines(count, u"user%1@example.org"_qs));
  const QString before = pane->Text();
  QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(pane->Text().constData(), before.constData());
  const QMimeData* data = QApplication::clipboard()->mimeData();
  QVERIFY(data && data->hasText());
  const QString copied = data->text();
  QCOMPARE(copied, platform::JoinLineBreaks(before));
  QCOMPARE(data->text().constData(), copied.constData());
  const QByteArray bytes = data->data(u"text/plain"_qs);
  QCOMPARE(bytes, copied.toUtf8());
  QCOMPARE(data->data(u"text/plain"_qs).constData(), bytes.constData());

  QTest::keyClick(pane.get(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(pane.get(), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(pane->Text(), before + before);
  QCOMPARE(pane->CursorPosition(), pane->Text().size());
  QVERIFY(!pane->HasSelection());
  const platform::TPaneText fresh(pane->Text());
  const platform::TPaneText& model = pane->Model();
  QCOMPARE(model.LineCount(), 2 * count + 1);
  for (qsizetype line = 0; line < fresh.LineCount(); ++line)
    if (model.LineStart(line) != fresh.LineStart(line) || model.IsPlain(line) != fresh.IsPlain(line))
      QFAIL(qPrintable(u"line %1"_qs.arg(line)));
  QCOMPARE(pane->DisplayLineCount(), 2 * count);
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(pane->Text(), before);
  QCOMPARE(pane->Model().LineCount(), count + 1);
  QTest::keyClick(pane.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(pane->Model().LineCount(), 2 * count + 1);
  QCOMPARE(pane->DisplayLineCount(), 2 * count);
}

void TestPane::dropsLeaveNothingSelected() {
  // Dropped text, copied in or moved within the pane, leaves the cursor
  // after it and nothing selected, as a text box leaves it.
  auto pane = ShownPane();
  pane->SetText(u"one two\r\nthree"_qs);
  QWidget* view = pane->viewport();
  QMimeData text;
  text.setText(u"new "_qs);
  const QPoint at = pane->CursorRectAt(9).center();  // the start of "three"
  QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &drop);
  QCOMPARE(pane->Text(), u"one two\r\nnew three"_qs);
  QVERIFY(!pane->HasSelection());
  QCOMPARE(pane->CursorPosition(), 13);
}

void TestPane::longLineEndsFlush() {
  // A line far longer than the view, of characters wider and narrower than
  // the average: with the scroll bar at its end, and after Ctrl+End, the
  // line's end is at the view's right edge, not past it or short of it.
  auto pane = ShownPane(TMemo::NoWrap);
  QString line;
  while (line.size() < 300000) line += u"WWW iii mail@example.org "_qs;
  pane->SetText(u"short\r\n"_qs + line + u"\r\nlast"_qs);
  QApplication::processEvents();
  const qsizetype end = 7 + line.size();
  const int right = pane->viewport()->width() - 4;  // the margin a text leaves
  const int average = pane->fontMetrics().averageCharWidth();
  auto endShownAtRight = [&] {
    const QRect at = pane->CursorRectAt(end);
    return at.left() <= right && at.left() > right - 2 * pane->fontMetrics().maxWidth();
  };
  QScrollBar* bar = pane->horizontalScrollBar();
  QTRY_VERIFY(bar->maximum() > 0);  // once the pane has drawn its new text
  bar->setValue(bar->maximum());
  QVERIFY2(endShownAtRight(),
           qPrintable(u"x %1, right %2"_qs.arg(pane->CursorRectAt(end).left()).arg(right)));
  bar->setValue(0);
  pane->SetCursorPosition(7);
  QTest::keyClick(pane.get(), Qt::Key_End);
  QCOMPARE(pane->CursorPosition(), end);
  QVERIFY(endShownAtRight());
  QVERIFY(bar->maximum() - bar->value() <= average);
}

QTEST_MAIN(TestPane)
#include "tst_pane.moc"
