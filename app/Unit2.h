// The extraction job: a worker thread that scans every listed file for
// e-mail addresses and appends them to the result pane.
#pragma once

#include <QThread>

#include "ExtractEmails.h"  // EmailPattern, ExtractEmails

// One job. The thread starts running when it is created; nothing keeps,
// waits for or stops it, and it deletes itself when it has finished.
class TMyThread : public QThread {
  Q_OBJECT

 public:
  // Creates a job running. `AStackSize` (bytes, 0 = the system's default)
  // exists so that tests can make the start fail. Throws platform::EThread
  // with the system's text when the thread cannot be started.
  static TMyThread* Create(unsigned AStackSize = 0);

 protected:
  void run() override;

 private:
  TMyThread() = default;
};
