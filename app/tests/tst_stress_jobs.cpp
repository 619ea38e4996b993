// Extraction jobs under stress, on real widgets over real temporary folders:
// many files and several jobs while the user edits the result pane, files
// that go away or turn into something unreadable in the middle of a job,
// folders switched under running jobs, NULs, unusual file names and a very
// large file.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>

#include "FormSupport.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

using platform::TMessageIcon;
using testsupport::MakeForm;
using testsupport::ReadBytes;
using testsupport::TPresenterScope;
using testsupport::WriteBytes;

namespace {

const QString kNotice = QStringLiteral(u"整理完毕，请退出");
constexpr int kJobTimeout = 300000;  // hang guard only; the machine may be busy

QByteArray Utf16LeWithBom(const QString& AText) {
  QByteArray out("\xFF\xFE");
  for (QChar c : AText) {
    out.append(static_cast<char>(c.unicode() & 0xFF));
    out.append(static_cast<char>(c.unicode() >> 8));
  }
  return out;
}

// The result pane's lines; the text ends with CR LF, so the last is empty.
QStringList Lines(const TForm1& AForm) {
  QStringList lines = AForm.Memo2->Text().split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// Calls `AOnLoad` with the viewer pane's text each time a job shows a file
// in it (a job shows the last of the files it hands over in one step; its
// first file always alone). The call happens on the user-interface thread
// inside the job's step, so whatever it changes is in place before the job's
// next step.
class TLoadWatch : public QObject {
 public:
  TLoadWatch(TForm1& AForm, std::function<void(const QString&)> AOnLoad) : fOnLoad(std::move(AOnLoad)) {
    connect(AForm.Memo1, &platform::TMemo::TextSet, this, [this, &AForm] { fOnLoad(AForm.Memo1->Text()); });
  }

 private:
  std::function<void(const QString&)> fOnLoad;
};

}  // namespace

class TestStressJobs : public testsupport::TFormTestCase {
  Q_OBJECT

 private slots:
  void threeJobsOverTwoThousandFilesWhileUserEdits();
  void fileBecomesUnreadableMidJob_data();
  void fileBecomesUnreadableMidJob();
  void folderSwitchedToLongerListMidJob();
  void foldersSwitchedUnderThreeJobs();
  void nulInFirstBytes();
  void unusualFileNames();
  void hugeFile();
};

void TestStressJobs::threeJobsOverTwoThousandFilesWhileUserEdits() {
  // 2,000 small files: most hold one or two addresses, some none, some are
  // UTF-16 with a byte-order mark.
  TPresenterScope presenter;
  constexpr int kFiles = 2000;
  std::vector<QStringList> expected(kFiles);  // each file's addresses, in order
  for (int i = 0; i < kFiles; ++i) {
    QString text;
    if (i % 7 == 3) {
      text = QStringLiteral("file %1 has no address at all\n").arg(i);
    } else {
      expected[i] << QStringLiteral("u%1@h%2.example.org").arg(i).arg(i % 13);
      text = QStringLiteral("From: <%1>\n").arg(expected[i][0]);
      if (i % 2 == 0) {
        expected[i] << QStringLiteral("x%1.y@mail-%1.test.net").arg(i);
        text += QStringLiteral("Cc: %1, not@an address\n").arg(expected[i][1]);
      }
    }
    const QString name = QStringLiteral("f%1.txt").arg(i, 4, 10, QChar(u'0'));
    WriteBytes(fDir->filePath(name), i % 11 == 5 ? Utf16LeWithBom(text) : text.toUtf8());
  }
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), kFiles);

  // The user's own line, typed before the jobs start.
  form->Memo2->setFocus();
  QTest::keyClicks(form->Memo2, "user start");
  QTest::keyClick(form->Memo2, Qt::Key_Return);

  // The count label ticks often while the jobs run.
  int ticks = 0;
  connect(form->Timer1, &QTimer::timeout, this, [&] { ++ticks; });
  form->Timer1->setInterval(40);

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);

  // Meanwhile the user types lines at the top of the pane, with a typo
  // corrected by Backspace, while the jobs append at the end.
  QStringList typed;
  QTimer editor;
  connect(&editor, &QTimer::timeout, this, [&] {
    if (typed.size() == 40 || presenter->Boxes.size() == 3) return;
    form->Memo2->SetCursorPosition(0);
    const QString line = QStringLiteral("edit %1").arg(typed.size());
    QTest::keyClicks(form->Memo2, line + QStringLiteral("xy"));
    QTest::keyClick(form->Memo2, Qt::Key_Backspace);
    QTest::keyClick(form->Memo2, Qt::Key_Backspace);
    QTest::keyClick(form->Memo2, Qt::Key_Return);
    typed.prepend(line);
  });
  editor.start(25);

  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(3), kJobTimeout);
  editor.stop();
  for (const auto& box : presenter->Boxes) {
    QCOMPARE(box.Text, kNotice);
    QCOMPARE(box.Icon, TMessageIcon::None);
  }
  QVERIFY2(!typed.isEmpty(), "no edit happened while the jobs ran");

  // The user's lines come first, exactly as typed.
  const QStringList lines = Lines(*form);
  const QStringList own = typed + QStringList{QStringLiteral("user start")};
  QCOMPARE(lines.mid(0, own.size()), own);

  // The rest is three runs over the files, interleaved file by file: each
  // file's addresses arrive together, and each job takes the files in order.
  std::map<QString, int> firstAddressOf;
  for (int i = 0; i < kFiles; ++i) {
    if (!expected[i].isEmpty()) firstAddressOf[expected[i][0]] = i;
  }
  int next[3] = {0, 0, 0};  // the next file each job must append
  auto skipEmpty = [&](int& AIndex) {
    while (AIndex < kFiles && expected[AIndex].isEmpty()) ++AIndex;
  };
  for (int& n : next) skipEmpty(n);
  for (qsizetype at = own.size(); at < lines.size();) {
    const auto file = firstAddressOf.find(lines[at]);
    QVERIFY2(file != firstAddressOf.end(),
             qPrintable(QStringLiteral("unexpected line %1: %2").arg(at).arg(lines[at])));
    const int i = file->second;
    // Any job waiting for this file may take it; jobs in the same state are
    // interchangeable, so the first one will do.
    int* job = nullptr;
    for (int& n : next) {
      if (n == i) {
        job = &n;
        break;
      }
    }
    QVERIFY2(job != nullptr, qPrintable(QStringLiteral("file %1 out of order at line %2").arg(i).arg(at)));
    QCOMPARE(lines.mid(at, expected[i].size()), expected[i]);
    at += expected[i].size();
    ++*job;
    skipEmpty(*job);
  }
  for (int n : next) QCOMPARE(n, kFiles);

  // The count label followed, and the window still answers: a tick counts
  // every line, typing works and "Save" writes what the pane holds.
  QVERIFY(ticks > 1);
  const int before = ticks;
  QTRY_VERIFY_WITH_TIMEOUT(ticks > before, kJobTimeout);
  QCOMPARE(form->Label2->text(), QString::number(lines.size()));
  form->Memo2->SetCursorPosition(form->Memo2->Text().size());
  QTest::keyClicks(form->Memo2, "done");
  QVERIFY(form->Memo2->Text().endsWith(QStringLiteral("\r\ndone")));
  const QString saved = fDir->filePath("result");
  presenter->SaveAnswers.push_back(saved);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QCOMPARE(ReadBytes(saved), form->Memo2->Text().toUtf8());
  QCOMPARE(presenter->Boxes.size(), size_t(3));  // no error box
}

void TestStressJobs::fileBecomesUnreadableMidJob_data() {
  // How the fifth file stops being readable once the job shows its first
  // (the files after it may have been read ahead already).
  // Root reads any file whatever its mode, so these are the real ways.
  QTest::addColumn<QString>("how");
  QTest::newRow("removed") << "remove";
  QTest::newRow("replaced by a folder") << "folder";
  QTest::newRow("replaced by a named pipe") << "fifo";
  QTest::newRow("replaced by a link to an endless device") << "device";
}

void TestStressJobs::fileBecomesUnreadableMidJob() {
  QFETCH(QString, how);
  if (how == "device" && !QFileInfo::exists("/dev/zero")) QSKIP("no /dev/zero here");
  TPresenterScope presenter;
  constexpr int kFiles = 8;
  constexpr int kLast = 3;  // the last file read whole
  for (int i = 0; i < kFiles; ++i) {
    WriteBytes(fDir->filePath(QStringLiteral("%1.txt").arg(i)),
               QStringLiteral("a%1@b.org\n").arg(i).toUtf8());
  }
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), kFiles);
  const QString victim = fDir->filePath(QStringLiteral("%1.txt").arg(kLast + 1));
  bool done = false;
  TLoadWatch watch(*form, [&](const QString& AText) {
    if (done || AText != QStringLiteral("a0@b.org\r\n")) return;
    done = true;
    QVERIFY(QFile::remove(victim));
    if (how == "folder") QVERIFY(QDir().mkdir(victim));
    if (how == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(victim).constData(), 0644), 0);
    if (how == "device") QVERIFY(QFile::link(QStringLiteral("/dev/zero"), victim));
  });

  QPointer<TMyThread> job = TMyThread::Create(*form);
  QTRY_VERIFY2_WITH_TIMEOUT(job.isNull(), "the job did not end", kJobTimeout);
  QVERIFY(done);
  // The job ended at that file, silently; the earlier files' results stay.
  QStringList expected;
  for (int i = 0; i <= kLast; ++i) expected << QStringLiteral("a%1@b.org").arg(i);
  QCOMPARE(Lines(*form), expected);
  QVERIFY(presenter->Boxes.empty());
  QCOMPARE(form->Memo1->Text(), QStringLiteral("a%1@b.org\r\n").arg(kLast));

  // Re-read, the list holds normal files only, and a new job over it runs
  // to its notice.
  form->FileListBox1->ReadFileNames();
  QCOMPARE(form->FileListBox1->Count(), kFiles - 1);
  form->Memo2->clear();
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QCOMPARE(Lines(*form).size(), kFiles - 1);
}

void TestStressJobs::folderSwitchedToLongerListMidJob() {
  // The user opens a subfolder with more files while the job shows its
  // first file: the job goes on at the next index in the new list (the files
  // it read ahead from the old folder are dropped), opens the names in the
  // new folder, and stops after as many files as it counted at its start.
  TPresenterScope presenter;
  for (int i = 0; i < 5; ++i)
    WriteBytes(fDir->filePath(QStringLiteral("one/a%1.txt").arg(i)),
               QStringLiteral("a%1@one.org").arg(i).toUtf8());
  for (int i = 0; i < 8; ++i)
    WriteBytes(fDir->filePath(QStringLiteral("one/more/b%1.txt").arg(i)),
               QStringLiteral("b%1@more.org").arg(i).toUtf8());
  auto form = MakeForm(fDir->filePath("one"));
  QCOMPARE(form->FileListBox1->Count(), 5);
  const QList<QListWidgetItem*> lines =
      form->DirectoryListBox1->findItems(QStringLiteral("more"), Qt::MatchExactly);
  QCOMPARE(lines.size(), 1);
  const int moreRow = form->DirectoryListBox1->row(lines[0]);
  bool switched = false;
  TLoadWatch watch(*form, [&](const QString& AText) {
    if (switched || AText != QStringLiteral("a0@one.org")) return;
    switched = true;
    form->DirectoryListBox1->OpenRow(moreRow);  // what a double-click does
  });
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QCOMPARE(Lines(*form),
           (QStringList{"a0@one.org", "b1@more.org", "b2@more.org", "b3@more.org", "b4@more.org"}));
  QCOMPARE(form->Memo1->Text(), QStringLiteral("b4@more.org"));
  QCOMPARE(form->FileListBox1->Count(), 8);
  QCOMPARE(QDir::currentPath(), QFileInfo(fDir->filePath("one/more")).canonicalFilePath());
}

void TestStressJobs::foldersSwitchedUnderThreeJobs() {
  // Two folders with the same names and as many files; while three jobs
  // run, the user keeps switching between them. Each job reads every index
  // once, from whichever folder is listed at the time, so every index is
  // read three times in all and each job shows its notice.
  TPresenterScope presenter;
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    const QString name = QStringLiteral("n%1.txt").arg(i, 3, 10, QChar(u'0'));
    WriteBytes(fDir->filePath("a/" + name), QStringLiteral("a%1@a.org\n").arg(i).toUtf8());
    WriteBytes(fDir->filePath("b/" + name), QStringLiteral("b%1@b.org\n").arg(i).toUtf8());
  }
  const QString folders[2] = {QFileInfo(fDir->filePath("a")).canonicalFilePath(),
                              QFileInfo(fDir->filePath("b")).canonicalFilePath()};
  auto form = MakeForm(folders[0]);
  int switches = 0;
  QTimer switcher;
  connect(&switcher, &QTimer::timeout, this, [&] {
    ++switches;
    form->DirectoryListBox1->SetDirectory(folders[switches % 2]);
  });
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  switcher.start(15);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(3), kJobTimeout);
  switcher.stop();
  QVERIFY(switches > 1);

  const QStringList lines = Lines(*form);
  QCOMPARE(lines.size(), 3 * kFiles);
  std::vector<int> reads(kFiles, 0);
  static const QRegularExpression kLine(QStringLiteral("^([ab])(\\d+)@\\1\\.org$"));
  for (const QString& line : lines) {
    const QRegularExpressionMatch m = kLine.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    ++reads[m.captured(2).toInt()];
  }
  for (int i = 0; i < kFiles; ++i) QCOMPARE(reads[i], 3);
  // The current directory is the folder the lists show.
  QCOMPARE(QDir::currentPath(), form->FileListBox1->Directory());
  QCOMPARE(form->DirectoryListBox1->Directory(), form->FileListBox1->Directory());
}

void TestStressJobs::nulInFirstBytes() {
  // A NUL at or right after the start leaves nothing to show or scan, and
  // the job goes on with the next file. The viewer shows some of the files
  // (the last of each step), each as it is up to its NUL.
  TPresenterScope presenter;
  WriteBytes(fDir->filePath("1.txt"), QByteArray("\0hidden@one.org", 15));
  WriteBytes(fDir->filePath("2.txt"), Utf16LeWithBom(QStringLiteral(u"\u0000hidden@two.org")));
  WriteBytes(fDir->filePath("3.txt"), QByteArray("\xEF\xBB\xBF\0hidden@three.org", 20));
  WriteBytes(fDir->filePath("4.txt"), QByteArray("x\0hidden@four.org", 17) + QByteArray(100000, '\0'));
  WriteBytes(fDir->filePath("5.txt"), "shown@five.org");
  auto form = MakeForm(fDir->path());
  QStringList shown;
  TLoadWatch watch(*form, [&](const QString& AText) { shown << AText; });
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  const QStringList texts = {"", "", "", "x", "shown@five.org"};
  QVERIFY(!shown.isEmpty() && shown.back() == texts.back());
  qsizetype at = 0;  // `shown` is `texts` with some left out, in order
  for (const QString& text : shown) {
    while (at < texts.size() && texts[at] != text) ++at;
    QVERIFY2(at < texts.size(), qPrintable(shown.join(u'|')));
    ++at;
  }
  QCOMPARE(Lines(*form), QStringList{"shown@five.org"});
}

void TestStressJobs::unusualFileNames() {
  // Blanks, non-ASCII letters, a newline and other characters that are
  // legal in names: every file is listed, opened by its bare name and read.
  TPresenterScope presenter;
  const QStringList names = {QStringLiteral("with blank.txt"),      QStringLiteral(" leading blank.txt"),
                             QStringLiteral("trailing blank .txt"), QStringLiteral(u"naïve café.TXT"),
                             QStringLiteral(u"中文 名字.txt"),      QStringLiteral(u"Ελληνικά.Txt"),
                             QStringLiteral("line\nbreak.txt"),     QStringLiteral("tab\there.txt"),
                             QStringLiteral("quote\"'$`.txt"),      QStringLiteral("back\\slash*?.txt"),
                             QStringLiteral("-dash.txt"),           QStringLiteral("dots..in.name.txt")};
  std::map<QString, QString> addressOf;
  for (int i = 0; i < names.size(); ++i) {
    addressOf[names[i]] = QStringLiteral("n%1@names.org").arg(i);
    WriteBytes(fDir->filePath(names[i]), addressOf[names[i]].toUtf8());
  }
  // A name in bytes that are not UTF-8 (Latin-1 "café") is listed too, under
  // an escape for the byte that does not decode, and read by its bytes.
  const QByteArray latin1Name = QFile::encodeName(fDir->path()) + "/caf\xE9.txt";
  WriteBytes(fDir->filePath("latin1"), "latin1@names.org");
  QCOMPARE(::rename(QFile::encodeName(fDir->filePath("latin1")).constData(), latin1Name.constData()), 0);
  auto removeLatin1 = qScopeGuard([&] { ::unlink(latin1Name.constData()); });
  auto form = MakeForm(fDir->path());
  // Each entry shows its name with control characters and backslashes
  // escaped and keeps the name's bytes beside it.
  std::map<QString, QByteArray> bytesOf;
  std::map<QString, QString> addressByShown;
  for (const QString& name : names) {
    bytesOf[platform::FileNameText(name.toUtf8())] = name.toUtf8();
    addressByShown[platform::FileNameText(name.toUtf8())] = addressOf[name];
  }
  bytesOf[QStringLiteral("caf\\xE9.txt")] = "caf\xE9.txt";
  addressByShown[QStringLiteral("caf\\xE9.txt")] = QStringLiteral("latin1@names.org");
  QCOMPARE(bytesOf.count(QStringLiteral("line\\x0Abreak.txt")), size_t(1));
  QCOMPARE(bytesOf.count(QStringLiteral("back\\\\slash*?.txt")), size_t(1));
  QStringList listed;
  for (int i = 0; i < form->FileListBox1->Count(); ++i) {
    listed << form->FileListBox1->Item(i);
    QCOMPARE(form->FileListBox1->ItemFileName(i), bytesOf[listed.back()]);
  }
  QStringList sorted;
  for (const auto& entry : bytesOf) sorted << entry.first;
  platform::SortIgnoringCase(sorted);
  QCOMPARE(listed, sorted);

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QStringList expected;
  for (const QString& name : sorted) expected << addressByShown[name];
  QCOMPARE(Lines(*form), expected);
}

void TestStressJobs::hugeFile() {
  // A 200 MB text (2 million lines, an address every 10,000 lines) between
  // two small files: the job reads, shows and scans it whole and goes on.
  if (qEnvironmentVariableIntValue("EMAIL_STRESS_HUGE") == 0) {
    QSKIP("set EMAIL_STRESS_HUGE=1 (the app_stress_huge test) to run the 200 MB file");
  }
  TPresenterScope presenter;
  constexpr int kLines = 2000000;
  constexpr int kEvery = 10000;
  {
    QFile file(fDir->filePath("b.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray filler =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore\n";
    QCOMPARE(filler.size(), 100);
    QByteArray chunk;
    for (int line = 0; line < kLines; ++line) {
      if (line % kEvery == 0) {
        QByteArray address = "user" + QByteArray::number(line / kEvery) + "@huge.example.org";
        chunk += address + ' ' + filler.left(100 - address.size() - 1);
      } else {
        chunk += filler;
      }
      if (chunk.size() >= (1 << 20)) {
        QCOMPARE(file.write(chunk), chunk.size());
        chunk.clear();
      }
    }
    QCOMPARE(file.write(chunk), chunk.size());
    QCOMPARE(file.size(), qint64(kLines) * 100);
  }
  WriteBytes(fDir->filePath("a.txt"), "first@small.org");
  WriteBytes(fDir->filePath("c.txt"), "last@small.org");
  auto form = MakeForm(fDir->path());
  QCOMPARE(form->FileListBox1->Count(), 3);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), 20 * 60 * 1000);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  QStringList expected{QStringLiteral("first@small.org")};
  for (int k = 0; k < kLines / kEvery; ++k) expected << QStringLiteral("user%1@huge.example.org").arg(k);
  expected << QStringLiteral("last@small.org");
  QCOMPARE(Lines(*form), expected);
}

QTEST_MAIN(TestStressJobs)
#include "tst_stress_jobs.moc"
