#include "Errors.h"

#include <cstring>

#include "CodePage.h"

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
    : Exception(QStringLiteral("Thread creation error: %1").arg(SystemTextOfQtText(ASystemText))) {}

namespace {

// The system's text for an errno value, in the bytes the C library gives.
QByteArray SystemErrorBytes(int AErrorCode) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in `buffer`.
  return QByteArray(strerror_r(AErrorCode, buffer, sizeof buffer));
}

}  // namespace

QString SystemErrorText(int AErrorCode) {
  // The C library translates its texts into the character set of the
  // LC_CTYPE locale in force (GBK under zh_CN.GBK), not always UTF-8.
  return TCodePage(LocaleCharset()).Decode(SystemErrorBytes(AErrorCode));
}

QString SystemTextOfQtText(const QString& AQtText) {
  // Qt decodes the system's texts as UTF-8 whatever the locale; the text it
  // made tells which error it was.
  constexpr int kLastErrno = 200;
  for (int code = 1; code <= kLastErrno; ++code) {
    if (QString::fromUtf8(SystemErrorBytes(code)) == AQtText) return SystemErrorText(code);
  }
  return AQtText;
}

QString ErrorBoxText(const QString& AMessage) {
  if (!AMessage.isEmpty() && AMessage.back().unicode() > u'.') return AMessage + u'.';
  return AMessage;
}

}  // namespace platform
