#include "Unit2.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "JobTiming.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/TextFile.h"

using extract::TEmailScanner;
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

// Files at least this large are scanned on a thread of their own while they
// are being read.
constexpr qint64 kScanBesideBytes = 8 * 1024 * 1024;

// Scans a text on a thread of its own while the job's thread reads it. The
// reader hands over each new stretch that ends before a character no
// address can hold; one expression object scans the stretches in order, so
// the matches are those of the whole text (TEmailScanner).
class TScanBeside {
 public:
  TScanBeside() : fThread([this] { Run(); }) {}
  ~TScanBeside() { Stop(); }
  TScanBeside(const TScanBeside&) = delete;
  TScanBeside& operator=(const TScanBeside&) = delete;

  // The text read so far; hands over what is new up to its last character
  // that no address holds. Waits while four stretches are queued.
  void Grown(QStringView AText) {
    const qsizetype cut = fHanded + static_cast<qsizetype>(extract::LastCut(std::u16string_view(
                                        reinterpret_cast<const char16_t*>(AText.utf16()) + fHanded,
                                        static_cast<std::size_t>(AText.size() - fHanded))));
    Hand(AText.sliced(fHanded, cut - fHanded));
  }
  // The whole text: hands over the rest, waits for the scan and returns its
  // result text; an error of the expression object is raised here.
  platform::TPaneText Finish(QStringView AText) {
    Hand(AText.sliced(fHanded));
    Stop();
    if (fError) std::rethrow_exception(fError);
    return fResult.Finish();
  }

 private:
  void Hand(QStringView AStretch) {
    if (AStretch.isEmpty()) return;
    fHanded += AStretch.size();
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [&] { return fQueue.size() < 4 || fFailed; });
    if (fFailed) return;
    fQueue.emplace_back(reinterpret_cast<const char16_t*>(AStretch.utf16()),
                        static_cast<size_t>(AStretch.size()));
    fChanged.notify_all();
  }
  void Stop() {
    {
      std::lock_guard lock(fMutex);
      fDone = true;
    }
    fChanged.notify_all();
    if (fThread.joinable()) fThread.join();
  }
  void Run() {
    try {
      TEmailScanner scanner;
      for (;;) {
        std::u16string stretch;
        {
          std::unique_lock lock(fMutex);
          fChanged.wait(lock, [&] { return !fQueue.empty() || fDone; });
          if (fQueue.empty()) return;
          stretch = std::move(fQueue.front());
          fQueue.pop_front();
        }
        fChanged.notify_all();
        scanner.Scan(stretch, [&](std::u16string_view AMatch) {
          fResult.Add(QStringView(AMatch.data(), static_cast<qsizetype>(AMatch.size())));
          fResult.Add(u"\r\n");
        });
      }
    } catch (...) {
      std::lock_guard lock(fMutex);
      fError = std::current_exception();
      fFailed = true;
      fQueue.clear();
      fChanged.notify_all();
    }
  }

  qsizetype fHanded = 0;  // units handed over (reader's thread only)
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::u16string> fQueue;
  bool fDone = false;
  bool fFailed = false;
  std::exception_ptr fError;
  platform::TPaneTextBuilder fResult;  // the scanner's thread only, until joined
  std::thread fThread;                 // last: starts when the rest exists
};

// A file read ahead of the step that loads it: kept only when the step
// finds the same name in the list and the file of that name unchanged. A
// large file's result text comes with it, scanned while it was read.
struct TReadAhead {
  QString Name;
  platform::TFileStamp Stamp;
  platform::TPaneText Text;
  std::optional<platform::TPaneText> Found;
};

std::optional<TReadAhead> ReadAhead(const QString& AName) {
  if (AName.isNull()) return std::nullopt;
  try {
    TPhaseClock clock(TPhase::Read);
    TReadAhead ahead{AName, {}, {}, std::nullopt};
    if (platform::StampOf(AName).Size >= kScanBesideBytes) {
      TScanBeside scan;
      ahead.Text = platform::ReadPaneText(AName, platform::AnsiCodePage(), &ahead.Stamp,
                                          [&](QStringView AText) { scan.Grown(AText); });
      ahead.Found = scan.Finish(ahead.Text.Text());
    } else {
      ahead.Text = platform::ReadPaneText(AName, platform::AnsiCodePage(), &ahead.Stamp);
    }
    return ahead;
  } catch (...) {
    // Read again, and fail for good, at the file's own step.
    return std::nullopt;
  }
}

// The file's result text in the result pane's form, built from the pane's
// text (which holds no U+0000) without copying it whole, by the job's one
// expression object.
platform::TPaneText ResultText(TEmailScanner& AScanner, const QString& AText) {
  platform::TPaneTextBuilder result;
  const std::u16string_view text(reinterpret_cast<const char16_t*>(AText.utf16()),
                                 static_cast<std::size_t>(AText.size()));
  AScanner.Scan(text.substr(0, text.find(u'\0')), [&](std::u16string_view AMatch) {
    result.Add(QStringView(AMatch.data(), static_cast<qsizetype>(AMatch.size())));
    result.Add(u"\r\n");
  });
  return result.Finish();
}

}  // namespace

void TMyThread::run() {
  try {
    // One expression object for the whole job: it compiles once.
    TEmailScanner scanner;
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
      if (!loaded) {
        ahead.reset();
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
      if (loaded && ahead->Found) {
        // Scanned while it was read: the text the pane now holds is the
        // text that was scanned.
        found = std::move(*ahead->Found);
      } else {
        TPhaseClock clock(TPhase::Extract);
        found = ResultText(scanner, shown);
      }
      ahead.reset();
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
