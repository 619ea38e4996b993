/*
 * Links four widgets into one file chooser, in which a drive or folder choice decides which files
 * are listed and a filter decides their mask. Folder changes go down by direct calls to
 * SetDirectoryPath, from drive selector to folder list to file list, and come back up through the
 * DirectoryChanged signal, which makes the drive selector follow. Folders are held twice, as bytes
 * for the system and as text for display, and list items carry the bytes in their data roles. The
 * setters let exceptions through; the handlers of user actions run them inside HandleErrors.
 */
#include "FileControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "Dialogs.h"
#include "Errors.h"

namespace platform {

namespace {

constexpr int kFileRowHeight = 13;
constexpr int kIndentStep = 8;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
// A file list entry's name as the system holds it.
constexpr int kFileNameRole = Qt::UserRole + 3;

// Indents a folder line by its depth.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Shifts the left edge of a copy of the option, since the one passed in is const. At level 2 the
  // line starts 16 pixels further right.
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    QStyleOptionViewItem option(AOption);
    option.rect.setLeft(option.rect.left() + AIndex.data(kLevelRole).toInt() * kIndentStep);
    QStyledItemDelegate::paint(APainter, option, AIndex);
  }
  QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    // The width grows by the same indent that paint() applies, so the view's scroll range still
    // covers the end of a deep line.
    size.rwidth() += AIndex.data(kLevelRole).toInt() * kIndentStep;
    return size;
  }
};

QIcon StandardIcon(QStyle::StandardPixmap APixmap) {
  return QApplication::style()->standardIcon(APixmap);
}

}  // namespace

// --- TFileListBox ---

TFileListBox::TFileListBox(QWidget* AParent) : QListWidget(AParent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Lets the view measure one row and reuse the result; this holds because ReadFileNames gives
  // each item the same size hint.
  setUniformItemSizes(true);
}

void TFileListBox::SetDirectory(const QString& AFolder) {
  SetDirectoryPath(FileNameBytes(AFolder));
}

void TFileListBox::SetDirectoryPath(const QByteArray& AFolder) {
  // Must come first: when it throws, neither the fields nor the rows have been touched yet.
  ChangeDirectory(AFolder);
  fPath = AFolder;
  fDirectory = FileNameText(AFolder);
  ReadFileNames();
}

void TFileListBox::SetMask(const QString& AMask) {
  if (AMask == fMask) return;
  fMask = AMask;
  ReadFileNames();
}

void TFileListBox::ReadFileNames() {
  // Before a folder has been set, a new mask is just stored; entering an empty path would fail.
  if (fPath.isEmpty()) return;
  // The current directory belongs to the whole process and may have moved since the last read.
  // Entering it before clear() keeps the old rows if the folder is gone.
  ChangeDirectory(fPath);
  clear();
  for (const TFileName& name : ListFileNames(fPath, fMask)) {
    auto* item = new QListWidgetItem(name.Text, this);
    item->setData(kFileNameRole, name.Bytes);
    item->setSizeHint(QSize(0, kFileRowHeight));
  }
}

QString TFileListBox::Item(int AIndex) const {
  // item() returns null for an index out of range, so the check has to precede the call to text().
  if (AIndex < 0 || AIndex >= count()) throw EListError(AIndex);
  return item(AIndex)->text();
}

QByteArray TFileListBox::ItemFileName(int AIndex) const {
  if (AIndex < 0 || AIndex >= count()) throw EListError(AIndex);
  return item(AIndex)->data(kFileNameRole).toByteArray();
}

// --- TDirectoryListBox ---

TDirectoryListBox::TDirectoryListBox(QWidget* AParent) : QListWidget(AParent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A view does not take ownership of its delegate; the parent argument gets it deleted with the
  // list.
  setItemDelegate(new TIndentDelegate(this));
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* AItem) { OpenRow(row(AItem)); });
}

void TDirectoryListBox::SetDirectory(const QString& AFolder) {
  SetDirectoryPath(FileNameBytes(AFolder));
}

void TDirectoryListBox::SetDirectoryPath(const QByteArray& AFolder) {
  ChangeDirectory(AFolder);
  // Asks the system for the path instead of keeping `AFolder`, so that a relative path, ".." or a
  // link ends up as the absolute path that Rebuild splits into levels.
  fPath = CurrentDirectoryPath();
  fDirectory = FileNameText(fPath);
  Rebuild();
  if (fFileList != nullptr) fFileList->SetDirectoryPath(fPath);
  // Sent last, so that receivers find both lists already showing the new folder.
  emit DirectoryChanged(fDirectory);
}

void TDirectoryListBox::OpenRow(int ARow) {
  QListWidgetItem* line = item(ARow);
  // With no current row the index is -1 and item() gives null, so Enter then does nothing.
  if (line == nullptr) return;
  // Taken as a value because SetDirectoryPath rebuilds the list, which deletes `line` while the
  // folder is still in use.
  const QByteArray folder = line->data(kPathRole).toByteArray();
  HandleErrors([&] { SetDirectoryPath(folder); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
    OpenRow(currentRow());
    return;
  }
  QListWidget::keyPressEvent(AEvent);
}

void TDirectoryListBox::Rebuild() {
  clear();
  QString root = fRootOf ? fRootOf(fDirectory) : QString();
  // PathLevelPaths cuts the root off by length alone, so the root must really lead to the folder.
  // The added slash keeps "/mnt/usb" from being accepted for "/mnt/usb2".
  if (root.isEmpty() ||
      !(fDirectory == root || fDirectory.startsWith(root.endsWith(u'/') ? root : root + u'/'))) {
    root = QStringLiteral("/");
  }
  const QList<QByteArray> levels = PathLevelPaths(FileNameBytes(root), fPath);
  for (int i = 0; i < levels.size(); ++i) {
    const bool current = i == levels.size() - 1;
    const QByteArray& level = levels[i];
    // The first level shows the whole root, the deeper ones their last part: root "/mnt/usb" and
    // folder "/mnt/usb/a" give "/mnt/usb" and "a".
    const QString text = FileNameText(i == 0 ? level : level.mid(level.lastIndexOf('/') + 1));
    auto* line =
        new QListWidgetItem(StandardIcon(current ? QStyle::SP_DirIcon : QStyle::SP_DirOpenIcon), text, this);
    line->setData(kLevelRole, i);
    line->setData(kPathRole, level);
    if (current) setCurrentItem(line);
  }
  // Equals the current folder's level plus one, which indents its subfolders one step below it.
  const int depth = static_cast<int>(levels.size());
  for (const TFileName& name : ListSubfolderNames(fPath)) {
    auto* line = new QListWidgetItem(StandardIcon(QStyle::SP_DirClosedIcon), name.Text, this);
    line->setData(kLevelRole, depth);
    line->setData(kPathRole, fPath.endsWith('/') ? fPath + name.Bytes : fPath + '/' + name.Bytes);
  }
}

// --- TDriveComboBox ---

TDriveComboBox::TDriveComboBox(QWidget* AParent) : QComboBox(AParent) {
  connect(this, &QComboBox::activated, this, &TDriveComboBox::ChooseDrive);
  SetDrives(ListDrives());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* ADirList) {
  fDirList = ADirList;
  // The callback reads `fDrives` when it is called, so drives replaced later count too. It holds
  // `this`, so the selector must outlive the folder list's use of it.
  fDirList->SetRootOf([this](const QString& AFolder) {
    const int index = DriveIndexOf(fDrives, AFolder);
    return index >= 0 ? fDrives[index].Root : QString();
  });
  connect(fDirList, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::FollowDirectory);
}

void TDriveComboBox::SetDrives(std::vector<TDrive> ADrives) {
  fDrives = std::move(ADrives);
  // clear() and addItem() move the current index, which would otherwise send change signals while
  // the entries are half built. Entries are added in the order of `fDrives`, so an entry's index
  // is also its drive's index.
  const QSignalBlocker blocker(this);
  clear();
  for (const TDrive& drive : fDrives) {
    QStyle::StandardPixmap pixmap = QStyle::SP_DriveHDIcon;
    switch (drive.Kind) {
      case TDriveKind::Removable:
        pixmap = QStyle::SP_DriveFDIcon;
        break;
      case TDriveKind::Network:
        pixmap = QStyle::SP_DriveNetIcon;
        break;
      case TDriveKind::Optical:
        pixmap = QStyle::SP_DriveCDIcon;
        break;
      case TDriveKind::Fixed:
      case TDriveKind::Ram:
        break;
    }
    addItem(StandardIcon(pixmap), DriveEntryText(drive));
  }
}

QString TDriveComboBox::Drive() const {
  const int index = currentIndex();
  return index >= 0 && index < static_cast<int>(fDrives.size()) ? fDrives[index].Root : QString();
}

void TDriveComboBox::ChooseDrive(int AIndex) {
  if (AIndex < 0 || AIndex >= static_cast<int>(fDrives.size())) return;
  {
    const QSignalBlocker blocker(this);
    // Set before the folder is entered, so the choice stays visible on failure; on success
    // FollowDirectory selects the drive that holds the folder.
    setCurrentIndex(AIndex);
  }
  const QString root = fDrives[AIndex].Root;
  const auto last = fLastFolder.find(root);
  const QByteArray folder = last != fLastFolder.end() ? last->second : FileNameBytes(root);
  HandleErrors([&] {
    if (fDirList != nullptr) fDirList->SetDirectoryPath(folder);
  });
}

void TDriveComboBox::FollowDirectory(const QString& AFolder) {
  const int index = DriveIndexOf(fDrives, AFolder);
  if (index < 0) return;
  // Prefers the folder list's own bytes when its text agrees with `AFolder`, and converts the text
  // back otherwise.
  fLastFolder[fDrives[index].Root] = fDirList != nullptr && fDirList->Directory() == AFolder
                                         ? fDirList->DirectoryPath()
                                         : FileNameBytes(AFolder);
  const QSignalBlocker blocker(this);
  setCurrentIndex(index);
}

// --- TFilterComboBox ---

TFilterComboBox::TFilterComboBox(QWidget* AParent) : QComboBox(AParent) {
  setEditable(false);
  // activated() is sent for a user's choice, not for setCurrentIndex(), so SetFilter leaves the
  // file list's mask as it is.
  connect(this, &QComboBox::activated, this, [this](int) {
    if (fFileList != nullptr) HandleErrors([&] { fFileList->SetMask(Mask()); });
  });
}

void TFilterComboBox::SetFilter(const QString& AFilter) {
  const QSignalBlocker blocker(this);
  clear();
  fMasks.clear();
  for (const TFilterEntry& entry : ParseFilter(AFilter)) {
    addItem(entry.Description);
    fMasks << entry.Mask;
  }
  // An empty filter leaves no current entry, for which Mask() returns an empty string.
  setCurrentIndex(fMasks.isEmpty() ? -1 : 0);
}

QString TFilterComboBox::Mask() const {
  const int index = currentIndex();
  return index >= 0 && index < fMasks.size() ? fMasks[index] : QString();
}

}  // namespace platform
