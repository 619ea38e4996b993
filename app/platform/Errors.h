// The tool's exceptions and the text rule of the error box.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace platform {

// Base of the errors that the window's handlers show in the error box.
class Exception : public std::exception {
 public:
  explicit Exception(QString AMessage);
  const QString& Message() const { return fMessage; }
  const char* what() const noexcept override { return fUtf8.constData(); }

 private:
  QString fMessage;
  QByteArray fUtf8;
};

// A drive or folder that cannot be entered, or a file that cannot be read:
// "I/O error %d" with the system's error number.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int AErrorCode);
  int ErrorCode;
};

// A file that cannot be created or opened for writing.
class EFCreateError : public Exception {
 public:
  EFCreateError(const QString& AFullPath, int AErrorCode);
};

// A file that cannot be opened for reading.
class EFOpenError : public Exception {
 public:
  EFOpenError(const QString& AFullPath, int AErrorCode);
};

// Not all of a text could be written.
class EWriteError : public Exception {
 public:
  EWriteError();
};

// Not all of a file could be read.
class EReadError : public Exception {
 public:
  EReadError();
};

// A list index that does not exist.
class EListError : public Exception {
 public:
  explicit EListError(int AIndex);
};

// A thread that the system could not start; `ASystemText` is the system's
// text for the error as Qt reported it.
class EThread : public Exception {
 public:
  explicit EThread(const QString& ASystemText);
};

// The system's text for an errno value, decoded with the character set of
// the current locale.
QString SystemErrorText(int AErrorCode);

// The system's text for the error whose text Qt reported as `AQtText` (Qt
// reads the system's texts as UTF-8, which garbles them under a locale in
// another character set); `AQtText` itself when no error has that text.
QString SystemTextOfQtText(const QString& AQtText);

// The text the error box shows for a message: a full stop is appended when
// the message's last character has a code above that of the full stop.
QString ErrorBoxText(const QString& AMessage);

}  // namespace platform
