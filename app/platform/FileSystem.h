// Folders, files and drives as the file controls see them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace platform {

// A file or folder name as the system holds it (any bytes but "/" and NUL)
// and as the tool shows it.
//
// FileNameText decodes the bytes with the locale's character set (the ANSI
// code page). A byte that does not decode, a control character and a
// backslash are escaped so that the text stays readable and every name
// has its own text: an undecodable byte or a control character is shown as
// "\xHH" (two upper-case hex digits), a backslash as "\\". Where the
// character set would not give the same bytes back for the decoded text,
// every byte above 0x7F of the name is escaped. FileNameBytes is the
// inverse: FileNameBytes(FileNameText(b)) == b for every b; characters
// typed by a person are encoded with the locale's character set, or as
// UTF-8 where it cannot hold them.
QString FileNameText(QByteArrayView ABytes);
QByteArray FileNameBytes(QStringView AText);

struct TFileName {
  QByteArray Bytes;  // the name on disk
  QString Text;      // FileNameText(Bytes)
};

// True when `AName` matches the wildcard pattern (`*` any run, `?` any one
// character), ignoring case.
bool MatchesMask(const QString& AName, const QString& APattern);

// The normal files in the folder `AFolder` (a path in bytes) whose shown
// names match `AMask`, ignoring case. The mask may hold several patterns
// separated by ";". Hidden files (names beginning with a dot), folders, and
// sockets, pipes and devices are left out, and so are links to them; a name
// matched by two patterns is listed once. Every name is listed whatever
// bytes it holds. Sorted alphabetically ignoring case.
std::vector<TFileName> ListFileNames(const QByteArray& AFolder, const QString& AMask);
// The shown names of the same files; `AFolder` is a shown path.
QStringList ListFiles(const QString& AFolder, const QString& AMask);

// The visible subfolders of `AFolder` (links to folders included), sorted
// ignoring case.
std::vector<TFileName> ListSubfolderNames(const QByteArray& AFolder);
QStringList ListSubfolders(const QString& AFolder);

// "Alphabetical ignoring case", the same under every locale: names compare
// by the code points of their case-folded text (simple Unicode case
// folding, so "A" equals "a" and "Ä" equals "ä"); names equal so compare by
// the code points of their text, then by their bytes. Chinese names thus
// come in code-point order, after Latin letters, and a character beyond
// U+FFFF after every character below it.
bool LessIgnoringCase(QStringView A, QStringView B);
void SortIgnoringCase(QStringList& ANames);
void SortIgnoringCase(std::vector<TFileName>& ANames);

// The process's current directory, in bytes and as shown text.
QByteArray CurrentDirectoryPath();
QString CurrentDirectory();
// Makes `AFolder` the current directory; throws EInOutError with the
// system's error number when it cannot be entered.
void ChangeDirectory(const QByteArray& AFolder);
void ChangeDirectory(const QString& AFolder);

enum class TDriveKind { Removable, Fixed, Network, Optical, Ram };

struct TDrive {
  QString Root;  // the mount point
  TDriveKind Kind = TDriveKind::Fixed;
  QString Label;   // volume label
  QString Remote;  // a network drive's remote resource
  QString Device;  // the mounted device or source, as the mount table names it
};

// What a mounted file system is, from its type, device and whether its block
// device is removable; nothing when it holds no files of its own (proc, sys,
// cgroup, the run-time tmpfs mounts and the like).
struct TMount {
  QString Root;
  QByteArray FileSystemType;
  QByteArray Device;
  QString Label;
  bool RemovableDevice = false;
};
bool IsPseudoFileSystem(const TMount& AMount);
TDrive MakeDrive(const TMount& AMount);

// The drives present: mounted file systems that hold files, in path order.
// Removable media are not read; only the kernel's mount table and the block
// devices' removable flags are.
std::vector<TDrive> ListDrives();

// A drive's entry in the drive selector: the mount point; for fixed, optical
// and RAM drives a blank and the volume label in lower case in square
// brackets (without a label, the device's name: "sdb1", "tmpfs"); for network
// drives a blank and the remote resource in lower case (the label in brackets
// when there is none); removable drives alone.
QString DriveEntryText(const TDrive& ADrive);

// The index of the drive holding `APath` (the one with the longest mount
// point above it), or -1.
int DriveIndexOf(const std::vector<TDrive>& ADrives, const QString& APath);

// The folders from `ARoot` down to `APath`, both included; `APath` must lie
// under `ARoot`.
QStringList PathLevels(const QString& ARoot, const QString& APath);
QList<QByteArray> PathLevelPaths(const QByteArray& ARoot, const QByteArray& APath);

}  // namespace platform
