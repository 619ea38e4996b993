// The save-file dialog: Qt's own file dialog cannot show a file whose name
// is not valid UTF-8, so the tool brings its own. It lists the folders and
// the files matching the chosen type of one folder by their names' bytes,
// shown as the file list shows them (FileNameText), and returns the chosen
// path in the same form, so that FileNameBytes gives its exact bytes back.
// Its texts are Qt's, so that Qt's translations apply.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace platform {

class TSaveFileDialog : public QDialog {
  Q_OBJECT

 public:
  // `ANameFilters` in Qt's form ("description (mask)"); `AFileName` a path
  // as shown whose folder the dialog opens and whose name it offers; the
  // current directory when empty.
  TSaveFileDialog(QWidget* AParent, const QStringList& ANameFilters, const QString& AFileName);

  // The folder shown, as the system names it.
  const QByteArray& FolderPath() const { return fFolder; }
  // Opens `AFolder`; false when it cannot be read.
  bool SetFolderPath(const QByteArray& AFolder);
  // The chosen file, a path as shown (FileNameText of its bytes); empty
  // until the dialog is accepted.
  const QString& SelectedFile() const { return fSelected; }

  // Columns of the list.
  enum { NameColumn, SizeColumn, TypeColumn, DateColumn };

 private:
  void Refill();
  void Activate(QTreeWidgetItem* AItem);
  void Save();
  // Accepts when `APath` names no folder; enters it otherwise.
  void Choose(const QByteArray& APath);

  QComboBox* fLookIn;
  QToolButton* fUp;
  QTreeWidget* fList;
  QLineEdit* fName;
  QComboBox* fTypes;
  QDialogButtonBox* fButtons;
  QByteArray fFolder;
  QString fSelected;
};

// The masks of a Qt name filter: "文本文件(*.TXT)" gives "*.TXT", "Text
// (*.txt *.text)" gives "*.txt;*.text"; "*" when it has none.
QString MasksOfNameFilter(const QString& ANameFilter);

}  // namespace platform
