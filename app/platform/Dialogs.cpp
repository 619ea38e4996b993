#include "Dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "Application.h"
#include "SaveFileDialog.h"

namespace platform {

namespace {
// A message box placed in the middle of the screen once it has its size.
class TCentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* AEvent) override {
    QMessageBox::showEvent(AEvent);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect placed = frameGeometry();
      placed.moveCenter(screen->availableGeometry().center());
      move(placed.topLeft());
    }
  }
};

std::unique_ptr<TDialogPresenter>& PresenterSlot() {
  static std::unique_ptr<TDialogPresenter> presenter = std::make_unique<TQtDialogPresenter>();
  return presenter;
}
}  // namespace

TDialogPresenter& Presenter() {
  return *PresenterSlot();
}

std::unique_ptr<TDialogPresenter> SetPresenter(std::unique_ptr<TDialogPresenter> APresenter) {
  std::unique_ptr<TDialogPresenter> previous = std::move(PresenterSlot());
  PresenterSlot() = std::move(APresenter);
  return previous;
}

void TQtDialogPresenter::MessageBox(const QString& ACaption, const QString& AText, TMessageIcon AIcon) {
  TCentredMessageBox box(AIcon == TMessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, ACaption,
                         AText, QMessageBox::Ok);
  // A box sizes itself to its text alone; a short text would leave no room
  // for the caption in a window manager's title bar, beside its icon and
  // buttons. A strut across the box's grid keeps it that wide.
  const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
  const int titleWidth = metrics.horizontalAdvance(ACaption) + 8 * metrics.height();
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(),
                  0, 1, grid->columnCount());
  box.exec();
}

std::optional<QString> TQtDialogPresenter::SaveFileName(QWidget* AParent, const QString& AFilter,
                                                        const QString& AFileName) {
  // Never asks before an existing file is replaced.
  TSaveFileDialog dialog(AParent, QtNameFilters(AFilter), AFileName);
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedFile().isEmpty()) return std::nullopt;
  return dialog.SelectedFile();
}

QList<TFilterEntry> ParseFilter(const QString& AFilter) {
  const QStringList parts = AFilter.split(u'|');
  QList<TFilterEntry> entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.append({parts[i], parts[i + 1]});
  return entries;
}

QStringList QtNameFilters(const QString& AFilter) {
  QStringList filters;
  for (const TFilterEntry& entry : ParseFilter(AFilter)) {
    const QString& description = entry.Description;
    QString masks = entry.Mask;
    masks.replace(u';', u' ');
    if (description.endsWith(u'(' + masks + u')')) {
      filters << description;
    } else {
      filters << description + QStringLiteral(" (") + masks + u')';
    }
  }
  return filters;
}

void ShowErrorBox(const QString& AMessage) {
  Presenter().MessageBox(ApplicationTitle(), ErrorBoxText(AMessage), TMessageIcon::Error);
}

bool TSaveDialog::Execute(QWidget* AParent) {
  const std::optional<QString> chosen = Presenter().SaveFileName(AParent, Filter, FileName);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

}  // namespace platform
