#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMutex>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "Errors.h"

namespace platform {

namespace {
std::mutex gTitleMutex;
QString gTitle;

// The warning of a failed thread start, caught on the starting thread.
thread_local QString* gStartWarning = nullptr;
QtMessageHandler gPreviousHandler = nullptr;
QMutex gHandlerMutex;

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
    qInstallMessageHandler(gPreviousHandler);
    gStartWarning = nullptr;
  }
  // A thread that started is running or has finished; one that did not is
  // neither.
  if (!AThread.isRunning() && !AThread.isFinished()) throw EThread(SystemTextOf(warning));
}

void EndProcess(int ACode) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(ACode);
}

}  // namespace platform
