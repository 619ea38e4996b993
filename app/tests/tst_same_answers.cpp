// The window, emailextract and the extraction core give the same answers:
// the window's whole job ("Run" to the notice, offscreen), the command with
// the window's line ends and the core called directly, over one folder of
// awkward files, in a UTF-8 and in a GBK locale; and file by file the
// window's reading and extraction against the command's offsets.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "ExtractEmails.h"
#include "FormSupport.h"
#include "ReadText.h"
#include "TestSupport.h"
#include "TextDecode.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/TextFile.h"

using namespace extract;

using namespace testsupport;

namespace {

const QString kNotice = QStringLiteral(u"整理完毕，请退出");
constexpr int kJobTimeout = 120000;  // generous: the machine may be busy

QByteArray Utf16(const QString& AText, bool ABigEndian) {
  QByteArray out(ABigEndian ? "\xFE\xFF" : "\xFF\xFE");
  for (QChar c : AText) {
    const char hi = static_cast<char>(c.unicode() >> 8);
    const char lo = static_cast<char>(c.unicode() & 0xFF);
    out.append(ABigEndian ? hi : lo);
    out.append(ABigEndian ? lo : hi);
  }
  return out;
}

// Runs emailextract with `AArgs` in `ALocale`; its standard output.
QByteArray RunCli(const QStringList& AArgs, const QString& ALocale) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", ALocale);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(EMAILEXTRACT_PATH), AArgs);
  if (!process.waitForFinished(kJobTimeout)) return "<timeout>";
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
    return "<failed: " + process.readAllStandardError() + ">";
  }
  return process.readAllStandardOutput();
}

}  // namespace

class TestWindowVsCli : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void sameAddressesAsTheWindow();
  void sameBytesOverAwkwardFiles_data();
  void sameBytesOverAwkwardFiles();

 private:
  QString fStartDir;
};

void TestWindowVsCli::initTestCase() {
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
  fStartDir = QDir::currentPath();
}

void TestWindowVsCli::cleanup() {
  Form1 = nullptr;
  QDir::setCurrent(fStartDir);
}

void TestWindowVsCli::sameAddressesAsTheWindow() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // Mixed encodings with and without byte-order marks, every kind of line
  // break, a NUL, text that only looks like addresses, a long line.
  static const char kWithNul[] = "caf\xC3\xA9 before@nul.com\r\nnul\0after@nul.com";
  QByteArray longLine;
  for (int i = 0; i < 5000; ++i)
    longLine += "w" + QByteArray::number(i) + "@h" + QByteArray::number(i % 7) + ".org; ";
  const QList<QPair<QString, QByteArray>> files = {
      {"a.txt", "From: Ann <ann@mail.example.com>\nCc: bob@x.org, ann@mail.example.com\n"},
      {"b.txt", Utf16(QStringLiteral(u"联系 zhang@abc.cn\r\nlone\rcr@x.io"), false)},
      {"c.txt", Utf16(QStringLiteral(u"big be@endian.org \U0001F600 z@z.zz"), true)},
      {"d.txt",
       "\xEF\xBB\xBF"
       "marked m@mark.net\r\n\xC3\xA9t\xC3\xA9@x.fr"},
      {"e.txt", QByteArray(kWithNul, sizeof kWithNul - 1)},
      {"f.txt", "john+doe@x.com o'neil@x.com root@localhost a@b.com. ab@cd.e\r\nf.com _.-@-.-_"},
      {"g.txt", "broken \xE4\xB8 u@v.wx \x80\xFF y@z.ab\n\n\r\r"},
      {"h.txt", longLine},
      {"i.txt", "no address here"},
      {"j.txt", ""},
  };
  for (const auto& [name, bytes] : files) WriteBytes(dir.filePath(name), bytes);

  // The window's whole job, in the UTF-8 locale the command runs in.
  platform::SetAnsiCodePage("UTF-8");
  TPresenterScope presenter;
  auto form = MakeForm(dir.path());
  QCOMPARE(form->FileListBox1->Count(), static_cast<int>(files.size()));
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  const QString windowResult = form->Memo2->Text();
  QVERIFY(windowResult.count(QStringLiteral("\r\n")) > 5000);

  for (const QString locale : {"C.UTF-8", "C"}) {
    const QByteArray cli =
        RunCli({"--crlf", "--no-recursive", "--type", "txt", "-j", "3", dir.path()}, locale);
    QCOMPARE(QString::fromUtf8(cli), windowResult);
  }

  // File by file: the window's reading and extraction against the command's
  // addresses, and every offset points at the address in the file's bytes.
  const QByteArray jsonl =
      RunCli({"--format", "jsonl", "--no-recursive", "--type", "txt", dir.path()}, "C.UTF-8");
  QHash<QString, QString> perFile;
  for (const QByteArray& line : jsonl.split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject row = QJsonDocument::fromJson(line).object();
    const QString file = QFileInfo(row["file"].toString()).fileName();
    const QString address = row["address"].toString();
    perFile[file] += address + "\r\n";
    const QByteArray bytes = ReadBytes(dir.filePath(file));
    const auto offset = static_cast<qsizetype>(row["offset"].toInteger());
    const bool wide = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const QByteArray atOffset =
        wide ? QByteArray(Utf16(address, bytes.startsWith("\xFE\xFF")).mid(2)) : address.toLatin1();
    QCOMPARE(bytes.mid(offset, atOffset.size()), atOffset);
  }
  for (const auto& [name, bytes] : files) {
    const QString text = platform::ReadPaneText(dir.filePath(name), platform::AnsiCodePage()).Text();
    const std::u16string window = ExtractEmails(text.toStdU16String());
    QCOMPARE(perFile.value(name), QString::fromStdU16String(window));
  }
}

// A folder of files that are awkward to read: UTF-16 with and without a
// mark, malformed UTF-8 and GBK bytes, NULs, lone CRs, lines longer than a
// read piece and than the size from which the job scans beside reading, an
// empty file, a mark alone, a GBK file read under UTF-8 and the reverse,
// addresses with a "+" in their local part.
void WriteAwkwardTree(const QString& AFolder) {
  QByteArray hugeLine;
  for (int i = 0; hugeLine.size() < 8 * 1024 * 1024 + 4096; ++i)
    hugeLine += "x" + QByteArray::number(i) + "+t@h" + QByteArray::number(i % 13) + ".org\xE4\xB8 ";
  // A run of address characters as long as the command's read piece is cut
  // there (the command says so on standard error); this one is shorter.
  QByteArray wordLine(900 * 1024, 'a');
  wordLine += "@long.example.com tail@t.cn";
  QByteArray crLines;
  for (int i = 0; i < 20000; ++i) crLines += "c" + QByteArray::number(i) + "@cr.io\r";
  const QList<QPair<QString, QByteArray>> files = {
      {"01 utf16le mark.txt",
       Utf16(QStringLiteral(u"联系 zhang@abc.cn\r\nlone\rcr@x.io \U0001F600 e@f.gh"), false)},
      {"02 utf16be mark.txt", Utf16(QStringLiteral(u"big be@endian.org\n中文 z@z.zz"), true)},
      {"03 utf16le no mark.txt", Utf16(QStringLiteral(u"w@x.yz after"), false).mid(2)},
      {"04 utf16 odd byte.txt", Utf16(QStringLiteral(u"odd@byte.io"), false) + "x"},
      {"05 malformed utf8.txt",
       "broken \xE4\xB8u@v.wx \x80\xFFy@z.ab \xC0\xAFq@r.st\xED\xA0\x80s@t.uv\xF4\x90"},
      {"06 gbk.txt", "\xD6\xD0\xCE\xC4 li@gbk.cn\r\n\x81\x40x@y.cn \xFF\x81@z.cn \x81"},
      {"07 nul.txt", QByteArray("before@nul.com\nnul\0after@nul.com", 34)},
      {"08 lone cr.txt", crLines},
      {"09 huge line.txt", hugeLine},
      {"10 word line.txt", wordLine},
      {"11 empty.txt", ""},
      {"12 mark only.txt", "\xEF\xBB\xBF"},
      {"13 utf8 mark.txt", "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9@x.fr\n\xD6\xD0m@n.op"},
      {"14 plus.txt",
       QStringLiteral(u"carol+tag@sub.example.net a+b+c@x.com +t@x.io x.+y@z.com 邮箱abc@x.com "
                      u"o'neil@x.com a@b.com+c@d.com")
           .toUtf8()},
      {"15 plus utf16.txt", Utf16(QStringLiteral(u"联系 carol+tag@sub.example.net, 邮箱+abc@x.com"), false)},
  };
  for (const auto& [name, bytes] : files) WriteBytes(AFolder + u'/' + name, bytes);
}

void TestWindowVsCli::sameBytesOverAwkwardFiles_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QByteArray>("charset");
  QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << QByteArray("UTF-8");
  QTest::newRow("zh_CN.GBK") << QStringLiteral("zh_CN.GBK") << QByteArray("GBK");
}

void TestWindowVsCli::sameBytesOverAwkwardFiles() {
  QFETCH(QString, locale);
  QFETCH(QByteArray, charset);
  if (RunCli({"--version"}, locale).isEmpty() ||
      (locale != "C.UTF-8" && QProcess::execute("sh", {"-c", "locale -a | grep -qix 'zh_CN.gbk'"}) != 0))
    QSKIP("locale not installed (app/tests/make_locales.sh makes it)");
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  WriteAwkwardTree(dir.path());

  // The window's whole job with the locale's code page.
  platform::SetAnsiCodePage(charset);
  TPresenterScope presenter;
  auto form = MakeForm(dir.path());
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(presenter->Boxes.size(), size_t(1), kJobTimeout);
  QCOMPARE(presenter->Boxes[0].Text, kNotice);
  const QByteArray window = form->Memo2->Text().toUtf8();

  // The core directly, over the files the window lists, in its order.
  const extract::CodePage ansi(charset.toStdString());
  std::u16string core;
  for (int i = 0; i < form->FileListBox1->Count(); ++i) {
    std::u16string text;
    const QByteArray name = QFile::encodeName(dir.path()) + '/' + form->FileListBox1->ItemFileName(i);
    QCOMPARE(extract::ReadNormalText(name.constData(), ansi, text, extract::MaxFileBytes()).status,
             extract::ReadStatus::kOk);
    core += extract::ExtractEmails(text);
  }
  const std::string coreBytes = extract::ToUtf8(core);

  // The command in that locale, over the same files.
  const QByteArray cli = RunCli({"--crlf", "--no-recursive", "--type", "txt", "-j", "2", dir.path()}, locale);

  QVERIFY(window.count("\r\n") > 20000);
  QCOMPARE(QByteArray::fromStdString(coreBytes), window);
  QCOMPARE(cli, window);
  form.reset();
  Form1 = nullptr;
}

QTEST_MAIN(TestWindowVsCli)
#include "tst_same_answers.moc"
