/*
 * Runs a save dialog over one folder at a time, whose path is held as bytes in fFolder.
 * SetFolderPath is the way into a folder: it checks the path, rebuilds the box of parent levels
 * and has Refill list the content. Each row carries its path in bytes and a folder flag. Rows and
 * typed names end in SetFolderPath or in Choose, which enters a folder or stores the path in
 * fSelected and accepts.
 */
#include "SaveFileDialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "FileSystem.h"

namespace platform {

namespace {

// Both roles are set on the name column's cell. The bytes lead from a row to its file without a
// detour through the shown text.
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kIsFolderRole = Qt::UserRole + 2;

// Qt's own texts, so that its translations apply.
QString DialogText(const char* AText) {
  return QCoreApplication::translate("QFileDialog", AText);
}
QString ModelText(const char* AText) {
  return QCoreApplication::translate("QFileSystemModel", AText);
}
QString TypeText(const char* AText) {
  return QCoreApplication::translate("QAbstractFileIconProvider", AText);
}
// "%1 File": some catalogues have it under the file dialog's context.
QString FileTypeText(const QString& ASuffix) {
  const char* source = "%1 File";
  QString text = QCoreApplication::translate("QAbstractFileIconProvider", source);
  // A lookup that finds no translation returns its source text, which is the sign to try the other
  // context.
  if (text == QLatin1String(source)) text = QCoreApplication::translate("QFileDialog", source);
  return text.arg(ASuffix);
}

QByteArray JoinPath(const QByteArray& AFolder, const QByteArray& AName) {
  // The root already ends in a slash: "/" and "a" give "/a", while "/home" and "a" give "/home/a".
  return AFolder.endsWith('/') ? AFolder + AName : AFolder + '/' + AName;
}

bool StatPath(const QByteArray& APath, struct stat& AInfo) {
  return ::stat(APath.constData(), &AInfo) == 0;
}

bool IsFolderPath(const QByteArray& APath) {
  // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
  // examined counts as none, which lets the name of a new file through.
  struct stat info {};
  return StatPath(APath, info) && S_ISDIR(info.st_mode);
}

// The folder part of a path in bytes ("/" for a file at the root).
QByteArray FolderOf(const QByteArray& APath) {
  const qsizetype slash = APath.lastIndexOf('/');
  // A bare name such as "a.txt" has no folder part; callers test for the empty result.
  if (slash < 0) return {};
  return slash == 0 ? QByteArray("/") : APath.left(slash);
}

// Moves the keyboard's Enter on a folder line into the folder instead of
// saving.
class TListEnter : public QObject {
 public:
  // The list is the parent and so deletes the filter along with itself.
  TListEnter(QTreeWidget* AList, std::function<void(QTreeWidgetItem*)> AActivate)
      : QObject(AList), fList(AList), fActivate(std::move(AActivate)) {}

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(AEvent)->key();
    // With no current line, Enter goes on to the list and the dialog as usual.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || fList->currentItem() == nullptr) return false;
    fActivate(fList->currentItem());
    // The key is used up here, so it does not also reach the dialog's default button.
    return true;
  }

 private:
  QTreeWidget* fList;
  std::function<void(QTreeWidgetItem*)> fActivate;
};

}  // namespace

QString MasksOfNameFilter(const QString& ANameFilter) {
  // Takes the last pair of parentheses, which must end the text: "C (old) (*.c *.h)" captures "*.c
  // *.h".
  static const QRegularExpression kParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch match = kParentheses.match(ANameFilter);
  if (!match.hasMatch()) return QStringLiteral("*");
  const QStringList masks = match.captured(1).split(u' ', Qt::SkipEmptyParts);
  // Empty parentheses match too but leave no masks, so they also stand for every file.
  return masks.isEmpty() ? QStringLiteral("*") : masks.join(u';');
}

TSaveFileDialog::TSaveFileDialog(QWidget* AParent, const QStringList& ANameFilters, const QString& AFileName)
    : QDialog(AParent) {
  setWindowTitle(DialogText("Save As"));
  setSizeGripEnabled(true);

  fLookIn = new QComboBox(this);
  fLookIn->setObjectName(QStringLiteral("lookInCombo"));
  // Sized by a fixed number of characters, so that a long path does not widen the dialog.
  fLookIn->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fLookIn->setMinimumContentsLength(20);
  fUp = new QToolButton(this);
  fUp->setObjectName(QStringLiteral("toParentButton"));
  fUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  fUp->setToolTip(DialogText("Parent Directory"));

  fList = new QTreeWidget(this);
  fList->setObjectName(QStringLiteral("listView"));
  fList->setRootIsDecorated(false);
  fList->setUniformRowHeights(true);
  fList->setHeaderLabels(
      {ModelText("Name"), ModelText("Size"), ModelText("Type"), ModelText("Date Modified")});
  fList->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
  // The name takes the room the other columns leave; they are as wide as
  // their widest text, so that sizes, types and dates are never cut.
  QHeaderView* header = fList->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  for (int column : {SizeColumn, TypeColumn, DateColumn}) {
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }

  fName = new QLineEdit(this);
  fName->setObjectName(QStringLiteral("fileNameEdit"));
  fTypes = new QComboBox(this);
  fTypes->setObjectName(QStringLiteral("fileTypeCombo"));
  // The box needs an entry because Refill reads its masks from the current text; a plain "*" has
  // no parentheses and gives "*".
  fTypes->addItems(ANameFilters.isEmpty() ? QStringList{QStringLiteral("*")} : ANameFilters);
  fButtons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);

  auto* lookInLabel = new QLabel(DialogText("Look in:"), this);
  lookInLabel->setBuddy(fLookIn);
  auto* nameLabel = new QLabel(DialogText("File &name:"), this);
  nameLabel->setBuddy(fName);
  auto* typesLabel = new QLabel(DialogText("Files of type:"), this);
  typesLabel->setBuddy(fTypes);

  auto* grid = new QGridLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(fLookIn, 1);
  top->addWidget(fUp);
  grid->addWidget(lookInLabel, 0, 0);
  grid->addLayout(top, 0, 1);
  grid->addWidget(fList, 1, 0, 1, 2);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(fName, 2, 1);
  grid->addWidget(typesLabel, 3, 0);
  grid->addWidget(fTypes, 3, 1);
  grid->addWidget(fButtons, 4, 0, 1, 2);

  // `activated` reports a user's choice alone, so the clearing and selecting in SetFolderPath do
  // not call it again.
  connect(fLookIn, &QComboBox::activated, this,
          [this](int AIndex) { SetFolderPath(fLookIn->itemData(AIndex).toByteArray()); });
  connect(fUp, &QToolButton::clicked, this, [this] {
    const QByteArray parent = FolderOf(fFolder);
    if (!parent.isEmpty()) SetFolderPath(parent);
  });
  // Connected after the box was filled: adding the first type changes the index, and a refill then
  // would run with no folder set.
  connect(fTypes, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  connect(fList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* AItem, int) { Activate(AItem); });
  connect(fList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* AItem) {
    // A folder line leaves the name alone, so a typed name survives browsing. The item is null
    // when the list is cleared.
    if (AItem != nullptr && !AItem->data(NameColumn, kIsFolderRole).toBool()) {
      fName->setText(AItem->text(NameColumn));
    }
  });
  fList->installEventFilter(new TListEnter(fList, [this](QTreeWidgetItem* AItem) { Activate(AItem); }));
  connect(fButtons, &QDialogButtonBox::accepted, this, &TSaveFileDialog::Save);
  connect(fButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Opens the folder of the offered file, or the current directory.
  QByteArray folder = CurrentDirectoryPath();
  if (!AFileName.isEmpty()) {
    const QByteArray path = FileNameBytes(AFileName);
    const QByteArray offered = FolderOf(path);
    // A name without a folder, or with one that is gone, leaves the current directory in place.
    if (!offered.isEmpty() && IsFolderPath(offered)) folder = offered;
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "/home/a.txt" has its
    // last slash at 5 and gives "a.txt".
    fName->setText(FileNameText(path.mid(path.lastIndexOf('/') + 1)));
  }
  SetFolderPath(folder);
  fName->setFocus();
  resize(720, 420);
}

bool TSaveFileDialog::SetFolderPath(const QByteArray& AFolder) {
  // Tested before anything changes, so a failed call leaves the dialog on the folder it shows.
  if (!IsFolderPath(AFolder)) return false;
  fFolder = AFolder;
  fLookIn->clear();
  const QList<QByteArray> levels = PathLevelPaths(QByteArray("/"), fFolder);
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  for (const QByteArray& level : levels) fLookIn->addItem(folderIcon, FileNameText(level), level);
  // The deepest level is the folder being shown.
  fLookIn->setCurrentIndex(fLookIn->count() - 1);
  fUp->setEnabled(fFolder != "/");
  Refill();
  return true;
}

void TSaveFileDialog::Refill() {
  // Deletes the items, so pointers to rows do not outlive a refill.
  fList->clear();
  const QLocale locale;
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  auto add = [&](const TFileName& AName, bool AFolder) {
    const QByteArray path = JoinPath(fFolder, AName.Bytes);
    // Zeroed because the result of StatPath is not tested: an entry that cannot be examined, such
    // as a dangling link, is still listed, with size 0 and the epoch's date.
    struct stat info {};
    StatPath(path, info);
    auto* item = new QTreeWidgetItem(fList);
    item->setIcon(NameColumn, AFolder ? folderIcon : fileIcon);
    item->setText(NameColumn, AName.Text);
    item->setData(NameColumn, kPathRole, path);
    item->setData(NameColumn, kIsFolderRole, AFolder);
    if (!AFolder) {
      // Counts in steps of 1024 with two decimals, so 1536 bytes show as 1.50 kilobytes in the
      // locale's form.
      item->setText(SizeColumn, locale.formattedDataSize(static_cast<qint64>(info.st_size), 2,
                                                         QLocale::DataSizeTraditionalFormat));
      item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    // A dot at the very start begins no suffix: "notes.txt" has its dot at 5 and gives "txt",
    // "a.tar.gz" gives "gz", and ".profile" is a plain file.
    const qsizetype dot = AName.Text.lastIndexOf(u'.');
    item->setText(TypeColumn, AFolder   ? TypeText("Folder")
                              : dot > 0 ? FileTypeText(AName.Text.mid(dot + 1))
                                        : TypeText("File"));
    item->setText(DateColumn,
                  locale.toString(QDateTime::fromSecsSinceEpoch(info.st_mtime), QLocale::ShortFormat));
  };
  // Folders come first and are not filtered by the chosen type, so they stay reachable under every
  // filter.
  for (const TFileName& name : ListSubfolderNames(fFolder)) add(name, true);
  for (const TFileName& name : ListFileNames(fFolder, MasksOfNameFilter(fTypes->currentText())))
    add(name, false);
}

void TSaveFileDialog::Activate(QTreeWidgetItem* AItem) {
  if (AItem == nullptr) return;
  // Copied out of the item, since entering a folder clears the list and deletes the item.
  const QByteArray path = AItem->data(NameColumn, kPathRole).toByteArray();
  if (AItem->data(NameColumn, kIsFolderRole).toBool()) {
    SetFolderPath(path);
  } else {
    Choose(path);
  }
}

void TSaveFileDialog::Save() {
  const QString typed = fName->text();
  // With no name there is nothing to save, and the dialog stays open.
  if (typed.isEmpty()) return;
  // A listed name stands for the bytes it was listed by.
  for (int row = 0; row < fList->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = fList->topLevelItem(row);
    if (item->text(NameColumn) == typed) {
      Activate(item);
      if (item->data(NameColumn, kIsFolderRole).toBool()) fName->clear();
      return;
    }
  }
  const QByteArray bytes = FileNameBytes(typed);
  // A typed absolute path is used as it is; "b.txt" typed in "/home" becomes "/home/b.txt".
  Choose(bytes.startsWith('/') ? bytes : JoinPath(fFolder, bytes));
}

void TSaveFileDialog::Choose(const QByteArray& APath) {
  if (IsFolderPath(APath)) {
    SetFolderPath(APath);
    // The name was that of the folder just entered and would be wrong as a file name inside it.
    fName->clear();
    return;
  }
  // Set before accept(), whose signals may lead a listener to read SelectedFile().
  fSelected = FileNameText(APath);
  accept();
}

}  // namespace platform
