/*
 * Serves the whole process: it looks for a display before start-up, keeps the title, loads Qt's
 * translations, starts threads and ends the process. StartThread puts CaptureStartWarning in place
 * for the length of one start and turns the text it catches into an exception. The title and the
 * handler swap each have a mutex, so calls from several threads take turns.
 */
#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QTranslator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

#include "Errors.h"

#ifdef EMAIL_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace platform {

namespace {
std::mutex gTitleMutex;
QString gTitle;

// The warning of a failed thread start, caught on the starting thread.
thread_local QString* gStartWarning = nullptr;
QtMessageHandler gPreviousHandler = nullptr;
// Without turns, a second StartThread could save CaptureStartWarning as the previous handler,
// which would then call itself without end.
QMutex gHandlerMutex;

// Qt's message handler serves the whole process, so messages of other threads arrive here too;
// gStartWarning is null on those threads, and their messages are passed on.
void CaptureStartWarning(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage) {
  if (gStartWarning != nullptr) {
    *gStartWarning = AMessage;
    return;
  }
  if (gPreviousHandler != nullptr) gPreviousHandler(AType, AContext, AMessage);
}

// "QThread::start: Thread creation error (Resource temporarily unavailable)"
// gives "Resource temporarily unavailable".
QString SystemTextOf(const QString& AWarning) {
  static const QRegularExpression kLastParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch match = kLastParentheses.match(AWarning);
  if (match.hasMatch()) return match.captured(1);
  return AWarning.isEmpty() ? SystemErrorText(EAGAIN) : AWarning;
}

}  // namespace

QString MissingDisplay(int argc, char** argv) {
  QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  QByteArray display = qgetenv("DISPLAY");
  // A switch beats the environment and the last one given wins; the bound keeps argv[i + 1] an
  // actual argument.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) platforms = argv[i + 1];
    if (std::strcmp(argv[i], "-display") == 0) display = argv[i + 1];
  }
  const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty();
  // Qt tries the platforms named in turn (the build's own when none is).
  const QList<QByteArray> names =
      platforms.isEmpty() ? QList<QByteArray>{"xcb", "wayland"} : platforms.split(';');
  bool x11 = false;
  for (const QByteArray& entry : names) {
    // An entry may carry options after a colon: "xcb:a=b" counts as "xcb".
    const QByteArray name = entry.split(':').front().trimmed();
    if (name == "xcb") {
      x11 = true;
    } else if (name.startsWith("wayland")) {
      // Without a Wayland display the loop goes on, so "wayland;xcb" can still pass through X11.
      if (wayland) return QString();
    } else if (!name.isEmpty()) {
      return QString();  // offscreen, minimal, vnc, linuxfb, eglfs...
    }
  }
  if (!x11 || display.isEmpty()) {
    return QStringLiteral(
        "emailextractor: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
  }
#ifdef EMAIL_HAVE_X11
  // A display name proves nothing until a connection opens; this one is only a probe and is closed
  // at once.
  if (::Display* connection = XOpenDisplay(display.constData())) {
    XCloseDisplay(connection);
    return QString();
  }
  return QStringLiteral("emailextractor: cannot open display %1").arg(QString::fromLocal8Bit(display));
#else
  return QString();
#endif
}

QString ApplicationTitle() {
  std::lock_guard lock(gTitleMutex);
  return gTitle;
}

void SetApplicationTitle(const QString& ATitle) {
  std::lock_guard lock(gTitleMutex);
  gTitle = ATitle;
}

bool LoadQtTranslations(QCoreApplication& AApplication) {
  // "qt_<locale>.qm" gathers the catalogues of Qt's modules.
  auto* translator = new QTranslator(&AApplication);
  if (!translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  AApplication.installTranslator(translator);
  return true;
}

void StartThread(QThread& AThread) {
  QString warning;
  {
    QMutexLocker lock(&gHandlerMutex);
    gStartWarning = &warning;
    gPreviousHandler = qInstallMessageHandler(CaptureStartWarning);
    AThread.start();
    // The handler goes back before the check below, whose throw would otherwise leave it installed
    // with a pointer to a dead local.
    qInstallMessageHandler(gPreviousHandler);
    gStartWarning = nullptr;
  }
  // A thread that started is running or has finished; one that did not is
  // neither.
  if (!AThread.isRunning() && !AThread.isFinished()) throw EThread(SystemTextOf(warning));
}

void EndProcess(int ACode) {
  // std::_Exit runs no destructors and no atexit handlers, so buffered output has to go out first.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(ACode);
}

}  // namespace platform
