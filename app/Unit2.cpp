#include "Unit2.h"

#include <QMutex>
#include <QRegularExpression>
#include <cerrno>
#include <optional>
#include <string_view>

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

namespace {

// A file read ahead of the step that loads it: kept only when the step
// finds the same name in the list and the file of that name unchanged.
struct TReadAhead {
  QString Name;
  platform::TFileStamp Stamp;
  platform::TPaneText Text;
};

std::optional<TReadAhead> ReadAhead(const QString& AName) {
  if (AName.isNull()) return std::nullopt;
  try {
    TPhaseClock clock(TPhase::Read);
    TReadAhead ahead{AName, {}, {}};
    ahead.Text = platform::ReadPaneText(AName, platform::AnsiCodePage(), &ahead.Stamp);
    return ahead;
  } catch (...) {
    // Read again, and fail for good, at the file's own step.
    return std::nullopt;
  }
}

// The file's result text in the result pane's form, built from the pane's
// text without copying it whole.
platform::TPaneText ResultText(const QString& AText) {
  platform::TPaneTextBuilder result;
  const std::u16string_view text(reinterpret_cast<const char16_t*>(AText.utf16()),
                                 static_cast<std::size_t>(AText.size()));
  ExtractEmails(text, [&](std::u16string_view AMatch) {
    result.Add(QStringView(AMatch.data(), static_cast<qsizetype>(AMatch.size())));
    result.Add(u"\r\n");
  });
  return result.Finish();
}

}  // namespace

void TMyThread::run() {
  try {
    int count = 0;
    // The name expected at the next index; its file is read ahead.
    QString expected;
    RunOnUiThread([&] {
      count = Form1->FileListBox1->Count();
      if (count > 0) expected = Form1->FileListBox1->Item(0);
    });
    // The previous file's result, appended at the next step.
    platform::TPaneText found;
    for (int i = 0; i < count; ++i) {
      std::optional<TReadAhead> ahead = ReadAhead(expected);
      // One step per file: the previous file's append, the read of entry
      // i, and the load of its file when the file read ahead is that file.
      QString name;
      QString shown;
      bool loaded = false;
      {
        TPhaseClock clock(TPhase::ViewerStep);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::ViewerUi);
          Form1->Memo2->AppendText(std::move(found));
          name = Form1->FileListBox1->Item(i);
          if (ahead && ahead->Name == name && platform::StampOf(name) == ahead->Stamp) {
            Form1->Memo1->SetText(std::move(ahead->Text));
            shown = Form1->Memo1->Text();
            loaded = true;
          }
          expected = i + 1 < Form1->FileListBox1->Count() ? Form1->FileListBox1->Item(i + 1) : QString();
        });
      }
      ahead.reset();
      if (!loaded) {
        // The list or the file changed since: read the entry's file now (the
        // bare name is opened in the current directory, the listed folder).
        platform::TPaneText text;
        {
          TPhaseClock clock(TPhase::Read);
          text = platform::ReadPaneText(name, platform::AnsiCodePage());
        }
        TPhaseClock clock(TPhase::ResultStep);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::ResultUi);
          Form1->Memo1->SetText(std::move(text));
          shown = Form1->Memo1->Text();
        });
      }
      TPhaseClock clock(TPhase::Extract);
      found = ResultText(shown);
      shown.clear();
    }
    RunOnUiThread([&] {
      Form1->Memo2->AppendText(std::move(found));
      platform::Presenter().MessageBox(platform::ApplicationTitle(), QStringLiteral(u"整理完毕，请退出"),
                                       platform::TMessageIcon::None);
    });
  } catch (...) {
    // A file that cannot be read or is too large to hold, an entry that no
    // longer exists or an error of the expression object ends the job
    // silently at that file.
  }
}
