// The program's entry: the application object, the main window and the
// message loop.
#include <QApplication>
#include <cstdio>

#include "Unit1.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/WindowTitles.h"

int main(int argc, char* argv[]) {
  // Read the locale's character set before Qt replaces a non-UTF-8 LC_CTYPE.
  platform::InitAnsiCodePage();
  // Without a display Qt would abort with a core dump; say so and stop.
  const QString missing = platform::MissingDisplay(argc, argv);
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(missing));
    return 2;
  }
  QApplication application(argc, argv);
  platform::LoadQtTranslations(application);
  platform::KeepLegacyWindowTitles(application);
  QApplication::setApplicationName(QStringLiteral("emailextractor"));
  QApplication::setApplicationVersion(QStringLiteral(EMAILEXTRACTOR_VERSION));
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));

  TForm1 form;
  Form1 = &form;
  form.show();
  const int code = QApplication::exec();
  // Jobs still running end with the process; nothing waits for them.
  platform::EndProcess(code);
}
