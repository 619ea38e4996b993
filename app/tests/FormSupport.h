// Creating the main window for the tool's window and job tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <utility>

#include "Unit1.h"
#include "platform/Application.h"
#include "platform/CodePage.h"

namespace testsupport {

// The set-up that the window and job test classes share: the application
// title, a fresh temporary folder for each test (fDir), the ANSI code page,
// and the current directory and Form1 put back after each test. QtTest runs
// these slots for every class derived from this one.
class TFormTestCase : public QObject {
  Q_OBJECT

 public:
  explicit TFormTestCase(QByteArray AAnsiCodePage = "UTF-8") : fAnsiCodePage(std::move(AAnsiCodePage)) {}

 private slots:
  void initTestCase() {
    platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
    fStartDir = QDir::currentPath();
  }
  void init() {
    fDir = std::make_unique<QTemporaryDir>();
    QVERIFY(fDir->isValid());
    platform::SetAnsiCodePage(fAnsiCodePage);
  }
  void cleanup() {
    Form1 = nullptr;
    QDir::setCurrent(fStartDir);
    fDir.reset();
  }

 protected:
  QString fStartDir;
  std::unique_ptr<QTemporaryDir> fDir;

 private:
  QByteArray fAnsiCodePage;
};

// Opens a window whose file controls start in `AFolder`, as the program
// does at start-up in its current directory, and makes it `Form1`.
std::unique_ptr<TForm1> MakeForm(const QString& AFolder);

}  // namespace testsupport
