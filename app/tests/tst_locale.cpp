// The tool under the locales its users have: zh_CN.GBK, zh_CN.UTF-8 and
// C.UTF-8. Each case runs the tool's start-up in a child process with the
// locale set in its environment, since a process reads its locale once.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <map>

namespace {

struct TChildResult {
  int ExitCode = -1;
  std::map<QString, QString> Values;
  QString Errors;
};

// Runs the locale child with `AWhat` under the locale `ALocale`.
TChildResult RunChild(const QString& ALocale, const QString& AWhat, const QString& ADisplay = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) env.remove(name);
  env.insert("LC_ALL", ALocale);
  if (ADisplay.isEmpty()) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ADisplay);
  }
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(QStringLiteral(LOCALE_CHILD_PATH), {AWhat});
  TChildResult result;
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    result.Errors = QStringLiteral("the child did not finish");
    return result;
  }
  result.ExitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  result.Errors = QString::fromUtf8(child.readAllStandardError());
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0)
      result.Values[QString::fromUtf8(line.left(equals))] = QString::fromUtf8(line.mid(equals + 1));
  }
  return result;
}

// Skips the case when the test set-up could not make the locale.
#define RUN_CHILD(result, locale, ...)                                                             \
  const TChildResult result = RunChild(locale, __VA_ARGS__);                                       \
  if (result.ExitCode == 77)                                                                       \
    QSKIP(qPrintable(                                                                              \
        QStringLiteral("locale %1 is missing; make it with localedef (app/tests/make_locales.sh)") \
            .arg(locale)));                                                                        \
  QVERIFY2(result.ExitCode == 0, qPrintable(result.Errors))

}  // namespace

class TestLocale : public QObject {
  Q_OBJECT

 private slots:
  void systemErrorTexts_data();
  void systemErrorTexts();
  void qtTextsInUsersLanguage_data();
  void qtTextsInUsersLanguage();
  void captionsRenderAlike();
  void legacyWindowTitle_data();
  void legacyWindowTitle();
};

void TestLocale::systemErrorTexts_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("charset");
  QTest::addColumn<QString>("noSuchFile");
  QTest::addColumn<QString>("invalid");
  QTest::newRow("zh_CN.GBK") << "zh_CN.GBK"
                             << "GBK" << QStringLiteral(u"没有那个文件或目录")
                             << QStringLiteral(u"无效的参数");
  QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8"
                               << "UTF-8" << QStringLiteral(u"没有那个文件或目录")
                               << QStringLiteral(u"无效的参数");
  QTest::newRow("C.UTF-8") << "C.UTF-8"
                           << "UTF-8" << QStringLiteral("No such file or directory")
                           << QStringLiteral("Invalid argument");
}

void TestLocale::systemErrorTexts() {
  // The system's texts come in the locale's character set and are shown
  // decoded with it.
  QFETCH(QString, locale);
  QFETCH(QString, charset);
  QFETCH(QString, noSuchFile);
  QFETCH(QString, invalid);
  RUN_CHILD(child, locale, "errors");
  QCOMPARE(child.Values.at("charset"), charset);
  QCOMPARE(child.Values.at("save"),
           QStringLiteral("Cannot create file \"/nonexistent-dir/saved.txt\". %1.").arg(noSuchFile));
  QCOMPARE(child.Values.at("thread"), QStringLiteral("Thread creation error: %1.").arg(invalid));
}

void TestLocale::qtTextsInUsersLanguage_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("labels");
  QTest::addColumn<QString>("buttons");
  QTest::addColumn<QString>("header");
  QTest::addColumn<QString>("ok");
  for (const char* locale : {"zh_CN.GBK", "zh_CN.UTF-8"}) {
    QTest::newRow(locale) << QString::fromLatin1(locale) << QStringLiteral(u"另存为")
                          << QStringLiteral(u"查找范围：|文件名称(&N)：|文件类型：")
                          << QStringLiteral(u"保存|取消") << QStringLiteral(u"名称|体积|类型|修改日期")
                          << QStringLiteral(u"确定");
  }
  QTest::newRow("C.UTF-8") << "C.UTF-8"
                           << "Save As"
                           << "Look in:|File &name:|Files of type:"
                           << "Save|Cancel"
                           << "Name|Size|Type|Date Modified"
                           << "OK";
}

void TestLocale::qtTextsInUsersLanguage() {
  // Qt's own texts in the save dialog and the boxes follow the user's
  // language, and the dialog's columns show their texts whole.
  QFETCH(QString, locale);
  QFETCH(QString, title);
  QFETCH(QString, labels);
  QFETCH(QString, buttons);
  QFETCH(QString, header);
  QFETCH(QString, ok);
  RUN_CHILD(child, locale, "translations");
  QCOMPARE(child.Values.at("title"), title);
  QCOMPARE(child.Values.at("labels"), labels);
  QCOMPARE(child.Values.at("buttons"), buttons);
  QCOMPARE(child.Values.at("header"), header);
  QCOMPARE(child.Values.at("OK"), ok);
  QCOMPARE(child.Values.at("cut"), QString());
}

void TestLocale::captionsRenderAlike() {
  // The Chinese caption "Email数：" takes the same fonts, and so the same
  // width, under every locale: its CJK characters come from the CJK font
  // named after the Latin one, not from a fallback that the locale picks;
  // and it fits its label.
  std::map<QString, QString> widths;
  for (const char* locale : {"C.UTF-8", "zh_CN.UTF-8", "zh_CN.GBK"}) {
    RUN_CHILD(child, QString::fromLatin1(locale), "fonts");
    QCOMPARE(child.Values.at("label"), QStringLiteral(u"Email数："));
    QVERIFY2(child.Values.at("families").contains(u"WenQuanYi Zen Hei"),
             qPrintable(child.Values.at("families")));
    // It fits its label.
    QVERIFY2(child.Values.at("width").toInt() <= child.Values.at("room").toInt(),
             qPrintable(child.Values.at("width")));
    widths[QString::fromLatin1(locale)] = child.Values.at("width") + u'/' + child.Values.at("digit");
  }
  QCOMPARE(widths["C.UTF-8"], widths["zh_CN.GBK"]);
  QCOMPARE(widths["zh_CN.UTF-8"], widths["zh_CN.GBK"]);
}

void TestLocale::legacyWindowTitle_data() {
  QTest::addColumn<QString>("locale");
  QTest::newRow("zh_CN.GBK") << "zh_CN.GBK";
  QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8";
  QTest::newRow("C.UTF-8") << "C.UTF-8";
}

void TestLocale::legacyWindowTitle() {
  // Both title properties of the window and of the notice read right, on a
  // real X server of the test's own.
  QFETCH(QString, locale);
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
  QProcess server;
  // -displayfd: the server picks a free display and writes its number.
  server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  QVERIFY(server.waitForStarted());
  QByteArray number;
  for (int i = 0; i < 200 && !number.contains('\n'); ++i) {
    server.waitForReadyRead(100);
    number += server.readAllStandardOutput();
  }
  QVERIFY2(number.contains('\n'), "Xvfb did not report its display");
  auto stop = qScopeGuard([&] {
    server.terminate();
    if (!server.waitForFinished(5000)) server.kill();
    server.waitForFinished();
  });
  RUN_CHILD(child, locale, "titles", u':' + QString::fromLatin1(number.trimmed()));
  QCOMPARE(child.Values.at("window.WM_NAME"), QStringLiteral(u"Email抽取工具"));
  QCOMPARE(child.Values.at("window._NET_WM_NAME"), QStringLiteral(u"Email抽取工具"));
  QCOMPARE(child.Values.at("notice.WM_NAME"), QStringLiteral(u"Email抽取"));
  QCOMPARE(child.Values.at("notice._NET_WM_NAME"), QStringLiteral(u"Email抽取"));
}

QTEST_GUILESS_MAIN(TestLocale)
#include "tst_locale.moc"
