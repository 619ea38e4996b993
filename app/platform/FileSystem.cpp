/*
 * Converts file names between raw bytes and readable text, lists folders, and describes the
 * mounted drives. System calls get bytes, while masks and sorting work on the text from
 * FileNameText, whose escapes let FileNameBytes recover the bytes. ReadFolder is the shared scan
 * behind the file and subfolder lists, and a predicate from the caller picks the entries. Drives
 * come from the mount table, pass IsPseudoFileSystem, get their kind in MakeDrive and are sorted
 * by root. A folder that cannot be opened gives an empty list, whereas ChangeDirectory throws.
 */
#include "FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "CodePage.h"
#include "Errors.h"

namespace platform {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Writes the high half of the byte, then the low half: 0x1B becomes "\x1B". The digits must be
// upper case, because HexValue accepts no others when the text is read back.
void AppendByteEscape(QString& AText, unsigned char AByte) {
  AText += u'\\';
  AText += u'x';
  AText += QLatin1Char(kHexDigits[AByte >> 4]);
  AText += QLatin1Char(kHexDigits[AByte & 0xF]);
}

bool IsControl(char16_t AChar) {
  return AChar < 0x20 || AChar == 0x7F;
}

// Appends decoded text, escaping backslashes and control characters.
void AppendEscaped(QString& AText, QStringView APiece) {
  for (QChar c : APiece) {
    if (c == u'\\') {
      // Doubling keeps a name that really contains the four characters "\x41" apart from the
      // escape for byte 0x41.
      AText += QStringLiteral("\\\\");
    } else if (IsControl(c.unicode())) {
      AppendByteEscape(AText, static_cast<unsigned char>(c.unicode()));
    } else {
      AText += c;
    }
  }
}

int HexValue(QChar AChar) {
  const char16_t c = AChar.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // Lower-case digits are refused too, so a typed "\x1b" stays ordinary text.
  return -1;
}

// A name of printable ASCII without a backslash is its own text.
bool IsPlainAscii(QByteArrayView ABytes) {
  for (char b : ABytes) {
    // char may be signed, and a byte from 0x80 up would then compare as negative.
    const auto c = static_cast<unsigned char>(b);
    if (c >= 0x80 || c == '\\' || IsControl(c)) return false;
  }
  return true;
}

// The next code point of `AText` from `AIndex` on; a lone surrogate stands
// for itself.
char32_t NextCodePoint(QStringView AText, qsizetype& AIndex) {
  // The caller must pass an index inside the text; it moves on by two units for a surrogate pair
  // and by one otherwise.
  const char16_t high = AText[AIndex++].unicode();
  if (QChar::isHighSurrogate(high) && AIndex < AText.size() && AText[AIndex].isLowSurrogate()) {
    return QChar::surrogateToUcs4(high, AText[AIndex++].unicode());
  }
  return high;
}

// Compares code point by code point, case-folded or as they are.
int CompareCodePoints(QStringView A, QStringView B, bool AFold) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < A.size() && j < B.size()) {
    // Comparing raw UTF-16 units would put surrogates, which start at 0xD800, before characters
    // such as U+FF21. Whole code points keep those beyond U+FFFF last.
    char32_t a = NextCodePoint(A, i);
    char32_t b = NextCodePoint(B, j);
    if (AFold) {
      a = QChar::toCaseFolded(a);
      b = QChar::toCaseFolded(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // All shared positions were equal, so the longer text comes later: "ab" before "abc".
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}

// A folder path joined with a name, in bytes.
QByteArray JoinPath(const QByteArray& AFolder, const QByteArray& AName) {
  // An empty folder means the current directory, as in ReadFolder, so the bare name is already a
  // valid relative path.
  if (AFolder.isEmpty()) return AName;
  return AFolder.endsWith('/') ? AFolder + AName : AFolder + '/' + AName;
}

// The visible entries of a folder (not "." and "..", no name beginning with
// a dot) for which `AKeep` holds, given the entry's name and full path.
template <class F>
std::vector<TFileName> ReadFolder(const QByteArray& AFolder, F AKeep) {
  std::vector<TFileName> names;
  DIR* folder = ::opendir(AFolder.isEmpty() ? "." : AFolder.constData());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    // Copies the name, since the next readdir() may overwrite the entry's buffer.
    const QByteArray name(entry->d_name);
    if (name.startsWith('.')) continue;
    TFileName file{name, FileNameText(name)};
    if (AKeep(file, JoinPath(AFolder, name))) names.push_back(std::move(file));
  }
  ::closedir(folder);
  return names;
}

QStringList Texts(const std::vector<TFileName>& ANames) {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(ANames.size()));
  for (const TFileName& name : ANames) texts << name.Text;
  return texts;
}

// Builds an anchored, case-insensitive expression: "*.TXT" turns into ".*\.TXT", which matches
// "a.txt" but not "a.txt.bak". The other characters are escaped so that a dot or bracket stands
// for itself, and the last option lets the wildcards match line breaks as well.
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
  // The root already ends in a slash; adding another would look for "//". For other folders the
  // added slash keeps "/mnt/ab" out of "/mnt/a".
  if (AFolder == QStringLiteral("/")) return APath.startsWith(u'/');
  return APath == AFolder || APath.startsWith(AFolder + u'/');
}

// Whether the block device behind a mount is marked removable by the kernel.
bool IsRemovableDevice(const QByteArray& ADevice) {
  // Network sources and names such as "tmpfs" have no block device to look up.
  if (!ADevice.startsWith("/dev/")) return false;
  // Follows links under /dev to the device node, whose last path part is the name used under
  // /sys/class/block.
  const QString name = QFileInfo(QFile::decodeName(ADevice)).canonicalFilePath().section(u'/', -1);
  if (name.isEmpty()) return false;
  QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  // A partition has the flag on its parent disk.
  for (int up = 0; up < 2 && !sysPath.isEmpty(); ++up) {
    // The resolved path of a partition lies inside its disk's folder, as in ".../sdb/sdb1". The
    // first pass looks in "sdb1", the second in "sdb"; a whole disk is answered in the first.
    QFile flag(sysPath + QStringLiteral("/removable"));
    if (flag.open(QIODevice::ReadOnly)) return flag.readAll().trimmed() == "1";
    sysPath = QFileInfo(sysPath).path();
  }
  return false;
}

// True for a normal file, or a link to one. A link to a device is no file
// to read: reading one could block or never end.
bool IsNormalFile(const QByteArray& APath) {
  struct stat info {};
  // stat() follows links, so the target's type decides, and a dangling link fails and counts as no
  // file.
  return ::stat(APath.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const QByteArray& APath) {
  struct stat info {};
  return ::stat(APath.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool MatchesMask(const QString& AName, const QString& APattern) {
  return MaskExpression(APattern).match(AName).hasMatch();
}

QString FileNameText(QByteArrayView ABytes) {
  if (IsPlainAscii(ABytes)) return QString::fromLatin1(ABytes.data(), ABytes.size());
  QString text;
  // Decoded runs go to the first callback and bytes that do not decode to the second, which keeps
  // both in their original order.
  AnsiCodePage().DecodePieces(
      ABytes, [&](QStringView APiece) { AppendEscaped(text, APiece); },
      [&](unsigned char AByte) { AppendByteEscape(text, AByte); });
  // The promise that each text leads back to its bytes is tested here rather than assumed.
  if (FileNameBytes(text) == ABytes) return text;
  // The character set maps some of these bytes and another sequence to the
  // same character: show every byte beyond ASCII by its value instead.
  text.clear();
  for (char b : ABytes) {
    const auto c = static_cast<unsigned char>(b);
    if (c >= 0x80) {
      // In this fallback byte 0xE9 is shown as "\xE9" even if it could be decoded, so no character
      // set is needed to read it back.
      AppendByteEscape(text, c);
    } else {
      AppendEscaped(text, QStringView(QString(QLatin1Char(b))));
    }
  }
  return text;
}

// Collects ordinary text as a run from `runStart` and flushes it whenever an escape begins. For
// `a\x1Bb` the run "a" is flushed at index 1, byte 0x1B is added, and the next run starts at index
// 5 with "b", giving three bytes.
QByteArray FileNameBytes(QStringView AText) {
  QByteArray bytes;
  bytes.reserve(AText.size());
  const TCodePage& page = AnsiCodePage();
  qsizetype runStart = 0;
  auto flush = [&](qsizetype AEnd) {
    if (AEnd <= runStart) return;
    const QStringView run = AText.sliced(runStart, AEnd - runStart);
    const QByteArray encoded = page.Encode(run);
    // Encoding can replace a character that the set lacks, so a run is accepted only when it
    // decodes to the same text.
    if (page.Decode(encoded) == run) {
      bytes += encoded;
      return;
    }
    // Some character has no form in the set: that one goes in UTF-8.
    for (qsizetype k = 0; k < run.size();) {
      const qsizetype start = k;
      // Steps by whole code points, so that a surrogate pair reaches toUtf8() as one character.
      NextCodePoint(run, k);
      const QStringView one = run.sliced(start, k - start);
      const QByteArray single = page.Encode(one);
      bytes += page.Decode(single) == one ? single : one.toUtf8();
    }
  };
  const qsizetype n = AText.size();
  qsizetype i = 0;
  while (i < n) {
    if (AText[i] != u'\\') {
      ++i;
      continue;
    }
    // Tested before the "\x" form. In the text `\\x41` the first two characters give one
    // backslash, and "x41" then remains plain text.
    if (i + 1 < n && AText[i + 1] == u'\\') {
      flush(i);
      bytes += '\\';
      i += 2;
      runStart = i;
    } else if (i + 3 < n && AText[i + 1] == u'x' && HexValue(AText[i + 2]) >= 0 &&
               HexValue(AText[i + 3]) >= 0) {
      flush(i);
      bytes += static_cast<char>(HexValue(AText[i + 2]) * 16 + HexValue(AText[i + 3]));
      i += 4;
      runStart = i;
    } else {
      // A backslash that starts no escape is itself (typed by a person).
      ++i;
    }
  }
  flush(n);
  return bytes;
}

bool LessIgnoringCase(QStringView A, QStringView B) {
  const int folded = CompareCodePoints(A, B, true);
  if (folded != 0) return folded < 0;
  // Names that differ just in case still need a fixed order: "A" (65) comes before "a" (97).
  return CompareCodePoints(A, B, false) < 0;
}

void SortIgnoringCase(QStringList& ANames) {
  std::stable_sort(ANames.begin(), ANames.end(),
                   [](const QString& A, const QString& B) { return LessIgnoringCase(A, B); });
}

void SortIgnoringCase(std::vector<TFileName>& ANames) {
  std::sort(ANames.begin(), ANames.end(), [](const TFileName& A, const TFileName& B) {
    if (LessIgnoringCase(A.Text, B.Text)) return true;
    if (LessIgnoringCase(B.Text, A.Text)) return false;
    // Keeps the order definite even if two entries have equal texts.
    return A.Bytes < B.Bytes;
  });
}

std::vector<TFileName> ListFileNames(const QByteArray& AFolder, const QString& AMask) {
  std::vector<QRegularExpression> patterns;
  // Patterns are trimmed, so "*.txt; *.doc" works with the blank. An empty mask yields no patterns
  // and therefore no files.
  for (const QString& pattern : AMask.split(u';', Qt::SkipEmptyParts)) {
    patterns.push_back(MaskExpression(pattern.trimmed()));
  }
  std::vector<TFileName> names = ReadFolder(AFolder, [&](const TFileName& AName, const QByteArray& APath) {
    const bool matched = std::any_of(patterns.begin(), patterns.end(), [&](const QRegularExpression& rx) {
      return rx.match(AName.Text).hasMatch();
    });
    // The mask is tested first, which saves a stat() call for names that do not match.
    return matched && IsNormalFile(APath);
  });
  SortIgnoringCase(names);
  return names;
}

QStringList ListFiles(const QString& AFolder, const QString& AMask) {
  return Texts(ListFileNames(FileNameBytes(AFolder), AMask));
}

std::vector<TFileName> ListSubfolderNames(const QByteArray& AFolder) {
  std::vector<TFileName> names =
      ReadFolder(AFolder, [](const TFileName&, const QByteArray& APath) { return IsFolder(APath); });
  SortIgnoringCase(names);
  return names;
}

QStringList ListSubfolders(const QString& AFolder) {
  return Texts(ListSubfolderNames(FileNameBytes(AFolder)));
}

QByteArray CurrentDirectoryPath() {
  QByteArray path(4096, Qt::Uninitialized);
  // getcwd() reports ERANGE when the buffer is too small; it is then doubled, 4096 to 8192 and so
  // on. Other errors fall back to Qt's idea of the current path.
  while (::getcwd(path.data(), static_cast<size_t>(path.size())) == nullptr) {
    if (errno != ERANGE) return QFile::encodeName(QDir::currentPath());
    path.resize(path.size() * 2);
  }
  // Cuts the buffer at the terminating NUL; the rest is uninitialized.
  path.truncate(static_cast<qsizetype>(std::strlen(path.constData())));
  return path;
}

QString CurrentDirectory() {
  return FileNameText(CurrentDirectoryPath());
}

void ChangeDirectory(const QByteArray& AFolder) {
  // Changes the directory for the whole process, so relative paths used elsewhere in it are
  // affected too.
  if (::chdir(AFolder.constData()) != 0) throw EInOutError(errno);
}

void ChangeDirectory(const QString& AFolder) {
  ChangeDirectory(FileNameBytes(AFolder));
}

bool IsPseudoFileSystem(const TMount& AMount) {
  static const std::set<QByteArray> kPseudo = {
      "autofs",    "binfmt_misc", "bpf",      "cgroup",          "cgroup2",    "configfs",
      "debugfs",   "devpts",      "devtmpfs", "efivarfs",        "fusectl",    "hugetlbfs",
      "mqueue",    "nsfs",        "proc",     "pstore",          "rpc_pipefs", "securityfs",
      "selinuxfs", "sysfs",       "tracefs",  "fuse.gvfsd-fuse", "fuse.portal"};
  // "tmpfs" is not in the set: such a mount is dropped if it lies in one of the areas below, and
  // otherwise becomes a RAM drive in MakeDrive.
  if (kPseudo.count(AMount.FileSystemType) != 0) return true;
  // Kernel and run-time areas, whatever their file system.
  for (const char* area : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"}) {
    // Compares whole path parts, so "/dev/shm" is dropped but a mount at "/devel" is kept.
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
  drive.Device = QFile::decodeName(AMount.Device);
  // The file system type is tested before the removable flag, so a disc in a drive marked
  // removable counts as optical.
  if (kNetwork.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Network;
    drive.Remote = QFile::decodeName(AMount.Device);
  } else if (kOptical.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Optical;
  } else if (kRam.count(AMount.FileSystemType) != 0) {
    drive.Kind = TDriveKind::Ram;
  } else if (AMount.RemovableDevice) {
    drive.Kind = TDriveKind::Removable;
    // ListDrives leaves this label empty already; clearing it here gives the same result for a
    // TMount filled in by another caller.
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
  // Sorting brings equal roots together, which std::unique needs, as it compares neighbours only.
  // A mount point that is listed twice thus appears once.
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
      // Without a remote name a network drive goes on to the label and device rules below.
      break;
    case TDriveKind::Fixed:
    case TDriveKind::Optical:
    case TDriveKind::Ram:
      break;
  }
  // Without a label, the device's own name tells the drives apart, as file
  // managers show it; with neither, the mount point alone.
  QString name = ADrive.Label.toLower();
  // "/dev/sdb1" gives "sdb1". For a name without a slash, lastIndexOf() returns -1, so mid(0)
  // keeps all of "tmpfs".
  if (name.isEmpty()) name = ADrive.Device.mid(ADrive.Device.lastIndexOf(u'/') + 1);
  if (name.isEmpty()) return ADrive.Root;
  return ADrive.Root + QStringLiteral(" [") + name + u']';
}

int DriveIndexOf(const std::vector<TDrive>& ADrives, const QString& APath) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(ADrives.size()); ++i) {
    // For "/home/a" both "/" and "/home" match, and the longer root "/home" wins. With equal
    // lengths the earlier drive stays.
    if (StartsWithFolder(APath, ADrives[i].Root) &&
        (best < 0 || ADrives[i].Root.size() > ADrives[best].Root.size())) {
      best = i;
    }
  }
  return best;
}

QList<QByteArray> PathLevelPaths(const QByteArray& ARoot, const QByteArray& APath) {
  QList<QByteArray> levels{ARoot};
  QByteArray current = ARoot;
  // The root is removed by length, so the path must start with it. Root "/mnt" and path "/mnt/a/b"
  // leave "/a/b", whose empty first part is skipped, giving "/mnt", "/mnt/a" and "/mnt/a/b".
  for (const QByteArray& part : APath.mid(ARoot.size()).split('/')) {
    if (part.isEmpty()) continue;
    current = JoinPath(current, part);
    levels << current;
  }
  return levels;
}

QStringList PathLevels(const QString& ARoot, const QString& APath) {
  QStringList levels{ARoot};
  QString rest = APath.mid(ARoot.size());
  QString current = ARoot;
  for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
    // Adds a slash only where the path so far lacks one, so root "/" leads to "/a" and not "//a".
    current = current.endsWith(u'/') ? current + part : current + u'/' + part;
    levels << current;
  }
  return levels;
}

}  // namespace platform
