#include "Unit2.h"

#include <QMutex>
#include <QRegularExpression>
#include <cerrno>

#include "Unit1.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "platform/Timing.h"

using platform::RunOnUiThread;
using platform::TPhase;
using platform::TPhaseClock;

namespace {

// Qt reports a failed thread start only as a warning naming the system's
// error; this catches that warning on the starting thread.
thread_local QString* gStartWarning = nullptr;
QtMessageHandler gPreviousHandler = nullptr;
QMutex gHandlerMutex;

void CaptureStartWarning(QtMsgType AType, const QMessageLogContext& AContext, const QString& AMessage) {
  if (gStartWarning != nullptr) {
    *gStartWarning = AMessage;
    return;
  }
  if (gPreviousHandler != nullptr) gPreviousHandler(AType, AContext, AMessage);
}

// "QThread::start: Thread creation error (Resource temporarily unavailable)"
// gives "Resource temporarily unavailable".
QString SystemTextOf(const QString& AWarning) {
  static const QRegularExpression kLastParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch match = kLastParentheses.match(AWarning);
  if (match.hasMatch()) return match.captured(1);
  return AWarning.isEmpty() ? platform::SystemErrorText(EAGAIN) : AWarning;
}

}  // namespace

TMyThread* TMyThread::Create(unsigned AStackSize) {
  auto* thread = new TMyThread;
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  if (AStackSize != 0) thread->setStackSize(AStackSize);
  QString warning;
  {
    QMutexLocker lock(&gHandlerMutex);
    gStartWarning = &warning;
    gPreviousHandler = qInstallMessageHandler(CaptureStartWarning);
    thread->start();
    qInstallMessageHandler(gPreviousHandler);
    gStartWarning = nullptr;
  }
  // A thread that started is running or has finished; one that did not is
  // neither.
  if (!thread->isRunning() && !thread->isFinished()) {
    delete thread;
    throw platform::EThread(SystemTextOf(warning));
  }
  return thread;
}

void TMyThread::run() {
  try {
    int count = 0;
    RunOnUiThread([&] { count = Form1->FileListBox1->Count(); });
    for (int i = 0; i < count; ++i) {
      QByteArray name;
      RunOnUiThread([&] { name = Form1->FileListBox1->ItemFileName(i); });
      // Read and decode here, off the user-interface thread; the bare name
      // is opened in the current directory, which is the listed folder.
      QString decoded;
      {
        TPhaseClock clock(TPhase::Read);
        decoded = platform::ReadTextFile(name, platform::AnsiCodePage());
      }
      QString shown;
      {
        TPhaseClock clock(TPhase::ViewerStep);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::ViewerUi);
          Form1->Memo1->SetText(decoded);
          // The pane's text as it now holds it, shared rather than copied.
          shown = Form1->Memo1->Text();
        });
      }
      std::u16string found;
      {
        TPhaseClock clock(TPhase::Extract);
        found = ExtractEmails(shown.toStdU16String());
      }
      if (!found.empty()) {
        TPhaseClock clock(TPhase::ResultStep);
        const QString append = QString::fromStdU16String(found);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::ResultUi);
          Form1->Memo2->AppendText(append);
        });
      }
    }
    RunOnUiThread([] {
      // The viewer pane shows the last file loaded while the notice is up.
      Form1->Memo1->ShowText();
      platform::Presenter().MessageBox(platform::ApplicationTitle(), QStringLiteral(u"整理完毕，请退出"),
                                       platform::TMessageIcon::None);
    });
  } catch (...) {
    // A file that cannot be read, an entry that no longer exists or an error
    // of the expression object ends the job silently at that file.
  }
}
