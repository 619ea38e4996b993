#include "FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <set>

#include "Errors.h"

namespace platform {

namespace {

bool LessIgnoringCase(const QString& A, const QString& B) {
  const int c = A.compare(B, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : A < B;
}

QRegularExpression MaskExpression(const QString& APattern) {
  QString rx;
  rx.reserve(APattern.size() * 2 + 4);
  for (QChar c : APattern) {
    if (c == u'*') {
      rx += QStringLiteral(".*");
    } else if (c == u'?') {
      rx += u'.';
    } else {
      rx += QRegularExpression::escape(QString(c));
    }
  }
  return QRegularExpression(
      QRegularExpression::anchoredPattern(rx),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

bool StartsWithFolder(const QString& APath, const QString& AFolder) {
  if (AFolder == QStringLiteral("/")) return APath.startsWith(u'/');
  return APath == AFolder || APath.startsWith(AFolder + u'/');
}

// Whether the block device behind a mount is marked removable by the kernel.
bool IsRemovableDevice(const QByteArray& ADevice) {
  if (!ADevice.startsWith("/dev/")) return false;
  const QString name = QFileInfo(QFile::decodeName(ADevice)).canonicalFilePath().section(u'/', -1);
  if (name.isEmpty()) return false;
  QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  // A partition has the flag on its parent disk.
  for (int up = 0; up < 2 && !sysPath.isEmpty(); ++up) {
    QFile flag(sysPath + QStringLiteral("/removable"));
    if (flag.open(QIODevice::ReadOnly)) return flag.readAll().trimmed() == "1";
    sysPath = QFileInfo(sysPath).path();
  }
  return false;
}

// True for a normal file, or a link to one. QDir counts a link to a device
// as a file; reading one could block or never end.
bool IsNormalFile(const QString& APath) {
  struct stat info {};
  return ::stat(QFile::encodeName(APath).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool MatchesMask(const QString& AName, const QString& APattern) {
  return MaskExpression(APattern).match(AName).hasMatch();
}

void SortIgnoringCase(QStringList& ANames) {
  std::sort(ANames.begin(), ANames.end(), LessIgnoringCase);
}

QStringList ListFiles(const QString& AFolder, const QString& AMask) {
  const QDir folder(AFolder);
  const QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
  std::set<QString> found;
  for (const QString& pattern : AMask.split(u';', Qt::SkipEmptyParts)) {
    const QRegularExpression rx = MaskExpression(pattern.trimmed());
    for (const QString& name : names) {
      if (rx.match(name).hasMatch() && found.count(name) == 0 && IsNormalFile(folder.filePath(name))) {
        found.insert(name);
      }
    }
  }
  QStringList result(found.begin(), found.end());
  SortIgnoringCase(result);
  return result;
}

QStringList ListSubfolders(const QString& AFolder) {
  QStringList names = QDir(AFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
  SortIgnoringCase(names);
  return names;
}

QString CurrentDirectory() {
  return QDir::currentPath();
}

void ChangeDirectory(const QString& AFolder) {
  if (::chdir(QFile::encodeName(AFolder).constData()) != 0) throw EInOutError(errno);
}

bool IsPseudoFileSystem(const TMount& AMount) {
  static const std::set<QByteArray> kPseudo = {
      "autofs",    "binfmt_misc", "bpf",      "cgroup",          "cgroup2",    "configfs",
      "debugfs",   "devpts",      "devtmpfs", "efivarfs",        "fusectl",    "hugetlbfs",
      "mqueue",    "nsfs",        "proc",     "pstore",          "rpc_pipefs", "securityfs",
      "selinuxfs", "sysfs",       "tracefs",  "fuse.gvfsd-fuse", "fuse.portal"};
  if (kPseudo.count(AMount.FileSystemType) != 0) return true;
  // Kernel and run-time areas, whatever their file system.
  for (const char* area : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"}) {
    if (StartsWithFolder(AMount.Root, QString::fromLatin1(area))) return true;
  }
  return false;
}

TDrive MakeDrive(const TMount& AMount) {
  static const std::set<QByteArray> kNetwork = {"nfs",        "nfs4",        "cifs", "smb3",      "smbfs",
                                                "9p",         "afs",         "ceph", "glusterfs", "ncpfs",
                                                "fuse.sshfs", "fuse.rclone", "davfs"};
  static const std::set<QByteArray> kOptical = {"iso9660", "udf"};
  static const std::set<QByteArray> kRam = {"tmpfs", "ramfs"};
  TDrive drive;
  drive.Root = AMount.Root;
  drive.Label = AMount.Label;
  if (kNetwork.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Network;
    drive.Remote = QFile::decodeName(AMount.Device);
  } else if (kOptical.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Optical;
  } else if (kRam.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Ram;
  } else if (AMount.RemovableDevice) {
    drive.Kind = TDriveKind::Removable;
    drive.Label.clear();
  } else {
    drive.Kind = TDriveKind::Fixed;
  }
  return drive;
}

std::vector<TDrive> ListDrives() {
  std::vector<TDrive> drives;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    TMount mount;
    mount.Root = volume.rootPath();
    mount.FileSystemType = volume.fileSystemType();
    mount.Device = volume.device();
    mount.RemovableDevice = IsRemovableDevice(mount.Device);
    // The label comes from the udev name links, not from the medium.
    if (!mount.RemovableDevice) mount.Label = volume.name();
    if (IsPseudoFileSystem(mount)) continue;
    drives.push_back(MakeDrive(mount));
  }
  std::sort(drives.begin(), drives.end(), [](const TDrive& A, const TDrive& B) { return A.Root < B.Root; });
  drives.erase(std::unique(drives.begin(), drives.end(),
                           [](const TDrive& A, const TDrive& B) { return A.Root == B.Root; }),
               drives.end());
  return drives;
}

QString DriveEntryText(const TDrive& ADrive) {
  switch (ADrive.Kind) {
    case TDriveKind::Removable:
      return ADrive.Root;
    case TDriveKind::Network:
      if (!ADrive.Remote.isEmpty()) return ADrive.Root + u' ' + ADrive.Remote.toLower();
      break;
    case TDriveKind::Fixed:
    case TDriveKind::Optical:
    case TDriveKind::Ram:
      break;
  }
  return ADrive.Root + QStringLiteral(" [") + ADrive.Label.toLower() + u']';
}

int DriveIndexOf(const std::vector<TDrive>& ADrives, const QString& APath) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(ADrives.size()); ++i) {
    if (StartsWithFolder(APath, ADrives[i].Root) &&
        (best < 0 || ADrives[i].Root.size() > ADrives[best].Root.size())) {
      best = i;
    }
  }
  return best;
}

QStringList PathLevels(const QString& ARoot, const QString& APath) {
  QStringList levels{ARoot};
  QString rest = APath.mid(ARoot.size());
  QString current = ARoot;
  for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
    current = current.endsWith(u'/') ? current + part : current + u'/' + part;
    levels << current;
  }
  return levels;
}

}  // namespace platform
