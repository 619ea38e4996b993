#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "Errors.h"
#include "FileDescriptor.h"
#include "FileSystem.h"

namespace platform {

namespace {

QString DecodeUtf16(QByteArrayView ABytes, bool ABigEndian) {
  std::u16string units;
  extract::DecodeUtf16(std::string_view(ABytes.data(), static_cast<std::size_t>(ABytes.size())), ABigEndian,
                       units);
  return QString::fromStdU16String(units);
}

bool StartsWith(QByteArrayView ABytes, std::initializer_list<unsigned char> AMark) {
  if (ABytes.size() < static_cast<qsizetype>(AMark.size())) return false;
  qsizetype i = 0;
  for (unsigned char b : AMark) {
    if (static_cast<unsigned char>(ABytes[i++]) != b) return false;
  }
  return true;
}

using extract::FileDescriptor;

int SystemOpen(const char* APath, int AFlags, mode_t AMode) {
  return ::open(APath, AFlags, AMode);
}

TFileCalls gCalls = {SystemOpen, ::read, ::write};

const TFileCalls& Calls() {
  return gCalls;
}

QString FullPath(const QString& AFileName) {
  if (QDir::isAbsolutePath(AFileName)) return QDir::cleanPath(AFileName);
  return QDir::cleanPath(CurrentDirectory() + u'/' + AFileName);
}

}  // namespace

ETooLarge::ETooLarge(const QString& AFileName)
    : Exception(QStringLiteral("File \"%1\" is too large to hold").arg(AFileName)) {}

qint64 MaxFileBytes() {
  return extract::MaxFileBytes();
}

void SetMaxFileBytes(qint64 ABytes) {
  extract::SetMaxFileBytes(ABytes);
}

TFileStamp StampOf(const QString& AFileName) {
  return extract::StampOf(FileNameBytes(AFileName).constData());
}

TFileCalls SystemFileCalls() {
  return {SystemOpen, ::read, ::write};
}

TFileCalls SetFileCalls(const TFileCalls& ACalls) {
  const TFileCalls previous = gCalls;
  gCalls = ACalls;
  return previous;
}

QString DecodeText(QByteArrayView ABytes, const TCodePage& AAnsi) {
  if (StartsWith(ABytes, {0xFF, 0xFE})) return DecodeUtf16(ABytes.sliced(2), false);
  if (StartsWith(ABytes, {0xFE, 0xFF})) return DecodeUtf16(ABytes.sliced(2), true);
  if (StartsWith(ABytes, {0xEF, 0xBB, 0xBF})) return TCodePage("UTF-8").Decode(ABytes.sliced(3));
  return AAnsi.Decode(ABytes);
}

QString NormalizeLineBreaks(QString AText) {
  const char16_t* p = reinterpret_cast<const char16_t*>(AText.constData());
  const qsizetype n = AText.size();
  // Each lone CR or LF grows the text by one unit.
  qsizetype lone = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (p[i] > u'\r') continue;
    if (p[i] == u'\r') {
      if (i + 1 < n && p[i + 1] == u'\n') {
        ++i;
      } else {
        ++lone;
      }
    } else if (p[i] == u'\n') {
      ++lone;
    }
  }
  if (lone == 0) return AText;
  QString out(n + lone, Qt::Uninitialized);
  char16_t* o = reinterpret_cast<char16_t*>(out.data());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c == u'\r') {
      if (i + 1 < n && p[i + 1] == u'\n') ++i;
      *o++ = u'\r';
      *o++ = u'\n';
    } else if (c == u'\n') {
      *o++ = u'\r';
      *o++ = u'\n';
    } else {
      *o++ = c;
    }
  }
  return out;
}

QStringView CutAtNul(QStringView AText) {
  const qsizetype nul = AText.indexOf(QChar(u'\0'));
  return nul < 0 ? AText : AText.first(nul);
}

QString ReadTextFile(const QString& AFileName, const TCodePage& AAnsi) {
  return ReadTextFile(FileNameBytes(AFileName), AAnsi);
}

QString ReadTextFile(const QByteArray& AFileName, const TCodePage& AAnsi) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  FileDescriptor fd(Calls().Open(AFileName.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (fd.Get() < 0) throw EFOpenError(FullPath(FileNameText(AFileName)), errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EReadError();
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = Calls().Read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    bytes.append(buffer, n);
  }
  return NormalizeLineBreaks(DecodeText(bytes, AAnsi));
}

TPaneText ReadPaneText(const QString& AFileName, const TCodePage& AAnsi, TFileStamp* AStamp,
                       const std::function<void(QStringView)>& AOnGrown) {
  // The core reads and decodes the file piece by piece; the pieces go
  // straight into the pane's form.
  struct TSink : extract::FileTextSink {
    TPaneTextBuilder Builder;
    const std::function<void(QStringView)>* OnGrown = nullptr;
    bool Ascii(std::string_view ABytes) override {
      return Builder.AddAscii(QByteArrayView(ABytes.data(), static_cast<qsizetype>(ABytes.size())));
    }
    bool Text(std::u16string_view AUnits) override {
      return Builder.Add(QStringView(AUnits.data(), static_cast<qsizetype>(AUnits.size())));
    }
    void Opened(int64_t ASize) override {
      // Room for the text and for a line break made CR LF every eight
      // units: a text that needs more grows once (reserved pages cost no
      // memory until they are written).
      Builder.Reserve(static_cast<qsizetype>(ASize) + static_cast<qsizetype>(ASize) / 8 + 16);
    }
    void Grown() override {
      if (*OnGrown) (*OnGrown)(Builder.Built());
    }
  } sink;
  sink.OnGrown = &AOnGrown;
  const QByteArray name = FileNameBytes(AFileName);
  const extract::ReadOutcome outcome =
      extract::ReadText(name.constData(), AAnsi.Core(), sink, MaxFileBytes(), {Calls().Open, Calls().Read});
  switch (outcome.status) {
    case extract::ReadStatus::kOk:
      break;
    case extract::ReadStatus::kOpenFailed:
      throw EFOpenError(FullPath(AFileName), outcome.error);
    case extract::ReadStatus::kReadFailed:
      throw EReadError();
    case extract::ReadStatus::kTooLarge:
      throw ETooLarge(FullPath(AFileName));
  }
  if (AStamp != nullptr) *AStamp = outcome.stamp;
  return sink.Builder.Finish();
}

void WriteTextFile(const QString& AFileName, QStringView AText, const TCodePage& AAnsi) {
  const QByteArray bytes = AAnsi.Encode(AText);
  FileDescriptor fd(
      Calls().Open(FileNameBytes(AFileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw EFCreateError(FullPath(AFileName), errno);
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = Calls().Write(fd.Get(), p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError();
    p += n;
    left -= n;
  }
  // Some file systems report a failed write only when the file is closed.
  if (fd.Close() != 0) throw EWriteError();
}

}  // namespace platform
