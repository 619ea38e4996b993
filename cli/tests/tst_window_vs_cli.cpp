// The window and emailextract over one folder give the same addresses:
// the window's whole job ("Run" to the notice, offscreen) against the
// command with the window's line ends, and file by file the window's
// reading and extraction against the command's offsets and addresses.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "FormSupport.h"
#include "TestSupport.h"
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
    const QString text = platform::ReadTextFile(dir.filePath(name), platform::AnsiCodePage());
    const std::u16string window = ExtractEmails(platform::CutAtNul(text).toString().toStdU16String());
    QCOMPARE(perFile.value(name), QString::fromStdU16String(window));
  }
}

QTEST_MAIN(TestWindowVsCli)
#include "tst_window_vs_cli.moc"

