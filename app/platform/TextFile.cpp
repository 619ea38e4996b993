/*
 * Moves text between files and panes and turns failures into exceptions. Opening, reading and
 * writing go through the replaceable table gCalls. Reading hands a sink to the core, which feeds a
 * text builder piece by piece, and the outcome's status then decides between the finished text and
 * an exception. Writing encodes the whole text first and then loops until its bytes are out.
 */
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

using extract::FileDescriptor;

// ::open takes variable arguments, so its address does not fit the table's three-parameter
// pointer; this wrapper does.
int SystemOpen(const char* APath, int AFlags, mode_t AMode) {
  return ::open(APath, AFlags, AMode);
}

TFileCalls gCalls = {SystemOpen, ::read, ::write};

const TFileCalls& Calls() {
  return gCalls;
}

// Gives the errors a full name: "a.txt" in "/home/u" becomes "/home/u/a.txt".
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
  // The temporary bytes live until the full expression ends, so the pointer is valid throughout
  // the call.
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
    // A file of 8000 bytes reserves 8000 + 1000 + 16 = 9016 units.
    void Opened(int64_t ASize) override {
      // Room for the text and for a line break made CR LF every eight
      // units: a text that needs more grows once (reserved pages cost no
      // memory until they are written).
      Builder.Reserve(static_cast<qsizetype>(ASize) + static_cast<qsizetype>(ASize) / 8 + 16);
    }
    void Grown() override {
      // Calling an empty std::function throws, so it is tested first.
      if (*OnGrown) (*OnGrown)(Builder.Built());
    }
  } sink;
  sink.OnGrown = &AOnGrown;
  // Kept in a variable because the core gets a bare pointer into it.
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
  // Reached after a complete read alone, so a failed one leaves the caller's stamp untouched.
  if (AStamp != nullptr) *AStamp = outcome.stamp;
  return sink.Builder.Finish();
}

void WriteTextFile(const QString& AFileName, QStringView AText, const TCodePage& AAnsi) {
  // Encoded before the file is opened, since O_TRUNC empties an existing file at once.
  const QByteArray bytes = AAnsi.Encode(AText);
  FileDescriptor fd(
      Calls().Open(FileNameBytes(AFileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.Get() < 0) throw EFCreateError(FullPath(AFileName), errno);
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  // An empty text skips the loop and leaves an empty file.
  while (left > 0) {
    const ssize_t n = Calls().Write(fd.Get(), p, static_cast<size_t>(left));
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; otherwise the loop could spin without progress.
    if (n <= 0) throw EWriteError();
    // A write may take part of the bytes: after 4096 of 10000, the next one starts there with 5904
    // left.
    p += n;
    left -= n;
  }
  // Some file systems report a failed write only when the file is closed.
  if (fd.Close() != 0) throw EWriteError();
}

}  // namespace platform
