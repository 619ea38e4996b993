// "Save" where the file system refuses: a folder that cannot be written, a
// full file system, an existing read-only file. The tests run as root, where
// file modes stop nothing, so each case is made real in another way where the
// machine allows it (see StressSupport.h), else by a failure injected at the
// file layer; the test log says which. Either way the error box must give the
// error's text, and nothing may pass for saved that was not.
#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>

#include "FormSupport.h"
#include "StressSupport.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

using platform::TMessageIcon;
using testsupport::ReadBytes;
using testsupport::TPresenterScope;
using testsupport::WriteBytes;

namespace {

// The injected failures: opening for writing under `gRefusedPath` fails with
// `gOpenErrno`; writes stop with ENOSPC once `gSpaceLeft` bytes are written.
QByteArray gRefusedPath;
int gOpenErrno = 0;
qint64 gSpaceLeft = -1;  // no limit
platform::TFileCalls gSystem = platform::SystemFileCalls();

int InjectedOpen(const char* APath, int AFlags, mode_t AMode) {
  if ((AFlags & O_ACCMODE) != O_RDONLY && !gRefusedPath.isEmpty() &&
      QByteArray(APath).startsWith(gRefusedPath)) {
    errno = gOpenErrno;
    return -1;
  }
  return gSystem.Open(APath, AFlags, AMode);
}

ssize_t InjectedWrite(int AFd, const void* ABuffer, size_t ACount) {
  if (gSpaceLeft < 0) return gSystem.Write(AFd, ABuffer, ACount);
  if (gSpaceLeft == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t n = gSystem.Write(AFd, ABuffer, std::min<size_t>(ACount, static_cast<size_t>(gSpaceLeft)));
  if (n > 0) gSpaceLeft -= n;
  return n;
}

// Installs the injected calls for the lifetime of the object.
class TInjection {
 public:
  TInjection() { fPrevious = platform::SetFileCalls({InjectedOpen, gSystem.Read, InjectedWrite}); }
  ~TInjection() {
    platform::SetFileCalls(fPrevious);
    gRefusedPath.clear();
    gOpenErrno = 0;
    gSpaceLeft = -1;
  }

 private:
  platform::TFileCalls fPrevious;
};

// The result pane's text for the tests: 4,000 addresses, about 130 KB.
QString ManyAddresses() {
  QString text;
  for (int i = 0; i < 4000; ++i) text += QStringLiteral("someone%1@full.example.org\r\n").arg(i);
  return text;
}

}  // namespace

class TestStressSave : public testsupport::TFormTestCase {
  Q_OBJECT

 private slots:
  void saveRefused_data();
  void saveRefused();
};

void TestStressSave::saveRefused_data() {
  QTest::addColumn<QString>("kind");
  QTest::newRow("folder without write permission") << "folder";
  QTest::newRow("full file system") << "full";
  QTest::newRow("existing read-only file") << "readonly";
}

void TestStressSave::saveRefused() {
  QFETCH(QString, kind);
  TPresenterScope presenter;
  QDir::setCurrent(fDir->path());
  TForm1 form;
  Form1 = &form;
  form.show();
  const QString text = ManyAddresses();
  form.Memo2->SetText(text);
  const QByteArray bytes = text.toUtf8();

  const QString folder = fDir->filePath("target");
  QVERIFY(QDir().mkdir(folder));
  const QString path = folder + QStringLiteral("/result.txt");
  const QByteArray old = "what the file held before\r\n";
  if (kind == "readonly") WriteBytes(path, old);

  // Make the refusal real where the machine allows it.
  const bool inject = stresssupport::ForceInjected();
  std::unique_ptr<stresssupport::TTmpfs> mount;
  std::unique_ptr<stresssupport::TImmutableFile> immutable;
  std::unique_ptr<TInjection> injection;
  QString how;
  int expectedErrno = 0;  // 0: the write fails, not the open
  if (kind == "folder") {
    if (!inject && (mount = stresssupport::TTmpfs::Mount(folder, "size=64k")) && mount->MakeReadOnly()) {
      how = "a read-only tmpfs mounted on the folder";
      expectedErrno = EROFS;
    } else {
      mount.reset();
      how = "injected: open for writing fails with EACCES";
      expectedErrno = EACCES;
    }
  } else if (kind == "full") {
    if (!inject && (mount = stresssupport::TTmpfs::Mount(folder, "size=64k"))) {
      how = "a 64 KiB tmpfs mounted on the folder";
    } else {
      how = "injected: writes fail with ENOSPC after 64 KiB";
    }
  } else {
    if (!inject && (immutable = stresssupport::TImmutableFile::Make(path))) {
      how = "the file's immutable attribute";
      expectedErrno = EPERM;
    } else if (!inject && (mount = stresssupport::TTmpfs::Mount(folder, "size=64k"))) {
      WriteBytes(path, old);
      QVERIFY(mount->MakeReadOnly());
      how = "a tmpfs made read-only under the file";
      expectedErrno = EROFS;
    } else {
      how = "injected: open for writing fails with EACCES";
      expectedErrno = EACCES;
    }
  }
  if (how.startsWith("injected")) {
    injection = std::make_unique<TInjection>();
    if (kind == "full") {
      gSpaceLeft = 64 * 1024;
    } else {
      gRefusedPath = QFile::encodeName(kind == "folder" ? folder + u'/' : path);
      gOpenErrno = expectedErrno;
    }
  }
  qInfo("%s: %s", qPrintable(kind), qPrintable(how));

  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form.Button2, Qt::LeftButton);

  // One error box, with the error's text.
  QCOMPARE(presenter->Boxes.size(), size_t(1));
  QCOMPARE(presenter->Boxes[0].Caption, QStringLiteral(u"Email抽取"));
  QCOMPARE(presenter->Boxes[0].Icon, TMessageIcon::Error);
  if (expectedErrno != 0) {
    QCOMPARE(presenter->Boxes[0].Text,
             QStringLiteral("Cannot create file \"%1\". %2.")
                 .arg(QDir::cleanPath(path), platform::SystemErrorText(expectedErrno)));
  } else {
    QCOMPARE(presenter->Boxes[0].Text, QStringLiteral("Stream write error."));
  }

  // What is on disk is what the box says.
  if (kind == "folder") {
    QVERIFY(!QFileInfo::exists(path));
  } else if (kind == "full") {
    // The file keeps what was written before the disk was full: a true
    // beginning of the text, short of its end.
    const QByteArray written = ReadBytes(path);
    QVERIFY2(written.size() < bytes.size(), qPrintable(QString::number(written.size())));
    QCOMPARE(written, bytes.left(written.size()));
  } else {
    QCOMPARE(ReadBytes(path), old);
  }

  // The window goes on, and once the file system lets it, the same name is
  // offered and saved whole.
  mount.reset();
  immutable.reset();
  injection.reset();
  presenter->SaveAnswers.push_back(path);
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QCOMPARE(presenter->SaveRequests.back().FileName, path);
  QCOMPARE(presenter->Boxes.size(), size_t(1));
  QCOMPARE(ReadBytes(path), bytes);
}

int main(int argc, char* argv[]) {
  // Before any thread exists: mounts made by the tests stay inside this
  // process and go with it, whatever happens to it.
  stresssupport::EnterPrivateMountNamespace();
  QApplication application(argc, argv);
  TestStressSave test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_stress_save.moc"
