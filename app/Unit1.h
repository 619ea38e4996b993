// The main window: file controls, viewer and result panes, and the buttons
// "Run", "Save" and "Exit".
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Unit2.h"
#include "pane/Memo.h"
#include "platform/Dialogs.h"
#include "platform/FileControls.h"

class TForm1 : public QWidget, public TJobWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* AParent = nullptr);

  platform::TDriveComboBox* DriveComboBox1;
  platform::TDirectoryListBox* DirectoryListBox1;
  platform::TFileListBox* FileListBox1;
  platform::TMemo* Memo1;
  QGroupBox* GroupBox1;
  platform::TMemo* Memo2;
  QPushButton* Button1;
  QLabel* Label1;
  QLabel* Label2;
  QTimer* Timer1;
  platform::TFilterComboBox* FilterComboBox1;
  QPushButton* Button2;
  QPushButton* Button3;
  platform::TSaveDialog* SaveDialog1;

  // The four handlers; each runs on the user-interface thread and may raise
  // an error, which the window shows in the error box.
  void Button1Click();  // "Run": starts one extraction job
  void Timer1Timer();   // shows the result pane's line count
  void Button2Click();  // "Save": writes the result pane to a file
  void Button3Click();  // "Exit": ends the program

  // What an extraction job asks of the window, each inside a step it hands
  // to the user-interface thread.
  int FileCount() override;
  QString FileName(int AIndex) override;
  void ShowFile(platform::TPaneText&& AText) override;
  void AppendResult(platform::TPaneText&& AText) override;
  void ShowNotice() override;

 protected:
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  platform::TSaveDialog fSaveDialog;
};

// The one main window.
extern TForm1* Form1;
