#include "Errors.h"

#include <cstring>

namespace platform {

Exception::Exception(QString AMessage) : fMessage(std::move(AMessage)), fUtf8(fMessage.toUtf8()) {}

EInOutError::EInOutError(int AErrorCode)
    : Exception(QStringLiteral("I/O error %1").arg(AErrorCode)), ErrorCode(AErrorCode) {}

EFCreateError::EFCreateError(const QString& AFullPath, int AErrorCode)
    : Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(AFullPath, SystemErrorText(AErrorCode))) {
}

EFOpenError::EFOpenError(const QString& AFullPath, int AErrorCode)
    : Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(AFullPath, SystemErrorText(AErrorCode))) {}

EWriteError::EWriteError() : Exception(QStringLiteral("Stream write error")) {}

EReadError::EReadError() : Exception(QStringLiteral("Stream read error")) {}

EListError::EListError(int AIndex) : Exception(QStringLiteral("List index out of bounds (%1)").arg(AIndex)) {}

EThread::EThread(const QString& ASystemText)
    : Exception(QStringLiteral("Thread creation error: %1").arg(ASystemText)) {}

QString SystemErrorText(int AErrorCode) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in `buffer`.
  const char* text = strerror_r(AErrorCode, buffer, sizeof buffer);
  return QString::fromLocal8Bit(text);
}

QString ErrorBoxText(const QString& AMessage) {
  if (!AMessage.isEmpty() && AMessage.back().unicode() > u'.') return AMessage + u'.';
  return AMessage;
}

}  // namespace platform
