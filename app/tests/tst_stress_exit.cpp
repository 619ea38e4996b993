// "Exit" while three jobs run, again and again, each time in a child process
// of its own: the program must end with code 0 every time, without a crash,
// a hang or a warning about threads destroyed while running.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"

using testsupport::WriteBytes;

class TestStressExit : public QObject {
  Q_OBJECT

 private slots:
  void exitWithThreeJobsFiftyTimes();
};

void TestStressExit::exitWithThreeJobsFiftyTimes() {
  constexpr int kRuns = 50;
  constexpr int kRunTimeout = 60000;  // hang guard per run; the machine may be busy
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // Enough files that the jobs are still running when "Exit" comes; they
  // stay small so that each run is quick.
  for (int i = 0; i < 1000; ++i) {
    WriteBytes(dir.filePath(QStringLiteral("m%1.txt").arg(i, 4, 10, QChar(u'0'))),
               "address" + QByteArray::number(i) + "@exit.test.org\n");
  }
  for (int run = 0; run < kRuns; ++run) {
    const QString where = QStringLiteral("run %1: ").arg(run);
    QProcess child;
    child.setWorkingDirectory(dir.path());
    child.start(QStringLiteral(EXIT_CHILD_PATH), {QStringLiteral("exit"), QStringLiteral("3")});
    QVERIFY2(child.waitForStarted(kRunTimeout), qPrintable(where + "did not start"));
    if (!child.waitForFinished(kRunTimeout)) {
      child.kill();
      child.waitForFinished(kRunTimeout);
      QFAIL(qPrintable(where + "the program did not end"));
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const QString log = where + out + err;
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(log));
    QVERIFY2(child.exitCode() == 0, qPrintable(log));
    QVERIFY2(out.contains(QStringLiteral("jobs running at exit: 3")), qPrintable(log));
    QVERIFY2(!out.contains(QStringLiteral("after exit")), qPrintable(log));
    QVERIFY2(!err.contains(QStringLiteral("QThread")), qPrintable(log));
  }
}

QTEST_GUILESS_MAIN(TestStressExit)
#include "tst_stress_exit.moc"
