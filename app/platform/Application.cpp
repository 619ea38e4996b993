#include "Application.h"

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

void EndProcess(int ACode) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(ACode);
}

}  // namespace platform
