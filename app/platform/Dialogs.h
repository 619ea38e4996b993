// Message boxes and the save dialog, behind a presenter that tests replace.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace platform {

enum class TMessageIcon { None, Error };

// Shows the modal dialogs of the tool. The default presenter uses Qt's own
// widgets (never the desktop's native dialogs); tests install one that
// records and answers without a person.
class TDialogPresenter {
 public:
  virtual ~TDialogPresenter() = default;
  // A modal box with a single "OK" button, centred on the screen.
  virtual void MessageBox(const QString& ACaption, const QString& AText, TMessageIcon AIcon) = 0;
  // A modal save dialog. `AFilter` holds description/mask pairs separated by
  // "|". Returns the chosen file name, or nothing when the user cancels.
  virtual std::optional<QString> SaveFileName(QWidget* AParent, const QString& AFilter,
                                              const QString& AFileName) = 0;
};

class TQtDialogPresenter : public TDialogPresenter {
 public:
  void MessageBox(const QString& ACaption, const QString& AText, TMessageIcon AIcon) override;
  std::optional<QString> SaveFileName(QWidget* AParent, const QString& AFilter,
                                      const QString& AFileName) override;
};

// The presenter in use (a TQtDialogPresenter until another is set).
TDialogPresenter& Presenter();
// Installs `APresenter` and returns the one it replaces.
std::unique_ptr<TDialogPresenter> SetPresenter(std::unique_ptr<TDialogPresenter> APresenter);

// One entry of a filter "desc|mask|desc|mask": the description shown and the
// mask (patterns separated by ";").
struct TFilterEntry {
  QString Description;
  QString Mask;
};
// The entries of a filter, read as pairs; a description without a mask at
// the end is dropped.
QList<TFilterEntry> ParseFilter(const QString& AFilter);

// Turns "desc|mask|desc|mask" into Qt's name filters ("desc (mask)" unless
// the description already ends with its mask in parentheses).
QStringList QtNameFilters(const QString& AFilter);

// The standard error box: the application title, an error icon, "OK", and
// the message under the full-stop rule.
void ShowErrorBox(const QString& AMessage);

// Runs a handler; an error it raises is shown in the error box and the
// window goes on.
template <class F>
void HandleErrors(F&& AHandler);

// The save-file dialog component: its filter and the file name chosen last.
class TSaveDialog {
 public:
  QString Filter;
  QString FileName;
  // Shows the dialog; true when the user chose a file (then in FileName).
  bool Execute(QWidget* AParent);
};

}  // namespace platform

#include "Errors.h"

template <class F>
void platform::HandleErrors(F&& AHandler) {
  try {
    AHandler();
  } catch (const Exception& e) {
    ShowErrorBox(e.Message());
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  }
}
