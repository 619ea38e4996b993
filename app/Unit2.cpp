#include "Unit2.h"

#include <optional>
#include <string_view>

#include "JobTiming.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/TextFile.h"

using platform::RunOnUiThread;

TMyThread* TMyThread::Create(TJobWindow& AWindow, unsigned AStackSize) {
  auto* thread = new TMyThread(AWindow);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  if (AStackSize != 0) thread->setStackSize(AStackSize);
  try {
    platform::StartThread(*thread);
  } catch (...) {
    delete thread;
    throw;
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
      count = fWindow.FileCount();
      if (count > 0) expected = fWindow.FileName(0);
    });
    // The previous file's result, appended at the next step.
    platform::TPaneText found;
    for (int i = 0; i < count; ++i) {
      std::optional<TReadAhead> ahead = ReadAhead(expected);
      // One step per file: the previous file's append, the read of entry i,
      // and the load of its file when the file read ahead is that file.
      QString name;
      QString shown;
      bool loaded = false;
      {
        TPhaseClock clock(TPhase::Step);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::StepUi);
          fWindow.AppendResult(std::move(found));
          name = fWindow.FileName(i);
          if (ahead && ahead->Name == name && platform::StampOf(name) == ahead->Stamp) {
            shown = fWindow.ShowFile(std::move(ahead->Text));
            loaded = true;
          }
          expected = i + 1 < fWindow.FileCount() ? fWindow.FileName(i + 1) : QString();
        });
      }
      ahead.reset();
      if (!loaded) {
        // The list or the file changed since: entry i's file is read now
        // (the bare name is opened in the current directory, the listed
        // folder) and loaded in a step of its own.
        platform::TPaneText text;
        {
          TPhaseClock clock(TPhase::Read);
          text = platform::ReadPaneText(name, platform::AnsiCodePage());
        }
        TPhaseClock clock(TPhase::Step);
        RunOnUiThread([&] {
          TPhaseClock uiClock(TPhase::StepUi);
          shown = fWindow.ShowFile(std::move(text));
        });
      }
      TPhaseClock clock(TPhase::Extract);
      found = ResultText(shown);
      shown.clear();
    }
    RunOnUiThread([&] {
      fWindow.AppendResult(std::move(found));
      fWindow.ShowNotice();
    });
  } catch (...) {
    // A file that cannot be read or is too large to hold, an entry that no
    // longer exists or an error of the expression object ends the job
    // silently at that file.
  }
}
