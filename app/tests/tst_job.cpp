// The extraction job on real widgets over real temporary folders.
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "FormSupport.h"
#include "NameSupport.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/TextFile.h"

using namespace extract;

using platform::TMessageIcon;
using testsupport::MakeForm;
using testsupport::TPresenterScope;
using testsupport::WriteBytes;

namespace {
const QString kNotice = QStringLiteral(u"整理完毕，请退出");
constexpr int kJobTimeout = 120000;  // generous: the machine may be busy
}  // namespace

class TestJob : public testsupport::TFormTestCase {
  Q_OBJECT

 public:
  TestJob() : TFormTestCase("CP1252") {}

 private slots:
  void wholeJobOverFolder();
  void emptyListShowsNoticeAtOnce();
  void namesInAnyBytes_data();
  void namesInAnyBytes();
  void twoJobsLoseNothing();
  void manyFilesInFileOrder();
  void twoJobsEachInFileOrder();
  void unreadableFileAmongManyEndsJobThere();
  void missingFileEndsJobSilently();
  void shorterListEndsJobSilently();
  void fileTooLargeEndsJobSilently();
  void fileChangedAfterReadAheadIsReadAgain();
  void largeFileScannedWhileRead();
  void exitWithJobsRunning_data();
  void exitWithJobsRunning();
};

static QByteArray Utf16LeWithBom(const QString& AText) {
  QByteArray out("\xFF\xFE");
  for (QChar c : AText) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

void TestJob::wholeJobOverFolder() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("a.txt"),
             "From: Ann <ann@mail.example.com>\nCc: bob@x.org, ann@mail.example.com\n");
  WriteBytes(fDir->filePath("B.TXT"), Utf16LeWithBom(QStringLiteral(u"联系 zhang@abc.cn\r\n")));
  static const char kWithNul[] = "caf\xE9 none here\r\nnul\0after@nul.com";
  WriteBytes(fDir->filePath("c.Txt"), QByteArray(kWithNul, sizeof kWithNul - 1));
  WriteBytes(fDir->filePath("d.html"), "<a href=\"mailto:web@site.net\">");  // not listed
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), 3);
  form->Memo2->SetText(u"kept\r\n");  // what the pane held stays
  // While the notice is up, the viewer holds the last file.
  QString viewerAtNotice;
  presenter->OnBox = [&] { viewerAtNotice = form->Memo1->Text(); };

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Caption, QStringLiteral(u"Email抽取"));
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QCOMPARE(presenter->Boxes[0].Icon, TMessageIcon::None);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("kept\r\nann@mail.example.com\r\nbob@x.org\r\n"
                                               "ann@mail.example.com\r\nzhang@abc.cn\r\n"));
  // The viewer shows the last file, decoded in the locale's set, up to the NUL.
  QCOMPARE(form->Memo1->Text(), QStringLiteral(u"café none here\r\nnul"));
  QCOMPARE(viewerAtNotice, QStringLiteral(u"café none here\r\nnul"));
  presenter->OnBox = nullptr;
  form->Timer1Timer();
  QCOMPARE(form->Label2->text(), QStringLiteral("5"));

  // A second run over the same folder lists every address again.
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(2), kJobTimeout);
  QCOMPARE(form->Memo2->Text().count(QStringLiteral("ann@mail.example.com\r\n")), 4);
}

void TestJob::namesInAnyBytes_data() {
  QTest::addColumn<QByteArray>("charset");
  QTest::addColumn<QString>("gbkFile");
  QTest::addColumn<QString>("gbkFolder");
  QTest::newRow("GBK locale") << QByteArray("GBK") << QStringLiteral(u"联系人.txt")
                              << QStringLiteral(u"资料");
  QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << QStringLiteral(u"\\xC1\\xAAϵ\\xC8\\xCB.txt")
                                << QStringLiteral("\\xD7\\xCA\\xC1\\xCF");
}

void TestJob::namesInAnyBytes() {
  // Every file is listed and read whatever bytes its name holds, and a
  // folder so named is listed and entered.
  QFETCH(QByteArray, charset);
  QFETCH(QString, gbkFile);
  QFETCH(QString, gbkFolder);
  using testsupport::PathIn;
  platform::SetAnsiCodePage(charset);
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("a.txt"), "a@a.example.com");
  WriteBytes(fDir->filePath("z.txt"), "z@z.example.com");
  WriteBytes(fDir->filePath(QStringLiteral(u"中文名.txt")), "u@utf8name.example.com");
  const QByteArray gbkFilePath = PathIn(fDir->path(), testsupport::kGbkName);
  const QByteArray gbkFolderPath = PathIn(fDir->path(), testsupport::kGbkFolder);
  testsupport::WriteFileAt(gbkFilePath, "m@gbkname.example.com");
  testsupport::MakeFolderAt(gbkFolderPath);
  testsupport::WriteFileAt(gbkFolderPath + "/" + testsupport::kGbkName, "inner@gbkfolder.example.com");
  auto remove = qScopeGuard([&] {
    testsupport::RemoveAt({gbkFilePath, gbkFolderPath + "/" + testsupport::kGbkName, gbkFolderPath});
  });

  auto form = MakeForm(fDir->path());
  QStringList listed;
  for (int i = 0; i < form->FileListBox1->Count(); ++i) listed << form->FileListBox1->Item(i);
  QCOMPARE(listed.size(), 4);
  QVERIFY2(listed.contains(gbkFile), qPrintable(listed.join(u'|')));
  const int gbkRow = static_cast<int>(listed.indexOf(gbkFile));
  QCOMPARE(form->FileListBox1->ItemFileName(gbkRow), testsupport::kGbkName);
  QCOMPARE(form->FileListBox1->ItemFileName(static_cast<int>(listed.indexOf("a.txt"))), QByteArray("a.txt"));

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QStringList found = form->Memo2->Text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  found.sort();
  QCOMPARE(found, QStringList({"a@a.example.com", "m@gbkname.example.com", "u@utf8name.example.com",
                               "z@z.example.com"}));

  // The folder is listed under its decoded name and opens.
  QListWidget* dirs = form->DirectoryListBox1;
  QCOMPARE(dirs->item(dirs->count() - 1)->text(), gbkFolder);
  dirs->setCurrentRow(dirs->count() - 1);
  QTest::keyClick(dirs, Qt::Key_Return);
  QVERIFY(presenter->Boxes.size() == 1);  // no error box
  QCOMPARE(form->DirectoryListBox1->DirectoryPath(), gbkFolderPath);
  QCOMPARE(form->FileListBox1->Directory(), fDir->path() + u'/' + gbkFolder);
  QCOMPARE(dirs->currentItem()->text(), gbkFolder);
  QCOMPARE(form->FileListBox1->Count(), 1);
  QCOMPARE(form->FileListBox1->Item(0), gbkFile);
  form->Memo2->SetText(QString());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(2), kJobTimeout);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("inner@gbkfolder.example.com\r\n"));
  QDir::setCurrent(fStartDir);
}

void TestJob::emptyListShowsNoticeAtOnce() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("only.html"), "a@b.com");
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), 0);
  form->Memo2->SetText(u"user text");
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("user text"));
}

void TestJob::twoJobsLoseNothing() {
  TPresenterScope presenter;
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) {
    const QByteArray text = QStringLiteral("f%1 first%1@one.com and second%1@two.org\n").arg(i).toLatin1();
    WriteBytes(fDir->filePath(QStringLiteral("f%1.txt").arg(i, 3, 10, QChar(u'0'))), text);
  }
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), kFiles);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  // The user types into the pane while the jobs run.
  QTRY_VERIFY_WITH_TIMEOUT(!form->Memo2->Text().isEmpty(), kJobTimeout);
  form->Memo2->AppendText(u"typed\r\n");
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(2), kJobTimeout);
  QCOMPARE(presenter->CountBoxes(TMessageIcon::None), 2);

  const QStringList lines = form->Memo2->Text().split(QStringLiteral("\r\n"));
  QCOMPARE(lines.size(), 2 * 2 * kFiles + 1 + 1);  // addresses, "typed", the empty rest
  QCOMPARE(lines.count(QStringLiteral("typed")), 1);
  for (int i = 0; i < kFiles; ++i) {
    const QString first = QStringLiteral("first%1@one.com").arg(i);
    const QString second = QStringLiteral("second%1@two.org").arg(i);
    QCOMPARE(lines.count(first), 2);
    QCOMPARE(lines.count(second), 2);
    // A file's addresses arrive in one append.
    for (qsizetype at = lines.indexOf(first); at >= 0; at = lines.indexOf(first, at + 1)) {
      QCOMPARE(lines.value(at + 1), second);
    }
  }
}

namespace {
// `ACount` files f0000.txt... each holding two addresses of its own and a
// line of filler, so that the job hands them to the window in many steps.
QStringList WriteNumberedFiles(const QTemporaryDir& ADir, int ACount) {
  QStringList addresses;
  for (int i = 0; i < ACount; ++i) {
    const QString first = QStringLiteral("a%1@one.example.com").arg(i);
    const QString second = QStringLiteral("b%1@two.example.org").arg(i);
    WriteBytes(
        ADir.filePath(QStringLiteral("f%1.txt").arg(i, 4, 10, QChar(u'0'))),
        (first + QStringLiteral(" then\r\n") + QString(i % 300, u'x') + QStringLiteral(" and ") + second)
            .toLatin1());
    addresses << first << second;
  }
  return addresses;
}

QString ResultLines(const QStringList& AAddresses) {
  return AAddresses.isEmpty() ? QString() : AAddresses.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
}  // namespace

void TestJob::manyFilesInFileOrder() {
  // Files are read and scanned ahead and shown in batches; the result pane
  // still gets every file's addresses in the list's order, once each, and the
  // viewer ends on the last file.
  TPresenterScope presenter;
  constexpr int kFiles = 1500;
  const QStringList addresses = WriteNumberedFiles(*fDir, kFiles);
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), kFiles);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(form->Memo2->Text(), ResultLines(addresses));
  QVERIFY(form->Memo1->Text().endsWith(addresses.back()));
  QVERIFY(form->Memo1->Text().startsWith(addresses[addresses.size() - 2]));
}

void TestJob::twoJobsEachInFileOrder() {
  // Two jobs' steps interleave, but each job appends its files in order:
  // the first and the last time an address appears both rise with the file.
  TPresenterScope presenter;
  constexpr int kFiles = 600;
  const QStringList addresses = WriteNumberedFiles(*fDir, kFiles);
  auto form = MakeForm(fDir->path());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(2), kJobTimeout);
  const QStringList lines = form->Memo2->Text().split(QStringLiteral("\r\n"));
  QCOMPARE(lines.size(), 2 * addresses.size() + 1);
  qsizetype lastFirst = -1;
  qsizetype lastSecond = -1;
  for (const QString& address : addresses) {
    const qsizetype first = lines.indexOf(address);
    const qsizetype second = lines.lastIndexOf(address);
    QVERIFY2(first > lastFirst && second > lastSecond && first != second, qPrintable(address));
    QCOMPARE(lines.count(address), 2);
    lastFirst = first;
    lastSecond = second;
  }
}

void TestJob::unreadableFileAmongManyEndsJobThere() {
  // A file in the middle that cannot be read ends the job there, silently:
  // every file before it is shown and its addresses appended, none after.
  TPresenterScope presenter;
  constexpr int kFiles = 800;
  constexpr int kMissing = 517;
  const QStringList addresses = WriteNumberedFiles(*fDir, kFiles);
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), kFiles);
  QVERIFY(QFile::remove(fDir->filePath(QStringLiteral("f%1.txt").arg(kMissing, 4, 10, QChar(u'0')))));
  QPointer<TMyThread> job = TMyThread::Create(*form);
  QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), kJobTimeout);
  QVERIFY(presenter->Boxes.empty());
  QCOMPARE(form->Memo2->Text(), ResultLines(addresses.first(2 * kMissing)));
  QVERIFY(form->Memo1->Text().endsWith(addresses[2 * kMissing - 1]));
}

void TestJob::missingFileEndsJobSilently() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("1.txt"), "one@a.com");
  WriteBytes(fDir->filePath("2.txt"), "two@b.com");
  WriteBytes(fDir->filePath("3.txt"), "three@c.com");
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), 3);
  QVERIFY(QFile::remove(fDir->filePath("2.txt")));  // removed after listing

  QPointer<TMyThread> job = TMyThread::Create(*form);
  QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), kJobTimeout);  // ended and released
  QCOMPARE(form->Memo2->Text(), QStringLiteral("one@a.com\r\n"));
  QVERIFY(presenter->Boxes.empty());  // no notice, no error box
  QCOMPARE(form->Memo1->Text(), QStringLiteral("one@a.com"));
}

void TestJob::fileTooLargeEndsJobSilently() {
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("1.txt"), "one@a.com");
  WriteBytes(fDir->filePath("2.txt"), "two@b.com and more text than the limit");
  WriteBytes(fDir->filePath("3.txt"), "three@c.com");
  auto form = MakeForm(fDir->path());
  platform::SetMaxFileBytes(20);
  auto restore = qScopeGuard([] { platform::SetMaxFileBytes(0); });
  QPointer<TMyThread> job = TMyThread::Create(*form);
  QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), kJobTimeout);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("one@a.com\r\n"));
  QVERIFY(presenter->Boxes.empty());
  QCOMPARE(form->Memo1->Text(), QStringLiteral("one@a.com"));
}

void TestJob::fileChangedAfterReadAheadIsReadAgain() {
  // The job reads a file ahead of its step; a file that changes in between
  // is read again, so the step loads what the file holds at that moment.
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("1.txt"), "one@a.com");
  WriteBytes(fDir->filePath("2.txt"), "old@b.com");
  auto form = MakeForm(fDir->path());
  QMetaObject::Connection once;
  once = connect(form->Memo1, &platform::TMemo::TextSet, this, [&] {
    disconnect(once);
    // After this step, while the job reads the next file ahead.
    QTimer::singleShot(0, this, [&] {
      QThread::msleep(300);
      WriteBytes(fDir->filePath("2.txt"), "new@b.org, changed");
    });
  });
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("one@a.com\r\nnew@b.org\r\n"));
  QCOMPARE(form->Memo1->Text(), QStringLiteral("new@b.org, changed"));
}

void TestJob::largeFileScannedWhileRead() {
  // A file of 9 MB is scanned in stretches while it is read: addresses sit
  // on both sides of every 4 MB piece, some in long runs of address
  // characters, and the result is the whole text's.
  TPresenterScope presenter;
  QByteArray bytes;
  int n = 0;
  while (bytes.size() < 9 * 1024 * 1024) {
    bytes += "line " + QByteArray::number(n) + " to user" + QByteArray::number(n) + "@host" +
             QByteArray::number(n % 97) + ".example.org, ";
    if (n % 1000 == 0) bytes += QByteArray(5000, 'a') + "@" + QByteArray(3000, 'b') + ".c ";
    if (n % 7 == 0) bytes += "\r\n";
    ++n;
  }
  WriteBytes(fDir->filePath("big.txt"), bytes);
  auto form = MakeForm(fDir->path());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  const QString text = form->Memo1->Text();
  QCOMPARE(text, QString::fromLatin1(bytes));
  QCOMPARE(form->Memo2->Text(), QString::fromStdU16String(ExtractEmails(text.toStdU16String())));
}

void TestJob::shorterListEndsJobSilently() {
  // The user opens another folder while the job loads its first file: the
  // job reads the next index from the new list, opens that name in the new
  // folder, and ends silently at the first index the new list lacks.
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("one/a.txt"), "a@one.com");
  WriteBytes(fDir->filePath("one/b.txt"), "b@one.com");
  WriteBytes(fDir->filePath("one/c.txt"), "c@one.com");
  WriteBytes(fDir->filePath("two/x.txt"), "x@two.com");
  WriteBytes(fDir->filePath("two/y.txt"), "y@two.com");
  auto form = MakeForm(fDir->filePath("one"));
  QCOMPARE(form->FileListBox1->Count(), 3);
  const QString two = QFileInfo(fDir->filePath("two")).canonicalFilePath();
  QMetaObject::Connection once;
  once = connect(form->Memo1, &platform::TMemo::TextSet, this, [&] {
    disconnect(once);
    form->DirectoryListBox1->SetDirectory(two);
  });
  QPointer<TMyThread> job = TMyThread::Create(*form);
  QTRY_VERIFY_WITH_TIMEOUT(job.isNull(), kJobTimeout);
  QCOMPARE(form->Memo2->Text(), QStringLiteral("a@one.com\r\ny@two.com\r\n"));
  QVERIFY(presenter->Boxes.empty());
  QCOMPARE(QDir::currentPath(), two);
}

void TestJob::exitWithJobsRunning_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Exit button") << "exit";
  QTest::newRow("close box") << "close";
}

void TestJob::exitWithJobsRunning() {
  QFETCH(QString, how);
  // Many files, so that the jobs are still running when the program ends.
  for (int i = 0; i < 1000; ++i) {
    WriteBytes(fDir->filePath(QStringLiteral("m%1.txt").arg(i, 4, 10, QChar(u'0'))),
               QByteArray("address") + QByteArray::number(i) + "@exit.test.org\n" + QByteArray(500, 'z'));
  }
  QProcess child;
  child.setWorkingDirectory(fDir->path());
  child.setProgram(QStringLiteral(EXIT_CHILD_PATH));
  child.setArguments({how});
  child.start();
  QVERIFY(child.waitForStarted(60000));
  QVERIFY2(child.waitForFinished(kJobTimeout), "the program did not end");
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  const QString err = QString::fromUtf8(child.readAllStandardError());
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QVERIFY2(child.exitCode() == 0, qPrintable(out + err));
  QVERIFY2(out.contains(QStringLiteral("jobs running at exit: 2")), qPrintable(out + err));
  QVERIFY2(!err.contains(QStringLiteral("QThread")), qPrintable(err));
  QVERIFY2(!out.contains(QStringLiteral("after exit")), qPrintable(out));
}

QTEST_MAIN(TestJob)
#include "tst_job.moc"
