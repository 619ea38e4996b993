// Helpers for the stress tests: real file systems that refuse what a test
// needs refused, even to root.
//
// The tests run as root, where file modes stop nothing. Where the machine
// allows it they mount what they need (a small tmpfs, a read-only tmpfs) in a
// mount namespace of their own, so nothing they mount is seen outside the
// test process or outlives it; files are made read-only with the immutable
// attribute. Callers fall back to a failure injected at the file layer
// (platform::SetFileCalls) where neither works.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <memory>

namespace stresssupport {

// Moves the process into a mount namespace of its own whose mounts do not
// propagate back. Must run before the process starts any thread. False when
// the system does not allow it (no CAP_SYS_ADMIN); mounts are then not tried.
inline bool& PrivateMountsFlag() {
  static bool flag = false;
  return flag;
}

inline bool EnterPrivateMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  PrivateMountsFlag() = true;
  return true;
}

// A tmpfs mounted on a folder for the lifetime of the object.
class TTmpfs {
 public:
  // Mounts a tmpfs with `AOptions` (e.g. "size=64k") on `AFolder`, which
  // must exist. Returns nothing when mounting is not possible here.
  static std::unique_ptr<TTmpfs> Mount(const QString& AFolder, const char* AOptions) {
    if (!PrivateMountsFlag()) return nullptr;
    const QByteArray path = QFile::encodeName(AFolder);
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, AOptions) != 0) return nullptr;
    return std::unique_ptr<TTmpfs>(new TTmpfs(path));
  }
  ~TTmpfs() { ::umount2(fPath.constData(), MNT_DETACH); }
  TTmpfs(const TTmpfs&) = delete;
  TTmpfs& operator=(const TTmpfs&) = delete;

  // Makes the file system read-only; false when the system refuses.
  bool MakeReadOnly() {
    return ::mount(nullptr, fPath.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  explicit TTmpfs(QByteArray APath) : fPath(std::move(APath)) {}
  QByteArray fPath;
};

// Sets or clears a file's immutable attribute (no one, root included, may
// open it for writing); false when the file system or the system refuses.
inline bool SetImmutable(const QString& APath, bool AOn) {
  const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = AOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Clears the immutable attribute again when it goes, so that the temporary
// folder can be removed.
class TImmutableFile {
 public:
  static std::unique_ptr<TImmutableFile> Make(const QString& APath) {
    if (!SetImmutable(APath, true)) return nullptr;
    return std::unique_ptr<TImmutableFile>(new TImmutableFile(APath));
  }
  ~TImmutableFile() { SetImmutable(fPath, false); }
  TImmutableFile(const TImmutableFile&) = delete;
  TImmutableFile& operator=(const TImmutableFile&) = delete;

 private:
  explicit TImmutableFile(QString APath) : fPath(std::move(APath)) {}
  QString fPath;
};

// Set EMAIL_STRESS_INJECT=1 to take the injected failures even where the
// machine could make them real, so that the fallback itself gets exercised.
inline bool ForceInjected() {
  return qEnvironmentVariableIntValue("EMAIL_STRESS_INJECT") != 0;
}

}  // namespace stresssupport
