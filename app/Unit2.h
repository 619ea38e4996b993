// The extraction job: a worker thread that scans every listed file for
// e-mail addresses and appends them to the result pane.
#pragma once

#include <QString>
#include <QThread>

#include "ExtractEmails.h"  // the core's EmailPattern, ExtractEmails
#include "pane/PaneText.h"

// What a job needs of the window. The job calls these only inside a step it
// hands to the user-interface thread; the window implements them.
class TJobWindow {
 public:
  // The number of entries of the file list.
  virtual int FileCount() = 0;
  // The file list's entry at `AIndex`: a bare name, opened in the current
  // directory. Throws EListError when the list has no such entry.
  virtual QString FileName(int AIndex) = 0;
  // Puts a file's text into the viewer pane.
  virtual void ShowFile(platform::TPaneText&& AText) = 0;
  // Extends the result pane's text by `AText`.
  virtual void AppendResult(platform::TPaneText&& AText) = 0;
  // The notice that a job has scanned its last file.
  virtual void ShowNotice() = 0;

 protected:
  ~TJobWindow() = default;
};

// One job. The thread starts running when it is created; nothing keeps,
// waits for or stops it, and it deletes itself when it has finished.
class TMyThread : public QThread {
  Q_OBJECT

 public:
  // Creates a job over `AWindow` running (the window outlives every job).
  // `AStackSize` (bytes, 0 = the system's default) exists so that tests can
  // make the start fail. Throws platform::EThread with the system's text
  // when the thread cannot be started.
  static TMyThread* Create(TJobWindow& AWindow, unsigned AStackSize = 0);

 protected:
  void run() override;

 private:
  explicit TMyThread(TJobWindow& AWindow) : fWindow(AWindow) {}

  TJobWindow& fWindow;
};
