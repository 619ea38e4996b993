// The file controls: a drive selector driving a folder list driving a file
// list, and a file-type selector giving the file list its mask. The process's
// current directory always equals the folder that the file list shows.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "FileSystem.h"

namespace platform {

class TFileListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TFileListBox(QWidget* AParent = nullptr);

  // The listed folder as shown, and as the system names it.
  const QString& Directory() const { return fDirectory; }
  const QByteArray& DirectoryPath() const { return fPath; }
  // Makes `AFolder` the current directory and lists its files; throws
  // EInOutError when it cannot be entered (the list is then unchanged).
  void SetDirectory(const QString& AFolder);
  void SetDirectoryPath(const QByteArray& AFolder);

  const QString& Mask() const { return fMask; }
  // Re-reads only when the mask differs from the current one.
  void SetMask(const QString& AMask);

  // Makes the folder the current directory again and re-reads its files.
  void ReadFileNames();

  int Count() const { return count(); }
  // The entry at `AIndex`, a bare file name as shown; throws EListError
  // when there is no such entry.
  QString Item(int AIndex) const;
  // The same entry's name as the system holds it, the bytes to open it by.
  QByteArray ItemFileName(int AIndex) const;

 private:
  QString fDirectory;
  QByteArray fPath;
  QString fMask = QStringLiteral("*.TXT");
};

class TDirectoryListBox : public QListWidget {
  Q_OBJECT

 public:
  explicit TDirectoryListBox(QWidget* AParent = nullptr);

  void SetFileList(TFileListBox* AFileList) { fFileList = AFileList; }
  // Tells the root (a drive's mount point) whose levels the list shows
  // first for a folder; "/" until set.
  void SetRootOf(std::function<QString(const QString&)> ARootOf) { fRootOf = std::move(ARootOf); }

  const QString& Directory() const { return fDirectory; }
  const QByteArray& DirectoryPath() const { return fPath; }
  // Enters `AFolder`: it becomes the current directory, the list is rebuilt
  // for it and the file list re-reads. Throws EInOutError when it cannot be
  // entered; then nothing changes.
  void SetDirectory(const QString& AFolder);
  void SetDirectoryPath(const QByteArray& AFolder);

  // Opens the folder of the line at `ARow`, showing an error in the error
  // box.
  void OpenRow(int ARow);

 signals:
  // A folder has been entered.
  void DirectoryChanged(const QString& AFolder);

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override;

 private:
  void Rebuild();

  TFileListBox* fFileList = nullptr;
  std::function<QString(const QString&)> fRootOf;
  QString fDirectory;
  QByteArray fPath;
};

class TDriveComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TDriveComboBox(QWidget* AParent = nullptr);

  void SetDirList(TDirectoryListBox* ADirList);
  // Replaces the drives on offer (ListDrives() at construction).
  void SetDrives(std::vector<TDrive> ADrives);
  const std::vector<TDrive>& Drives() const { return fDrives; }

  // The chosen drive's mount point.
  QString Drive() const;

  // Chooses the drive at `AIndex`: its last folder of this run (its root
  // when none) is entered. When that fails the error box reports it; the
  // selector keeps showing the chosen drive and the lists stay as they were.
  void ChooseDrive(int AIndex);

  // Follows the folder list: shows the drive holding `AFolder` and remembers
  // the folder as that drive's last one.
  void FollowDirectory(const QString& AFolder);

 private:
  std::vector<TDrive> fDrives;
  std::map<QString, QByteArray> fLastFolder;
  TDirectoryListBox* fDirList = nullptr;
};

class TFilterComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TFilterComboBox(QWidget* AParent = nullptr);

  void SetFileList(TFileListBox* AFileList) { fFileList = AFileList; }
  // "description|mask|description|mask...": the selector shows the
  // descriptions; choosing one gives its mask to the file list.
  void SetFilter(const QString& AFilter);
  // The mask of the current entry.
  QString Mask() const;

 private:
  QStringList fMasks;
  TFileListBox* fFileList = nullptr;
};

}  // namespace platform
