// Creating the main window for the tool's window and job tests.
#pragma once

#include <QDir>
#include <QString>
#include <QtTest>
#include <memory>

#include "Unit1.h"

namespace testsupport {

// Opens a window whose file controls start in `AFolder`, as the program
// does at start-up in its current directory, and makes it `Form1`.
inline std::unique_ptr<TForm1> MakeForm(const QString& AFolder) {
  QDir::setCurrent(AFolder);
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
  return form;
}

}  // namespace testsupport
