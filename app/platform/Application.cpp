#include "Application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace platform {

namespace {
std::mutex gTitleMutex;
QString gTitle;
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

void EndProcess(int ACode) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(ACode);
}

}  // namespace platform
