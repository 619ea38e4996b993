// Folders, files and drives as the file controls see them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

// True when `AName` matches the wildcard pattern (`*` any run, `?` any one
// character), ignoring case.
bool MatchesMask(const QString& AName, const QString& APattern);

// Names of the normal files in `AFolder` that match `AMask`, ignoring case.
// The mask may hold several patterns separated by ";". Hidden files (names
// beginning with a dot), folders, and sockets, pipes and devices are left
// out, and so are links to them; a name matched by two patterns is listed
// once. Sorted alphabetically ignoring case.
QStringList ListFiles(const QString& AFolder, const QString& AMask);

// Names of the visible subfolders of `AFolder`, sorted ignoring case.
QStringList ListSubfolders(const QString& AFolder);

// Sorts names alphabetically ignoring case; names equal but for case keep a
// fixed order.
void SortIgnoringCase(QStringList& ANames);

// The process's current directory.
QString CurrentDirectory();
// Makes `AFolder` the current directory; throws EInOutError with the
// system's error number when it cannot be entered.
void ChangeDirectory(const QString& AFolder);

enum class TDriveKind { Removable, Fixed, Network, Optical, Ram };

struct TDrive {
  QString Root;  // the mount point
  TDriveKind Kind = TDriveKind::Fixed;
  QString Label;   // volume label
  QString Remote;  // a network drive's remote resource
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
// brackets; for network drives a blank and the remote resource in lower case
// (the label in brackets when there is none); removable drives alone.
QString DriveEntryText(const TDrive& ADrive);

// The index of the drive holding `APath` (the one with the longest mount
// point above it), or -1.
int DriveIndexOf(const std::vector<TDrive>& ADrives, const QString& APath);

// The folders from `ARoot` down to `APath`, both included; `APath` must lie
// under `ARoot`.
QStringList PathLevels(const QString& ARoot, const QString& APath);

}  // namespace platform
