// Process-wide pieces of the tool: the application title, the start of a
// thread, the hand-over of a step to the user-interface thread, and the end
// of the process.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <exception>
#include <stdexcept>
#include <utility>

namespace platform {

// The title that captions the notice and the error boxes. It is kept apart
// from Qt's application display name, which Qt would append to every window
// title on X11.
QString ApplicationTitle();
void SetApplicationTitle(const QString& ATitle);

// Installs Qt's own translations for the user's locale (Qt's dialogs,
// buttons and standard texts), as Qt applications do; returns whether a
// translation for the locale was found.
bool LoadQtTranslations(QCoreApplication& AApplication);

// Before the application object exists: an empty string when the window
// can be shown, else the one line that says why not (no display named, or
// the named X display refuses a connection). Platforms that need no
// display (offscreen, VNC, the frame buffer) always can.
QString MissingDisplay(int argc, char** argv);

// Runs `AStep` on the user-interface thread and waits until it is done; an
// exception it raises is raised again in the caller. Called on the
// user-interface thread itself it simply runs the step, since a blocking
// queued call to one's own thread would wait forever.
template <class F>
void RunOnUiThread(F&& AStep) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    std::forward<F>(AStep)();
    return;
  }
  std::exception_ptr error;
  const bool delivered = QMetaObject::invokeMethod(
      app,
      [&] {
        try {
          AStep();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (!delivered) throw std::runtime_error("the user-interface thread did not take the step");
  if (error) std::rethrow_exception(error);
}

// Starts `AThread`. Qt reports a failed start only as a warning naming the
// system's error; this catches that warning and throws EThread with the
// system's text instead.
void StartThread(QThread& AThread);

// Ends the process at once with `ACode` after flushing the standard streams.
// Worker threads still running end with the process: joining them could wait
// forever (a job may wait on the user-interface thread), and destroying a
// running QThread aborts.
[[noreturn]] void EndProcess(int ACode);

}  // namespace platform
