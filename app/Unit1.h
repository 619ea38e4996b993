// The main window: file controls, viewer and result panes, and the buttons
// "Run", "Save" and "Exit".
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "platform/Dialogs.h"
#include "platform/FileControls.h"
#include "platform/Memo.h"

class TForm1 : public QWidget {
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

 protected:
  void closeEvent(QCloseEvent* AEvent) override;

 private:
  platform::TSaveDialog fSaveDialog;
};

// The one main window; the extraction job reaches the controls through it.
extern TForm1* Form1;
