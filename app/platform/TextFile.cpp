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
#include "FileSystem.h"

namespace platform {

namespace {

QString DecodeUtf16(QByteArrayView ABytes, bool ABigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
  const qsizetype n = ABytes.size();
  QString text(n / 2 + n % 2, Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i + 1 < n; i += 2) {
    *out++ = ABigEndian ? static_cast<char16_t>((p[i] << 8) | p[i + 1])
                        : static_cast<char16_t>(p[i] | (p[i + 1] << 8));
  }
  if (n % 2 != 0) *out = QChar::ReplacementCharacter;
  return text;
}

bool StartsWith(QByteArrayView ABytes, std::initializer_list<unsigned char> AMark) {
  if (ABytes.size() < static_cast<qsizetype>(AMark.size())) return false;
  qsizetype i = 0;
  for (unsigned char b : AMark) {
    if (static_cast<unsigned char>(ABytes[i++]) != b) return false;
  }
  return true;
}

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int AFd) : fFd(AFd) {}
  ~FileDescriptor() {
    if (fFd >= 0) ::close(fFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fFd; }
  // Closes now; returns errno on failure, else 0.
  int Close() {
    const int r = ::close(fFd);
    fFd = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fFd;
};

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

std::atomic<qint64> gMaxFileBytes{0};

// The first number in a file such as /sys/fs/cgroup/memory.max; -1 when
// there is none ("max", no such file).
qint64 NumberInFile(const QString& APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const qint64 value = file.readLine().trimmed().toLongLong(&ok);
  return ok && value > 0 ? value : -1;
}

qint64 MachineMemory() {
  qint64 memory = static_cast<qint64>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE);
  // The memory limits of this process's own control group (cgroup v2
  // "0::/path", v1 "N:memory:/path") and of the root.
  QStringList limits = {QStringLiteral("/sys/fs/cgroup/memory.max"),
                        QStringLiteral("/sys/fs/cgroup/memory/memory.limit_in_bytes")};
  QFile groups(QStringLiteral("/proc/self/cgroup"));
  if (groups.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : groups.readAll().split('\n')) {
      const QList<QByteArray> fields = line.split(':');
      if (fields.size() < 3) continue;
      const QString path = QString::fromLocal8Bit(fields.mid(2).join(':'));
      if (fields[1].isEmpty())
        limits << QStringLiteral("/sys/fs/cgroup") + path + QStringLiteral("/memory.max");
      if (fields[1] == "memory")
        limits << QStringLiteral("/sys/fs/cgroup/memory") + path + QStringLiteral("/memory.limit_in_bytes");
    }
  }
  for (const QString& limit : limits) {
    const qint64 value = NumberInFile(limit);
    if (value > 0 && (memory <= 0 || value < memory)) memory = value;
  }
  return memory > 0 ? memory : qint64(1) << 30;
}

TFileStamp StampOfInfo(const struct stat& AInfo) {
  TFileStamp stamp;
  stamp.Device = AInfo.st_dev;
  stamp.Inode = AInfo.st_ino;
  stamp.Size = AInfo.st_size;
  stamp.ModifiedNs = qint64(AInfo.st_mtim.tv_sec) * 1000000000 + AInfo.st_mtim.tv_nsec;
  stamp.ChangedNs = qint64(AInfo.st_ctim.tv_sec) * 1000000000 + AInfo.st_ctim.tv_nsec;
  return stamp;
}

// The length of the longest prefix of `ABytes` that decodes on its own as
// it would within the whole text: for a character set without shift
// states, a byte below 0x40 is a character of its own in every code page a
// file may be in (UTF-8 and the double-byte sets use larger bytes only, in
// a sequence's lead and trail), so a piece can end after one.
qsizetype DecodablePrefix(QByteArrayView ABytes) {
  for (qsizetype i = ABytes.size(); i > 0; --i) {
    if (static_cast<unsigned char>(ABytes[i - 1]) < 0x40) return i;
  }
  return 0;
}

}  // namespace

ETooLarge::ETooLarge(const QString& AFileName)
    : Exception(QStringLiteral("File \"%1\" is too large to hold").arg(AFileName)) {}

qint64 MaxFileBytes() {
  const qint64 set = gMaxFileBytes.load();
  if (set > 0) return set;
  static const qint64 machine = MachineMemory() / 8;
  return machine;
}

void SetMaxFileBytes(qint64 ABytes) {
  gMaxFileBytes.store(ABytes);
}

TFileStamp StampOf(const QString& AFileName) {
  struct stat info {};
  if (::stat(FileNameBytes(AFileName).constData(), &info) != 0) return {};
  return StampOfInfo(info);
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
  FileDescriptor fd(
      Calls().Open(FileNameBytes(AFileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (fd.Get() < 0) throw EFOpenError(FullPath(AFileName), errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EReadError();
  const qint64 limit = MaxFileBytes();
  if (info.st_size > limit) throw ETooLarge(FullPath(AFileName));
  if (AStamp != nullptr) *AStamp = StampOfInfo(info);

  // Pieces of at most 4 MB: read, decoded and added to the pane's text one
  // by one. The bytes that do not decode on their own yet (the rest of a
  // sequence, an odd byte of UTF-16) wait for the next piece.
  const qsizetype piece =
      std::clamp<qsizetype>(static_cast<qsizetype>(info.st_size) + 1, 4096, 4 * 1024 * 1024);
  std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(piece)]);
  qsizetype room = piece;
  qsizetype held = 0;  // bytes in `bytes` not decoded yet
  qint64 total = 0;    // bytes read
  int encoding = -1;   // 0 UTF-16 LE, 1 UTF-16 BE, 2 UTF-8, 3 ANSI; -1 not known yet
  std::optional<TCodePage> utf8;
  TPaneTextBuilder builder;
  // Room for the text and for a line break made CR LF every eight units: a
  // text that needs more grows once (reserved pages cost no memory until
  // they are written).
  builder.Reserve(static_cast<qsizetype>(info.st_size) + static_cast<qsizetype>(info.st_size) / 8 + 16);
  bool open = true;  // the text has not been cut at a U+0000
  // For UTF-8, runs of ASCII go into the text directly, the rest through
  // the code page (which decodes the bytes between two ASCII runs alike
  // alone and within the whole text).
  auto decodeRuns = [&](QByteArrayView APiece, const TCodePage& ACodePage) {
    const auto* p = reinterpret_cast<const unsigned char*>(APiece.data());
    const qsizetype n = APiece.size();
    qsizetype i = 0;
    while (i < n && open) {
      qsizetype start = i;
      while (i < n && p[i] < 0x80) ++i;
      if (i > start) open = builder.AddAscii(APiece.sliced(start, i - start));
      start = i;
      while (i < n && p[i] >= 0x80) ++i;
      if (i > start && open) open = builder.Add(ACodePage.Decode(APiece.sliced(start, i - start)));
    }
  };
  auto decode = [&](QByteArrayView APiece) {
    if (!open) return;
    if (encoding == 2 || (encoding == 3 && AAnsi.AsciiRuns())) {
      if (encoding == 2 && !utf8) utf8.emplace("UTF-8");
      decodeRuns(APiece, encoding == 2 ? *utf8 : AAnsi);
      return;
    }
    switch (encoding) {
      case 0:
      case 1:
        open = builder.Add(DecodeUtf16(APiece, encoding == 1));
        break;
      case 2:
        if (!utf8) utf8.emplace("UTF-8");
        open = builder.Add(utf8->Decode(APiece));
        break;
      default:
        open = builder.Add(AAnsi.Decode(APiece));
    }
  };
  bool end = false;
  while (!end) {
    if (room < held + piece) {
      // A piece that could not be decoded yet (no byte that ends one).
      std::unique_ptr<char[]> larger(new char[static_cast<size_t>(held + piece)]);
      std::copy(bytes.get(), bytes.get() + held, larger.get());
      bytes = std::move(larger);
      room = held + piece;
    }
    const ssize_t n = Calls().Read(fd.Get(), bytes.get() + held, static_cast<size_t>(piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    end = n == 0;
    total += n;
    if (total > limit) throw ETooLarge(FullPath(AFileName));
    held += n;
    QByteArrayView view(bytes.get(), held);
    if (encoding < 0) {
      // The mark needs the first three bytes (or the whole file when it is
      // shorter).
      if (held < 3 && !end) continue;
      if (StartsWith(view, {0xFF, 0xFE})) {
        encoding = 0;
        view = view.sliced(2);
      } else if (StartsWith(view, {0xFE, 0xFF})) {
        encoding = 1;
        view = view.sliced(2);
      } else if (StartsWith(view, {0xEF, 0xBB, 0xBF})) {
        encoding = 2;
        view = view.sliced(3);
      } else {
        encoding = 3;
      }
    }
    qsizetype ready = view.size();
    if (!end) ready = encoding <= 1 ? ready - ready % 2 : DecodablePrefix(view);
    if (ready > 0 || end) decode(view.first(ready));
    if (AOnGrown && ready > 0) AOnGrown(builder.Built());
    const qsizetype rest = view.size() - ready;
    std::copy(view.end() - rest, view.end(), bytes.get());
    held = rest;
  }
  return builder.Finish();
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
