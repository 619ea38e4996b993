// The main window: layout, file controls, count label, "Save", the error box
// and the real dialogs.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "FormSupport.h"
#include "NameSupport.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "pane/Memo.h"
#include "platform/SaveFileDialog.h"
#include "platform/TextFile.h"

using platform::TMessageIcon;
using testsupport::MakeForm;
using testsupport::ReadBytes;
using testsupport::TPresenterScope;
using testsupport::WriteBytes;

// Slots that press Save or expect an error box declare a TPresenterScope before the form. It
// records the boxes and save requests and answers them from a queue, so no modal window blocks the
// run. The two slots on real dialogs leave it out and drive the live windows from a timer instead.
// A new slot that can raise a box needs one of these two ways.
class TestWindow : public testsupport::TFormTestCase {
  Q_OBJECT

 private slots:
  // Qt Test pairs a slot with its table by name: `X_data` fills the rows and `X` runs once per
  // row. Rename both together, or QFETCH finds no data.
  void layoutMatchesTheTable_data();
  void layoutMatchesTheTable();
  void windowAndCaptions();
  void tabOrder();
  void startsInCurrentDirectory();
  void fileTypeSelectorSetsMask();
  void folderListOpensFolder();
  void driveThatCannotBeEntered();
  void driveRemembersItsFolder();
  void countLabelCountsDisplayRows();
  void countLabelTicks();
  void rowCountAgreesWithLayout();
  void appendKeepsCursorAndScroll();
  void paneTextIsWhatTheDocumentHolds_data();
  void paneTextIsWhatTheDocumentHolds();
  void paneTextOfEveryCodeUnit();
  void paneEditing();
  void longLinesShowOnlyTheirPartInView();
  void saveWritesResultPane();
  void saveWithUnencodableCharacter();
  void saveErrorsGoToErrorBox();
  void threadCreationError();
  void realMessageBoxes();
  void realSaveDialog();
  void saveDialogShowsNamesInAnyBytes();
};

// Each rectangle is x, y, width, height inside the control's own parent. Memo2 sits in GroupBox1,
// so its 8, 15 is 8 + 8 = 16 across and 249 + 15 = 264 down in the window.
void TestWindow::layoutMatchesTheTable_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("Label1") << "Label1" << QRect(335, 8, 51, 13);
  QTest::newRow("Label2") << "Label2" << QRect(382, 8, 54, 13);
  QTest::newRow("DriveComboBox1") << "DriveComboBox1" << QRect(8, 8, 145, 19);
  QTest::newRow("DirectoryListBox1") << "DirectoryListBox1" << QRect(8, 33, 145, 97);
  QTest::newRow("FileListBox1") << "FileListBox1" << QRect(8, 136, 145, 110);
  QTest::newRow("Memo1") << "Memo1" << QRect(159, 33, 313, 213);
  QTest::newRow("GroupBox1") << "GroupBox1" << QRect(8, 249, 464, 207);
  QTest::newRow("Memo2") << "Memo2" << QRect(8, 15, 448, 181);
  QTest::newRow("Button1") << "Button1" << QRect(8, 470, 75, 25);
  QTest::newRow("FilterComboBox1") << "FilterComboBox1" << QRect(159, 8, 145, 21);
  QTest::newRow("Button2") << "Button2" << QRect(159, 470, 75, 25);
  QTest::newRow("Button3") << "Button3" << QRect(311, 470, 75, 25);
}

void TestWindow::layoutMatchesTheTable() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  const std::map<QString, QWidget*> controls{{"Label1", form->Label1},
                                             {"Label2", form->Label2},
                                             {"DriveComboBox1", form->DriveComboBox1},
                                             {"DirectoryListBox1", form->DirectoryListBox1},
                                             {"FileListBox1", form->FileListBox1},
                                             {"Memo1", form->Memo1},
                                             {"GroupBox1", form->GroupBox1},
                                             {"Memo2", form->Memo2},
                                             {"Button1", form->Button1},
                                             {"FilterComboBox1", form->FilterComboBox1},
                                             {"Button2", form->Button2},
                                             {"Button3", form->Button3}};
  // `at` throws for a name that is not in the map, so a row added to the table needs an entry here
  // too.
  QWidget* control = controls.at(name);
  QCOMPARE(control->geometry(), geometry);
  // Geometry means nothing without the parent it is measured from, so the parent is checked as
  // well. The cast gives both branches of the conditional one pointer type.
  QCOMPARE(control->parentWidget(), name == "Memo2" ? static_cast<QWidget*>(form->GroupBox1) : form.get());
  // The positions stay when the window is resized.
  form->resize(700, 650);
  QCOMPARE(control->geometry(), geometry);
}

// Looks at the form before any input. An empty Label2 tells "not counted yet" from "counted,
// nothing there", since a tick on an empty pane writes 0, as countLabelCountsDisplayRows shows.
void TestWindow::windowAndCaptions() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->size(), QSize(482, 503));
  QCOMPARE(form->pos(), QPoint(514, 169));
  QCOMPARE(form->windowTitle(), QStringLiteral(u"Email抽取工具"));
  QCOMPARE(form->font().pixelSize(), 11);
  QCOMPARE(form->Memo2->font().pixelSize(), 11);
  QCOMPARE(form->Label1->text(), QStringLiteral(u"Email数："));
  QCOMPARE(form->Label2->text(), QString());  // empty until the first tick
  QCOMPARE(form->GroupBox1->title(), QStringLiteral("Result"));
  QCOMPARE(form->Button1->text(), QStringLiteral("Run"));
  QCOMPARE(form->Button2->text(), QStringLiteral("Save"));
  QCOMPARE(form->Button3->text(), QStringLiteral("Exit"));
  QCOMPARE(form->Timer1->interval(), 2500);
  QVERIFY(form->Timer1->isActive());
  QCOMPARE(form->FilterComboBox1->count(), 3);
  QCOMPARE(form->FilterComboBox1->itemText(0), QStringLiteral(u"文本文件(*.TXT)"));
  QCOMPARE(form->FilterComboBox1->itemText(1), QStringLiteral(u"HTML文件(*.html)"));
  QCOMPARE(form->FilterComboBox1->itemText(2), QStringLiteral(u"HTM文件(*.htm)"));
  QCOMPARE(form->FilterComboBox1->currentIndex(), 0);
  QVERIFY(!form->FilterComboBox1->isEditable());
  QCOMPARE(form->FileListBox1->Mask(), QStringLiteral("*.TXT"));
  QCOMPARE(form->FileListBox1->selectionMode(), QAbstractItemView::SingleSelection);
  QCOMPARE(form->SaveDialog1->Filter, QStringLiteral(u"文本文件(*.TXT)|*.TXT"));
  // Other tests build on these two modes: longLinesShowOnlyTheirPartInView needs Memo1 to keep a
  // line on one row and scroll sideways, and the row counts need Memo2 to wrap at its width.
  QCOMPARE(form->Memo1->lineWrapMode(), platform::TMemo::NoWrap);
  QCOMPARE(form->Memo2->lineWrapMode(), platform::TMemo::WidgetWidth);
  QVERIFY(!form->Memo1->isReadOnly());
  QVERIFY(!form->Memo2->isReadOnly());
  QVERIFY(presenter->Boxes.empty());
}

void TestWindow::tabOrder() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  const QList<QWidget*> expected{
      form->DriveComboBox1, form->DirectoryListBox1, form->FileListBox1, form->Memo1,  form->Memo2,
      form->Button1,        form->FilterComboBox1,   form->Button2,      form->Button3};
  QList<QWidget*> chain;
  QWidget* w = form->DriveComboBox1;
  // The focus chain is a ring that also runs through the form and the inner parts of controls, so
  // the walk filters it down to where Tab would stop. It ends on meeting DriveComboBox1 again, and
  // the bound of 40 collected widgets ends it if that never happens.
  do {
    // isVisibleTo asks whether the widget would show if the form did, so the result does not
    // depend on the form being on screen. A widget with a focus proxy hands its focus on and is no
    // stop of its own.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(form.get()) && w->isEnabled() &&
        w->focusProxy() == nullptr) {
      chain << w;
    }
    w = w->nextInFocusChain();
  } while (w != form->DriveComboBox1 && chain.size() < 40);
  QCOMPARE(chain, expected);
  // Tab in a pane moves on instead of typing a tab character.
  QVERIFY(form->Memo1->tabChangesFocus());
  QVERIFY(form->Memo2->tabChangesFocus());
}

void TestWindow::startsInCurrentDirectory() {
  TPresenterScope presenter;
  // Three of the five names fit *.TXT, as letter case does not count; the hidden file and the page
  // are left out. The order a, b, C checked below also ignores case: sorted by character code,
  // "C.Txt" would come first.
  for (const char* name : {"b.TXT", "a.txt", "C.Txt", ".hidden.txt", "page.html"}) {
    WriteBytes(fDir->filePath(name), "x");
  }
  QDir(fDir->path()).mkdir("Zeta");
  QDir(fDir->path()).mkdir("alpha");
  auto form = MakeForm(fDir->path());
  // Read back from the process instead of taken from fDir, because the current directory comes
  // with symbolic links resolved and may be spelled differently from the temporary path.
  const QString folder = QDir::currentPath();
  QCOMPARE(form->FileListBox1->Directory(), folder);
  QCOMPARE(form->DirectoryListBox1->Directory(), folder);
  QCOMPARE(form->FileListBox1->Count(), 3);
  QCOMPARE(form->FileListBox1->Item(0), QStringLiteral("a.txt"));
  QCOMPARE(form->FileListBox1->Item(1), QStringLiteral("b.TXT"));
  QCOMPARE(form->FileListBox1->Item(2), QStringLiteral("C.Txt"));
  QVERIFY_THROWS_EXCEPTION(platform::EListError, form->FileListBox1->Item(3));
  // Folder list: the levels down to this folder, the current one selected,
  // then the subfolders.
  QListWidget* dirs = form->DirectoryListBox1;
  // Rows are counted from the end because the number of levels above depends on where the
  // temporary folder lies. With two subfolders, Zeta is at count - 1, alpha at count - 2 and the
  // current folder at count - 3.
  QCOMPARE(dirs->item(dirs->count() - 1)->text(), QStringLiteral("Zeta"));
  QCOMPARE(dirs->item(dirs->count() - 2)->text(), QStringLiteral("alpha"));
  QCOMPARE(dirs->currentRow(), dirs->count() - 3);
  QCOMPARE(dirs->currentItem()->text(), QFileInfo(folder).fileName());
  // The drive selector shows the drive holding the folder.
  const int drive = platform::DriveIndexOf(form->DriveComboBox1->Drives(), folder);
  // A negative index means that no listed drive holds the folder, and it must be ruled out first:
  // a combo box with no selection also reports -1, and the next comparison would then pass for
  // nothing.
  QVERIFY(drive >= 0);
  QCOMPARE(form->DriveComboBox1->currentIndex(), drive);
  // Row 0 of the folder list is the root of the drive, so this ties the two controls together:
  // both must have picked the same drive for the folder.
  QCOMPARE(dirs->item(0)->text(), form->DriveComboBox1->Drive());
  QVERIFY(presenter->Boxes.empty());
}

void TestWindow::fileTypeSelectorSetsMask() {
  TPresenterScope presenter;
  for (const char* name : {"a.txt", "b.html", "C.HTML", "d.htm"}) WriteBytes(fDir->filePath(name), "x");
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), 1);

  form->FilterComboBox1->setFocus();
  // A key press makes QComboBox emit `activated`. Calling setCurrentIndex would not, and so could
  // not stand for a choice made by the user.
  QTest::keyClick(form->FilterComboBox1, Qt::Key_Down);  // a user's choice of entry 1
  QCOMPARE(form->FilterComboBox1->currentIndex(), 1);
  // The mask is upper case while the entry's caption, checked in windowAndCaptions, says *.html.
  // The two texts are separate, so a change to one does not carry over to the other.
  QCOMPARE(form->FileListBox1->Mask(), QStringLiteral("*.HTML"));
  QCOMPARE(form->FileListBox1->Count(), 2);
  QCOMPARE(form->FileListBox1->Item(0), QStringLiteral("b.html"));
  QCOMPARE(form->FileListBox1->Item(1), QStringLiteral("C.HTML"));
  QTest::keyClick(form->FilterComboBox1, Qt::Key_Down);
  QCOMPARE(form->FileListBox1->Mask(), QStringLiteral("*.htm"));
  QCOMPARE(form->FileListBox1->Count(), 1);
  // Two steps up, from entry 2 through entry 1 back to entry 0.
  QTest::keyClick(form->FilterComboBox1, Qt::Key_Up);
  QTest::keyClick(form->FilterComboBox1, Qt::Key_Up);
  QCOMPARE(form->FileListBox1->Mask(), QStringLiteral("*.TXT"));
  QCOMPARE(form->FileListBox1->Count(), 1);

  // Choosing the entry whose mask is already set does not re-read.
  WriteBytes(fDir->filePath("new.txt"), "x");
  emit form->FilterComboBox1->activated(0);
  // The new file is on disk but the list still shows one name. The list does not follow the folder
  // by itself, and the explicit ReadFileNames below brings the count to 2.
  QCOMPARE(form->FileListBox1->Count(), 1);
  form->FileListBox1->ReadFileNames();
  QCOMPARE(form->FileListBox1->Count(), 2);
  QVERIFY(presenter->Boxes.empty());
}

void TestWindow::folderListOpensFolder() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("top.txt"), "x");
  WriteBytes(fDir->filePath("Sub/inner.TXT"), "x");
  WriteBytes(fDir->filePath("Sub/deeper/x.txt"), "x");
  auto form = MakeForm(fDir->path());
  const QString top = QDir::currentPath();
  QListWidget* dirs = form->DirectoryListBox1;

  // A single click or an arrow key only moves the selection.
  dirs->setFocus();
  // Sub is the only subfolder and subfolders come after the levels, so it has to be the last row.
  const int subRow = dirs->count() - 1;
  QCOMPARE(dirs->item(subRow)->text(), QStringLiteral("Sub"));
  dirs->setCurrentRow(subRow);
  QCOMPARE(QDir::currentPath(), top);
  QTest::keyClick(dirs, Qt::Key_Return);  // Enter opens it
  // Opening a folder moves the current directory of the whole process, not just the control's own
  // idea of it. The checks therefore compare both, here and after each later step.
  QCOMPARE(QDir::currentPath(), top + "/Sub");
  QCOMPARE(form->FileListBox1->Directory(), top + "/Sub");
  QCOMPARE(form->FileListBox1->Count(), 1);
  QCOMPARE(form->FileListBox1->Item(0), QStringLiteral("inner.TXT"));
  // The list now holds other lines: Sub has become the current level and its subfolder follows it.
  // Rows and items found before a move must be looked up again after it.
  QCOMPARE(dirs->currentItem()->text(), QStringLiteral("Sub"));
  QCOMPARE(dirs->item(dirs->count() - 1)->text(), QStringLiteral("deeper"));

  // A double click on the parent's line goes back up.
  QListWidgetItem* parent = dirs->item(dirs->currentRow() - 1);
  // Levels are listed from the root down, one line each, so the line just above the current one is
  // its parent.
  const QRect rect = dirs->visualItemRect(parent);
  // A double click as the window system delivers it: press, release, then
  // the double-click event and its release.
  QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, rect.center());
  QMouseEvent doubleClick(QEvent::MouseButtonDblClick, rect.center(),
                          dirs->viewport()->mapToGlobal(rect.center()), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
  // The event goes to the viewport because an item view takes its mouse input there. sendEvent
  // returns after the event has been handled, so the folder can be checked without waiting.
  QApplication::sendEvent(dirs->viewport(), &doubleClick);
  QTest::mouseRelease(dirs->viewport(), Qt::LeftButton, {}, rect.center());
  QCOMPARE(QDir::currentPath(), top);
  QCOMPARE(form->FileListBox1->Item(0), QStringLiteral("top.txt"));

  // A folder that cannot be entered: the error box, and nothing moves.
  dirs->setCurrentRow(dirs->count() - 1);
  QCOMPARE(dirs->currentItem()->text(), QStringLiteral("Sub"));
  // The folder vanishes behind the control's back, so its line can still be chosen. The current
  // directory is already `top` again at this point, so the removal does not take it away from
  // under the process.
  QVERIFY(QDir(top + "/Sub").removeRecursively());
  QTest::keyClick(dirs, Qt::Key_Return);
  QCOMPARE(QDir::currentPath(), top);
  QCOMPARE(form->FileListBox1->Directory(), top);
  QCOMPARE(presenter->Boxes.size(), size_t(1));
  // The number is the system's error code: entering a folder that does not exist fails with
  // ENOENT, which is 2.
  QCOMPARE(presenter->Boxes[0].Text, QStringLiteral("I/O error 2."));
  QCOMPARE(presenter->Boxes[0].Caption, QStringLiteral(u"Email抽取"));
  QCOMPARE(presenter->Boxes[0].Icon, TMessageIcon::Error);
}

void TestWindow::driveThatCannotBeEntered() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("a.txt"), "x");
  auto form = MakeForm(fDir->path());
  const QString folder = QDir::currentPath();
  const QString gone = fDir->filePath("unmounted");  // a mount point that is not there
  std::vector<platform::TDrive> drives{{"/", platform::TDriveKind::Fixed, "", "", ""},
                                       {gone, platform::TDriveKind::Removable, "", "", ""}};
  form->DriveComboBox1->SetDrives(drives);
  form->DriveComboBox1->setFocus();
  // Set by the program to have a known start: one press of Down is then the user's choice of entry
  // 1, the mount point that does not exist.
  form->DriveComboBox1->setCurrentIndex(0);
  QTest::keyClick(form->DriveComboBox1, Qt::Key_Down);

  QCOMPARE(presenter->Boxes.size(), size_t(1));
  QCOMPARE(presenter->Boxes[0].Text, QStringLiteral("I/O error 2."));
  QCOMPARE(presenter->Boxes[0].Icon, TMessageIcon::Error);
  QCOMPARE(form->DriveComboBox1->currentIndex(), 1);  // shows the drive chosen
  QCOMPARE(form->DriveComboBox1->currentText(), gone);
  // After a failed change the drive selector shows the new choice while the folder list, the file
  // list and the process stay where they were. Code must not take the drive shown to be the one
  // that holds the current folder.
  QCOMPARE(QDir::currentPath(), folder);
  QCOMPARE(form->DirectoryListBox1->Directory(), folder);
  QCOMPARE(form->FileListBox1->Directory(), folder);
  QCOMPARE(form->FileListBox1->Count(), 1);
}

void TestWindow::driveRemembersItsFolder() {
  TPresenterScope presenter;
  QDir(fDir->path()).mkpath("drive/inner");
  QDir(fDir->path()).mkpath("other");
  // The canonical path is needed because it is compared with QDir::currentPath, which has symbolic
  // links resolved.
  const QString base = QFileInfo(fDir->path()).canonicalFilePath();
  auto form = MakeForm(base + "/other");
  // The second drive lies inside the first one's tree, as a mounted volume does. The folder
  // base/drive/inner is below both "/" and base/drive, and it must count for the inner drive
  // alone: otherwise the return to drive 0 would lead to it and not to base/other.
  form->DriveComboBox1->SetDrives({{"/", platform::TDriveKind::Fixed, "", "", ""},
                                   {base + "/drive", platform::TDriveKind::Ram, "", "", ""}});
  form->DriveComboBox1->ChooseDrive(1);  // never used: its root
  QCOMPARE(QDir::currentPath(), base + "/drive");
  QCOMPARE(form->DirectoryListBox1->item(0)->text(), base + "/drive");
  form->DirectoryListBox1->SetDirectory(base + "/drive/inner");
  form->DriveComboBox1->ChooseDrive(0);  // last folder on "/": where the window started
  QCOMPARE(QDir::currentPath(), base + "/other");
  QCOMPARE(form->DriveComboBox1->currentIndex(), 0);
  form->DriveComboBox1->ChooseDrive(1);
  QCOMPARE(QDir::currentPath(), base + "/drive/inner");
  QCOMPARE(form->FileListBox1->Directory(), base + "/drive/inner");
  QVERIFY(presenter->Boxes.empty());
}

void TestWindow::countLabelCountsDisplayRows() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  // The handler is called directly, which spares the 2500 ms wait for a tick; countLabelTicks
  // covers the timer itself.
  form->Timer1Timer();
  QCOMPARE(form->Label2->text(), QStringLiteral("0"));  // empty pane

  form->Memo2->AppendText(u"a@b.com\r\nc@d.org\r\ne@f.net\r\n");
  form->Timer1Timer();
  // The text ends in a line break, so the pane holds four lines, the last of them empty. That
  // empty last line is not counted, which gives 3.
  QCOMPARE(form->Label2->text(), QStringLiteral("3"));

  // An address too long for the pane's width takes two or more rows.
  const QString longAddress = QString(150, u'x') + QStringLiteral("@") + QString(150, u'y') + ".com";
  form->Memo2->AppendText(longAddress + "\r\n");
  form->Timer1Timer();
  const int withLong = form->Label2->text().toInt();
  // Three short addresses and at least two rows for the 305 characters of the long one make 5 or
  // more. The exact number depends on the font, so the later checks add to `withLong` instead of
  // naming a total.
  QVERIFY2(withLong >= 5, qPrintable(form->Label2->text()));

  // Many lines: every block is counted, also those never scrolled into view.
  QString many;
  for (int i = 0; i < 500; ++i) many += QStringLiteral("u%1@host.org\r\n").arg(i);
  form->Memo2->AppendText(many);
  form->Timer1Timer();
  QCOMPARE(form->Label2->text().toInt(), withLong + 500);

  // A last line typed without a line break is counted.
  form->Memo2->AppendText(u"typed");
  form->Timer1Timer();
  // The text typed fills the last line, which was empty and uncounted until now, so the count
  // grows by one: 500 + 1.
  QCOMPARE(form->Label2->text().toInt(), withLong + 501);

  // Narrower pane, more rows for the long line.
  form->Memo2->setGeometry(8, 15, 200, 181);
  form->Timer1Timer();
  QVERIFY(form->Label2->text().toInt() > withLong + 501);
}

namespace {

// Rows of a pane as a full layout gives them: every line laid out at the
// pane's wrap width in its font.
qsizetype LaidOutRows(platform::TMemo& AMemo) {
  const platform::TPaneText& model = AMemo.Model();
  qsizetype rows = 0;
  for (qsizetype line = 0; line < model.LineCount(); ++line) {
    QTextLayout layout(model.Line(line).toString(), AMemo.font());
    QTextOption option;
    // The reference layout must break as the pane does: at a word boundary, or anywhere when a
    // word is wider than the row. With plain word wrapping a run of 90 letters without a space
    // would stay on one row and the two counts would differ.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // The width must be set on a row before the next one is created, since it decides where this
    // row ends and the next begins. createLine gives an invalid row once the text is used up.
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
      row.setLineWidth(AMemo.WrapWidth());
      ++lines;
    }
    layout.endLayout();
    // An empty line still takes up one row of the pane.
    rows += std::max(1, lines);
  }
  // Leaves out an empty last line, as the count label does. "a" and a line break make two lines,
  // so 1 + 1 - 1 = 1 row; an empty pane has one empty line, so 1 - 1 = 0.
  if (model.LineLength(model.LineCount() - 1) == 0) --rows;
  return std::max<qsizetype>(rows, 0);
}

}  // namespace

void TestWindow::rowCountAgreesWithLayout() {
  // Lines of every length around the width at which they start to wrap, in
  // the widest and the narrowest ASCII letters, with and without spaces to
  // break at, and lines the count must lay out (tabs, CJK, accents).
  QString text;
  for (int n = 1; n <= 90; ++n) {
    // Each n adds three lines, 270 in all. In the third, the letter at n / 2 becomes a space: for
    // n = 90 that is position 45, and for n = 1 the line is a single space.
    text += QString(n, u'W') + "\r\n" + QString(n, u'i') + "\r\n";
    text += QString(n, u'm').replace(n / 2, 1, u' ') + "\r\n";
  }
  text += QStringLiteral("a\tb\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tc\r\n");
  text += QString(40, QChar(0x6587)) + "\r\n" + QString(60, QChar(0x00E9)) + "\r\n";
  // 448 is the width the pane has in the window; the others go down to 20 pixels, where hardly a
  // letter fits on a row. A new form for each width keeps counts made at another width out of the
  // result.
  for (const int width : {448, 301, 200, 120, 60, 20}) {
    auto form = MakeForm(fDir->path());
    form->Memo2->setGeometry(8, 15, width, 181);
    form->Memo2->AppendText(text);
    QCOMPARE(form->Memo2->DisplayLineCount(), LaidOutRows(*form->Memo2));
    // Counted again after edits: blocks before the edit are kept, those from
    // it on counted anew.
    form->Memo2->SetCursorPosition(text.indexOf(u'\t'));
    // The cursor is now behind the "a" of the line with tabs, close to the end of the text. An
    // offset into `text` is valid as a pane position because its line breaks are already CR LF,
    // each counted as two units.
    form->Memo2->setFocus();
    QTest::keyClicks(form->Memo2, QString(70, u'w'));
    QCOMPARE(form->Memo2->DisplayLineCount(), LaidOutRows(*form->Memo2));
    QTest::keyClick(form->Memo2, Qt::Key_Home);
    QTest::keyClick(form->Memo2, Qt::Key_Backspace);  // joins two lines
    QCOMPARE(form->Memo2->DisplayLineCount(), LaidOutRows(*form->Memo2));
  }
}

void TestWindow::countLabelTicks() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->Label2->text(), QString());
  form->Memo2->AppendText(u"a@b.com\r\n");
  // Waits for the real timer, with the event loop running. The limit is eight times the 2500 ms
  // interval to leave room on a slow machine, and the wait ends as soon as the label changes.
  QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("1"), 20000);
}

void TestWindow::appendKeepsCursorAndScroll() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  QString lines;
  for (int i = 0; i < 200; ++i) lines += QStringLiteral("line%1@host.org\r\n").arg(i);
  form->Memo2->AppendText(lines);
  form->Memo2->SetCursorPosition(25);
  QScrollBar* scroll = form->Memo2->verticalScrollBar();
  // A scroll bar cuts a value down to its maximum, so setting 20 has to wait until the range is
  // large enough. Otherwise the check after the append would compare with the wrong row.
  QTRY_VERIFY(scroll->maximum() > 20);
  scroll->setValue(20);

  form->Memo2->AppendText(u"more@host.org\r\nlast@host.org\r\n");
  QCOMPARE(form->Memo2->CursorPosition(), 25);
  QCOMPARE(scroll->value(), 20);
  QVERIFY(form->Memo2->Text().startsWith(lines + QStringLiteral("more@host.org\r\n")));
  // A NUL ends what the pane takes in.
  form->Memo2->AppendText(QStringView(u"cut\0lost", 8));
  // The length 8 is passed with the literal so that the view reaches past the NUL. What arrives in
  // the pane is the 3 units before it, and "lost" is dropped without an error.
  QVERIFY(form->Memo2->Text().endsWith(QStringLiteral("last@host.org\r\ncut")));
}

void TestWindow::saveWritesResultPane() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  const QString folder = QDir::currentPath();
  const QString longLine = QString(300, u'w') + "@x.com";
  form->Memo2->AppendText(QStringLiteral("a@b.com\r\n") + longLine + "\r\n");

  // Cancel: nothing written.
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  // With no answer queued the presenter acts as a cancelled dialog but still records what was
  // asked for. The offered name is empty because nothing has been chosen yet.
  QCOMPARE(presenter->SaveRequests.size(), size_t(1));
  QCOMPARE(presenter->SaveRequests[0].Filter, QStringLiteral(u"文本文件(*.TXT)|*.TXT"));
  QCOMPARE(presenter->SaveRequests[0].FileName, QString());

  // A name without extension; wrapped lines are written as one line.
  const QString path = fDir->filePath("result");
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  // The 306-character line wraps in the pane, yet the file has no break inside it: rows on screen
  // are a matter of display and do not reach the saved text.
  QCOMPARE(ReadBytes(path), QByteArray("a@b.com\r\n") + longLine.toLatin1() + "\r\n");
  QVERIFY(!QFileInfo::exists(path + ".TXT"));

  // Saving again offers the last name and replaces the file without asking.
  form->Memo2->clear();
  form->Memo2->AppendText(u"x@y.org");
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QCOMPARE(presenter->SaveRequests.back().FileName, path);
  // The new text has 7 bytes and the old file had 317. An exact match shows that the file was cut
  // to the new length, not just overwritten from its start.
  QCOMPARE(ReadBytes(path), QByteArray("x@y.org"));

  // An empty pane gives an empty file; user-typed line breaks become CR LF.
  form->Memo2->clear();
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  // ReadBytes gives "<cannot open>" for a file it cannot open, so an empty result proves that the
  // file exists and has no content.
  QCOMPARE(ReadBytes(path), QByteArray());
  form->Memo2->setFocus();
  QTest::keyClicks(form->Memo2, "one");
  QTest::keyClick(form->Memo2, Qt::Key_Return);
  QTest::keyClicks(form->Memo2, "two");
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QCOMPARE(ReadBytes(path), QByteArray("one\r\ntwo"));

  QCOMPARE(QDir::currentPath(), folder);
  QVERIFY(presenter->Boxes.empty());
}

void TestWindow::saveWithUnencodableCharacter() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  // Set after the form is built and before Save is pressed, so the file shows that the code page
  // in force at the time of saving is the one used.
  platform::SetAnsiCodePage("CP1252");
  form->Memo2->SetText(QStringLiteral(u"café 中文\r\n"));
  const QString path = fDir->filePath("out.TXT");
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  // CP1252 has é as the single byte E9 but neither of the two Chinese characters, so each of those
  // becomes one question mark and the rest of the line is kept.
  QCOMPARE(ReadBytes(path), QByteArray("caf\xE9 ??\r\n"));
}

void TestWindow::saveErrorsGoToErrorBox() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  form->Memo2->SetText(u"a@b.com\r\n");
  // The folder "missing" is not created, so opening the file fails with ENOENT, whose system text
  // ends the message below.
  const QString bad = fDir->filePath("missing/out.txt");
  presenter->SaveAnswers.push_back(bad);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QCOMPARE(presenter->Boxes.size(), size_t(1));
  QCOMPARE(presenter->Boxes[0].Caption, QStringLiteral(u"Email抽取"));
  QCOMPARE(presenter->Boxes[0].Icon, TMessageIcon::Error);
  QCOMPARE(presenter->Boxes[0].Text,
           QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(bad));
  QVERIFY(!QFileInfo::exists(bad));

  // This Linux device opens without trouble but fails each write for lack of space. It reaches the
  // other error path, where the file was opened and the text could not be written, and there the
  // message names no file.
  if (QFileInfo::exists("/dev/full")) {
    form->Memo2->SetText(QString(9000, u'x'));
    presenter->SaveAnswers.push_back(QStringLiteral("/dev/full"));
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QCOMPARE(presenter->Boxes.size(), size_t(2));
    QCOMPARE(presenter->Boxes[1].Text, QStringLiteral("Stream write error."));
  }
  // The window goes on: a later save works.
  const QString good = fDir->filePath("ok.txt");
  presenter->SaveAnswers.push_back(good);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  // Checks just that the file exists, because its content depends on whether the step with
  // /dev/full ran and replaced the pane's text.
  QVERIFY(QFileInfo::exists(good));
}

void TestWindow::threadCreationError() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  // A stack size the system refuses makes the start fail.
  try {
    // One byte is below the smallest stack that POSIX threads accept, so it is refused with
    // EINVAL, which reads "Invalid argument". The error has to come out of Create itself, in the
    // calling thread, for the catch below to see it.
    TMyThread::Create(*form, 1);
    QFAIL("no error raised");
  } catch (const platform::EThread& e) {
    QCOMPARE(e.Message(), QStringLiteral("Thread creation error: Invalid argument"));
  }
  // Runs the event loop for a moment, so that a notice queued by a job would have time to arrive
  // and be recorded.
  QTest::qWait(50);
  QVERIFY(presenter->Boxes.empty());  // no job ran, so no notice either
}

void TestWindow::realMessageBoxes() {
  // Qt's own boxes, closed from a timer: caption, icon, text and one button.
  struct Seen {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QPoint OffCentre;
  };
  // A message box blocks its caller until it is closed, so the closer has to be queued before the
  // box is opened; it then runs in the event loop of the box. `ASeen` stays valid because the
  // caller waits with its variable still in scope.
  auto closeNextBox = [](Seen* ASeen) {
    QTimer::singleShot(0, [ASeen] {
      QMessageBox* box = nullptr;
      // Tries again for a while because the box may not yet be the active modal window when the
      // timer fires.
      QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr);
      ASeen->Title = box->windowTitle();
      ASeen->Text = box->text();
      ASeen->Icon = box->icon();
      ASeen->Buttons = box->standardButtons();
      ASeen->OffCentre =
          box->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
      // The click ends the box and lets the blocked call return, so everything of interest has to
      // be read from the box before it.
      box->button(QMessageBox::Ok)->click();
    });
  };
  Seen error;
  closeNextBox(&error);
  platform::ShowErrorBox(QStringLiteral("I/O error 5"));
  QCOMPARE(error.Title, QStringLiteral(u"Email抽取"));
  // ShowErrorBox was given the text without a full stop and adds one. The notice below goes to the
  // presenter directly and keeps its text as given.
  QCOMPARE(error.Text, QStringLiteral("I/O error 5."));
  QCOMPARE(error.Icon, QMessageBox::Critical);
  QCOMPARE(error.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

  Seen notice;
  closeNextBox(&notice);
  platform::Presenter().MessageBox(platform::ApplicationTitle(), QStringLiteral(u"整理完毕，请退出"),
                                   TMessageIcon::None);
  QCOMPARE(notice.Title, QStringLiteral(u"Email抽取"));
  QCOMPARE(notice.Text, QStringLiteral(u"整理完毕，请退出"));
  QCOMPARE(notice.Icon, QMessageBox::NoIcon);
  QCOMPARE(notice.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // The distance is across plus down. Two pixels are allowed because centres are whole numbers,
  // and a box or screen of even size has its true centre between two pixels.
  QVERIFY2(notice.OffCentre.manhattanLength() <= 2, "the notice is centred on the screen");
}

void TestWindow::realSaveDialog() {
  // The tool's own save dialog, driven from a timer as a user would.
  const QString target = fDir->filePath("chosen");
  WriteBytes(target, "old");  // replaced without a question
  QString filterShown;
  // The function captures the locals by reference. That holds because it runs inside SaveFileName,
  // which does not return before the dialog is closed.
  QTimer::singleShot(0, [&] {
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr);
    // The dialog's parts are found by their object names, so these names must stay the same in the
    // dialog for the tests to reach them.
    filterShown = dialog->findChild<QComboBox*>("fileTypeCombo")->currentText();
    QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name != nullptr);
    name->setText(target);
    QTest::keyClick(name, Qt::Key_Return);
  });
  platform::TQtDialogPresenter real;
  const std::optional<QString> chosen =
      real.SaveFileName(nullptr, QStringLiteral(u"文本文件(*.TXT)|*.TXT"), {});
  QVERIFY(chosen.has_value());
  QCOMPARE(*chosen, target);  // no extension added
  // The filter is one string in two parts: the user sees what stands before the bar, and the mask
  // follows it.
  QCOMPARE(filterShown, QStringLiteral(u"文本文件(*.TXT)"));

  QTimer::singleShot(0, [] {
    QWidget* dialog = nullptr;
    QTRY_VERIFY((dialog = QApplication::activeModalWidget()) != nullptr);
    qobject_cast<QDialog*>(dialog)->reject();
  });
  // The earlier path is passed in as the name to offer. Cancel must still give no value, so that
  // an offered name is not taken for a chosen one.
  QVERIFY(!real.SaveFileName(nullptr, QStringLiteral(u"文本文件(*.TXT)|*.TXT"), target).has_value());
}

void TestWindow::saveDialogShowsNamesInAnyBytes() {
  // The save dialog lists a file and a folder whose names are GBK bytes,
  // opens the folder and returns the file's path so that saving writes to
  // that very file; every column is wide enough for its texts.
  using testsupport::PathIn;
  platform::SetAnsiCodePage("GBK");
  // The paths are kept as bytes because these names are not valid UTF-8 and a QString made from
  // them would not lead back to the same file. PathIn, MakeFolderAt and WriteFileAt therefore work
  // on the bytes.
  const QByteArray folder = PathIn(fDir->path(), testsupport::kGbkFolder);
  const QByteArray file = folder + '/' + testsupport::kGbkName;
  testsupport::MakeFolderAt(folder);
  testsupport::WriteFileAt(file, QByteArray(212, 'x'));
  testsupport::WriteFileAt(PathIn(fDir->path(), "top.txt"), "x");
  // Runs on every way out, including the early return of a failed check. The file comes before its
  // folder in the list because a folder has to be empty before it can be removed.
  auto remove = qScopeGuard([&] { testsupport::RemoveAt({file, folder}); });

  platform::TSaveFileDialog dialog(nullptr, {QStringLiteral(u"文本文件(*.TXT)")}, fDir->filePath("top.txt"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* list = dialog.findChild<QTreeWidget*>("listView");
  QCOMPARE(dialog.FolderPath(), QFile::encodeName(fDir->path()));
  QCOMPARE(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), QStringLiteral("top.txt"));
  // Two entries are expected at this level, the folder and top.txt, with the folder first. The
  // GBK-named file lies inside the folder and appears after entering it.
  QCOMPARE(list->topLevelItemCount(), 2);
  QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral(u"资料"));
  QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("top.txt"));

  list->setFocus();
  list->setCurrentItem(list->topLevelItem(0));
  QTest::keyClick(list, Qt::Key_Return);  // enters the folder
  QCOMPARE(dialog.FolderPath(), folder);
  QCOMPARE(list->topLevelItemCount(), 1);
  QTreeWidgetItem* item = list->topLevelItem(0);
  QCOMPARE(item->text(0), QStringLiteral(u"联系人.txt"));
  QCOMPARE(item->text(platform::TSaveFileDialog::SizeColumn), QStringLiteral("212 bytes"));
  // Lets pending layout work finish, so that the column widths read below are the final ones.
  QApplication::processEvents();
  const QFontMetrics metrics(list->font());
  // The width needed is that of the widest text in the column, header included; in column 0 the
  // icon is added to each entry. The check asks for more than that, so a column of exactly this
  // width fails.
  for (int column = 0; column < list->columnCount(); ++column) {
    // Text, and the icon beside the name, fit their column: nothing is cut.
    int needed = metrics.horizontalAdvance(list->headerItem()->text(column));
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      needed = std::max(needed, metrics.horizontalAdvance(list->topLevelItem(row)->text(column)) +
                                    (column == 0 ? list->iconSize().width() : 0));
    }
    QVERIFY2(list->header()->sectionSize(column) > needed,
             qPrintable(QStringLiteral("column %1: %2 <= %3")
                            .arg(column)
                            .arg(list->header()->sectionSize(column))
                            .arg(needed)));
  }
  list->setCurrentItem(item);
  QCOMPARE(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), QStringLiteral(u"联系人.txt"));
  QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  // The result is readable text, decoded with the GBK code page, and not the bytes on disk.
  // WriteTextFile has to find its way back from this text to the same bytes, which the checks
  // below prove.
  QCOMPARE(dialog.SelectedFile(), fDir->path() + QStringLiteral(u"/资料/联系人.txt"));

  // Saving to the chosen path writes the file named by those bytes.
  platform::WriteTextFile(dialog.SelectedFile(), u"a@b.com\r\n", platform::AnsiCodePage());
  QCOMPARE(ReadBytes(QFile::decodeName(file)), QByteArray("<cannot open>"));  // Qt cannot name it
  QFile written;
  // Opened by its bytes through the system call, since QFile cannot be given this name.
  // AutoCloseHandle then hands the descriptor over to `written`, which closes it.
  const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
  QVERIFY(fd >= 0);
  QVERIFY(written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
  // The file held 212 bytes before. Finding just the new text shows that the existing file was
  // replaced and that no second one was made under a similar name.
  QCOMPARE(written.readAll(), QByteArray("a@b.com\r\n"));
}

// Provides main, which creates the application object and runs the private slots in the order the
// class declares them. The slots defined further down run as well, because the class declares
// them; the moc include has to come after the class.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"

namespace {

// The text put together from the pane's line index: each line, joined by
// CR LF. Equal to the pane's text when the index is exact. A line's mark
// "printable ASCII" is checked against its units on the way.
QString IndexedText(const platform::TMemo& AMemo) {
  const platform::TPaneText& model = AMemo.Model();
  QString text;
  for (qsizetype line = 0; line < model.LineCount(); ++line) {
    // The break goes before each line but the first, so a text that ends in CR LF comes out right:
    // "a", "b" and an empty third line give "a", CR LF, "b", CR LF.
    if (line > 0) text.append(u"\r\n");
    const QStringView units = model.Line(line);
    text.append(units);
    // An empty line counts as plain, since all_of is true for no elements. A tab is below the
    // space and does not, so a line with tabs must not carry the mark.
    const bool plain =
        std::all_of(units.begin(), units.end(), [](QChar c) { return c >= u' ' && c <= u'~'; });
    // The message takes the place of the text, so the caller's comparison fails and its output
    // names the line.
    if (model.IsPlain(line) != plain) return QStringLiteral("line %1 marked wrongly").arg(line);
  }
  return text;
}

}  // namespace

void TestWindow::paneTextIsWhatTheDocumentHolds_data() {
  QTest::addColumn<QString>("set");
  QTest::addColumn<QString>("append");
  QTest::addColumn<QString>("text");
  // A null QString in the `append` column means that nothing is appended; the test tells it from a
  // text by isNull.
  QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << QString() << QStringLiteral("a\r\nb\r\n");
  QTest::newRow("lone LF and CR") << QStringLiteral("a\nb\rc") << QString() << QStringLiteral("a\r\nb\r\nc");
  QTest::newRow("LF CR is two") << QStringLiteral("a\n\rb") << QString() << QStringLiteral("a\r\n\r\nb");
  QTest::newRow("paragraph separator")
      << QStringLiteral(u"a\u2029b") << QString() << QStringLiteral("a\r\nb");
  QTest::newRow("frame marks") << QStringLiteral(u"a\uFDD0b\uFDD1c") << QString()
                               << QStringLiteral("a\r\nb\r\nc");
  QTest::newRow("line separator stays")
      << QStringLiteral(u"a\u2028b") << QString() << QStringLiteral(u"a\u2028b");
  // The explicit length carries the NUL and what follows it into the string. Built from the bare
  // literal, it would end at "ab" and the cut would not be tested.
  QTest::newRow("cut at NUL") << QString::fromUtf16(u"ab\0cd", 5) << QString() << QStringLiteral("ab");
  QTest::newRow("empty") << QString() << QString() << QString();
  QTest::newRow("append after a line")
      << QStringLiteral("a") << QStringLiteral("\r\nb\n") << QStringLiteral("a\r\nb\r\n");
  // Each call converts its text on its own. The CR that ends the first text is already a whole
  // line break, so the LF that begins the second makes another one, and an empty line lies between
  // a and b.
  QTest::newRow("append CR then LF apart")
      << QStringLiteral("a\r") << QStringLiteral("\nb") << QStringLiteral("a\r\n\r\nb");
  QTest::newRow("append cut at NUL") << QStringLiteral("x\r\n") << QString::fromUtf16(u"y\0z", 3)
                                     << QStringLiteral("x\r\ny");
}

void TestWindow::paneTextIsWhatTheDocumentHolds() {
  QFETCH(QString, set);
  QFETCH(QString, append);
  QFETCH(QString, text);
  platform::TMemo memo;
  memo.SetText(set);
  if (!append.isNull()) memo.AppendText(append);
  QCOMPARE(memo.Text(), text);
  QCOMPARE(IndexedText(memo), text);
  // PaneText must give the same result as the pane it serves. Rows with an append are left out
  // because their text comes from two conversions.
  if (append.isNull()) QCOMPARE(platform::PaneText(set), text);
}

void TestWindow::paneTextOfEveryCodeUnit() {
  // Each 16-bit unit but NUL between two letters, surrogates included: the
  // line index breaks lines exactly where the text has CR LF.
  QString all;
  // The counter is wider than the units it makes: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
    all.append(QChar(u'x'));
    all.append(QChar(static_cast<char16_t>(unit)));
  }
  // Mixed breaks at the very end: CR, CR LF, LF and CR make four, and the text ends with a lone
  // CR. The append below then starts right behind it.
  all.append(u"\r\r\n\n\r");
  platform::TMemo memo;
  memo.SetText(all);
  QCOMPARE(memo.Text(), IndexedText(memo));
  memo.AppendText(all);
  QCOMPARE(memo.Text(), IndexedText(memo));
  // Already in the pane's form: kept without a copy.
  const QString formed = platform::PaneText(all);
  // The same address for both buffers shows that the second conversion returned its input, shared
  // and not copied. This also means that converting twice changes nothing.
  QCOMPARE(platform::PaneText(formed).constData(), formed.constData());
}

void TestWindow::paneEditing() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  platform::TMemo* viewer = form->Memo1;
  viewer->SetText(u"typed into");
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(viewer, " it");
  QCOMPARE(viewer->Text(), QStringLiteral("typed into it"));

  // Enter makes a CR LF; Backspace and Delete take a line break whole.
  QTest::keyClick(viewer, Qt::Key_Return);
  QTest::keyClicks(viewer, "next");
  QCOMPARE(viewer->Text(), QStringLiteral("typed into it\r\nnext"));
  QTest::keyClick(viewer, Qt::Key_Home);
  QTest::keyClick(viewer, Qt::Key_Backspace);
  QCOMPARE(viewer->Text(), QStringLiteral("typed into itnext"));
  QTest::keyClick(viewer, Qt::Key_Return);
  // From the start of the second line one step to the left goes over both units of the CR LF, to
  // position 13 behind "it". Delete then meets a whole break and not half of one.
  QTest::keyClick(viewer, Qt::Key_Left);
  QTest::keyClick(viewer, Qt::Key_Delete);
  QCOMPARE(viewer->Text(), QStringLiteral("typed into itnext"));
  QCOMPARE(IndexedText(*viewer), viewer->Text());

  // A selection made with Shift is replaced by what is typed; Up and Down
  // keep the column.
  viewer->SetText(u"abc\r\ndefgh\r\nij");
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_Right);
  QTest::keyClick(viewer, Qt::Key_Right, Qt::ShiftModifier);
  // The cursor starts at 0, so the selection begins at 1 and reaches 2 with the first step. Down
  // keeps column 2 in the next line, which is position 5 + 2 = 7, and the units from 1 to 7 are
  // "bc", CR LF, "de".
  QTest::keyClick(viewer, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(viewer->SelectedText(), QStringLiteral("bc\r\nde"));
  QTest::keyClicks(viewer, "X");
  QCOMPARE(viewer->Text(), QStringLiteral("aXfgh\r\nij"));
  QTest::keyClick(viewer, Qt::Key_Down);
  // After the X the cursor is in column 2, and Down lands in column 2 of "ij", which is the end of
  // the text: position 7 + 2 = 9.
  QCOMPARE(viewer->CursorPosition(), viewer->Text().size());
  QCOMPARE(IndexedText(*viewer), viewer->Text());

  // Select all, cut and paste through the clipboard.
  QTest::keyClick(viewer, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(viewer, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(viewer->Text(), QString());
  // Text leaves the pane with LF line breaks, as other programs expect.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("aXfgh\nij"));
  QApplication::clipboard()->setText(QStringLiteral("p\nq"));
  QTest::keyClick(viewer, Qt::Key_V, Qt::ControlModifier);
  // The pasted LF becomes CR LF, so text from the clipboard goes through the same conversion as
  // text set by the program.
  QCOMPARE(viewer->Text(), QStringLiteral("p\r\nq"));

  // A click puts the cursor where it points; a double-click selects a word.
  viewer->SetText(u"one two");
  QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(2, 8));
  QCOMPARE(viewer->CursorPosition(), 0);
  QTest::mouseDClick(viewer->viewport(), Qt::LeftButton, {}, QPoint(6, 8));
  QCOMPARE(viewer->SelectedText(), QStringLiteral("one"));
}

void TestWindow::longLinesShowOnlyTheirPartInView() {
  TPresenterScope presenter;
  auto form = MakeForm(fDir->path());
  platform::TMemo* viewer = form->Memo1;
  // 20 MB in one line: setting it, scrolling to its end and drawing it are
  // a matter of the part in view.
  // Digits are wider than the font's average character: the end must still
  // be reached and shown.
  QString line;
  // Ten million units of two bytes each. The 16 spare units cover the overshoot: a last item has
  // at most 13 units and can pass the limit by 12, and "END" adds 3, so the string does not have
  // to grow again.
  line.reserve(10 * 1024 * 1024 + 16);
  for (int i = 0; line.size() < 10 * 1024 * 1024; ++i) line += QStringLiteral("item %1, ").arg(i);
  line.append(u"END");
  viewer->SetText(line);
  QTRY_VERIFY(viewer->horizontalScrollBar()->maximum() > 1000000);
  viewer->setFocus();
  QTest::keyClick(viewer, Qt::Key_End);
  QCOMPARE(viewer->CursorPosition(), line.size());
  // The line's end is in view, with its cursor.
  QVERIFY(viewer->viewport()->rect().contains(viewer->CursorRectAt(viewer->CursorPosition())));
  // Goes from position to place and back: a point 30 pixels left of the cursor must belong to one
  // of the last few characters. An error in widths summed over millions of characters would show
  // up here.
  QCOMPARE(viewer->PositionAt(viewer->CursorRectAt(line.size()).center() - QPoint(30, 0)) > line.size() - 10,
           true);
  // Draws at once instead of queueing a paint event, so the drawing of the far end is really part
  // of this test.
  viewer->repaint();
  QTest::keyClicks(viewer, "!");
  QVERIFY(viewer->Text().endsWith(QStringLiteral("END!")));
  // The long text is still a single line in the model, so showing just a part of it has not split
  // it.
  QCOMPARE(viewer->Model().LineCount(), 1);
}
