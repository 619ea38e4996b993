#include "Unit2.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "JobTiming.h"
#include "ReadText.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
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

using Clock = std::chrono::steady_clock;

// Files at least this large are scanned on a thread of their own while they
// are being read, and go to the window in a step of their own.
constexpr qint64 kScanBesideBytes = 8 * 1024 * 1024;
// Files scanned ahead go to the window together, at most this often: the
// screen shows one viewer text per frame anyway.
constexpr auto kStepEvery = std::chrono::milliseconds(4);
// A step waits no longer than this for the one before it to be done when
// the files scanned since hold this many units of text.
constexpr std::size_t kStepUnits = std::size_t(16) << 20;
// Files named to the helper thread ahead of the one the job reads.
constexpr int kReadAhead = 8;
// Names of the file list read ahead, per step.
constexpr int kNamesAhead = 512;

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

// A file's decoded text as it comes, cut at its first U+0000, line breaks as
// the file has them: the scan needs no more (no address holds a line break),
// and the viewer's form is built only for a file a step shows.
class TRawText : public extract::FileTextSink {
 public:
  explicit TRawText(std::u16string& AText) : fText(AText) {}
  void Opened(int64_t ASize) override { fText.reserve(static_cast<std::size_t>(ASize)); }
  bool Ascii(std::string_view ABytes) override {
    const auto* nul = static_cast<const char*>(std::memchr(ABytes.data(), 0, ABytes.size()));
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(nul - ABytes.data()) : ABytes.size();
    const std::size_t base = fText.size();
    fText.resize(base + n);
    char16_t* out = fText.data() + base;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(ABytes[i]);
    return nul == nullptr;
  }
  bool Text(std::u16string_view AUnits) override {
    const std::size_t nul = AUnits.find(u'\0');
    fText.append(AUnits.substr(0, nul));
    return nul == std::u16string_view::npos;
  }

 private:
  std::u16string& fText;
};

// One file read and scanned ahead of the step that shows it.
struct TScanned {
  int Index = 0;
  QString Name;
  QByteArray Path;  // the name's bytes
  platform::TFileStamp Stamp;
  bool Read = false;  // false: reading failed; the file's own step reads it again
  // The decoded text, cut at its first U+0000, kept until the step: a step
  // that stops before the batch's last file shows this one instead.
  std::u16string Text;
  // The text in the viewer's form, built only for the file a step shows.
  std::optional<platform::TPaneText> Viewer;
  std::size_t FoundEnd = 0;  // end of this file's addresses in the batch's result text
};

// A file that is not large, read and scanned: `Found` holds its addresses,
// each followed by CR LF. `Large` when the file turned out to be large: it is
// not read here.
struct TReadFile {
  TScanned File;
  std::u16string Found;
  bool Large = false;
};

TReadFile ReadAndScan(int AIndex, const QString& AName, const extract::CodePage& AAnsi,
                      TEmailScanner& AScanner) {
  TReadFile out;
  out.File.Index = AIndex;
  out.File.Name = AName;
  out.File.Path = platform::FileNameBytes(AName);
  if (extract::StampOf(out.File.Path.constData()).Size >= kScanBesideBytes) {
    out.Large = true;
    return out;
  }
  {
    TPhaseClock clock(TPhase::Read);
    TRawText sink(out.File.Text);
    const extract::ReadOutcome read =
        extract::ReadText(out.File.Path.constData(), AAnsi, sink, extract::MaxFileBytes());
    out.File.Read = read.status == extract::ReadStatus::kOk;
    out.File.Stamp = read.stamp;
  }
  if (out.File.Read) {
    TPhaseClock clock(TPhase::Extract);
    AScanner.Scan(out.File.Text, [&](std::u16string_view AMatch) {
      out.Found += AMatch;
      out.Found += u"\r\n";
    });
  }
  return out;
}

// Reads and scans files named ahead by the job, in the order named, on a
// thread of its own, while the job's thread does the same with the files it
// reaches first: a file the helper has not begun is taken back by the job.
class TReadAhead {
 public:
  explicit TReadAhead(const extract::CodePage& AAnsi) : fAnsi(AAnsi), fThread([this] { Run(); }) {}
  ~TReadAhead() {
    {
      std::lock_guard lock(fMutex);
      fStop = true;
    }
    fChanged.notify_all();
    fThread.join();
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  void Name(int AIndex, const QString& AName) {
    {
      std::lock_guard lock(fMutex);
      fQueue.emplace_back(AIndex, AName);
    }
    fChanged.notify_all();
  }
  // The file at `AIndex` when the helper has begun it (waits until it is
  // done); nothing when the job's thread is to read it itself.
  std::optional<TReadFile> Take(int AIndex) {
    std::unique_lock lock(fMutex);
    for (auto it = fQueue.begin(); it != fQueue.end(); ++it) {
      if (it->first == AIndex) {
        fQueue.erase(it);
        return std::nullopt;
      }
    }
    fChanged.wait(lock, [&] { return fBusy != AIndex; });
    for (auto it = fDone.begin(); it != fDone.end(); ++it) {
      if (it->File.Index == AIndex) {
        TReadFile file = std::move(*it);
        fDone.erase(it);
        return file;
      }
    }
    return std::nullopt;
  }
  // Forgets every file named so far.
  void Drop() {
    std::unique_lock lock(fMutex);
    fQueue.clear();
    fChanged.wait(lock, [&] { return fBusy < 0; });
    fDone.clear();
  }

 private:
  void Run() {
    TEmailScanner scanner;
    std::unique_lock lock(fMutex);
    for (;;) {
      fChanged.wait(lock, [&] { return fStop || !fQueue.empty(); });
      if (fStop) return;
      const auto [index, name] = std::move(fQueue.front());
      fQueue.pop_front();
      fBusy = index;
      lock.unlock();
      TReadFile file;
      try {
        file = ReadAndScan(index, name, fAnsi, scanner);
      } catch (...) {
        // Left to the file's own step, which reads it again.
        file = TReadFile();
        file.File.Index = index;
        file.File.Name = name;
      }
      lock.lock();
      fBusy = -1;
      fDone.push_back(std::move(file));
      fChanged.notify_all();
    }
  }

  const extract::CodePage& fAnsi;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::deque<std::pair<int, QString>> fQueue;
  std::deque<TReadFile> fDone;
  int fBusy = -1;
  bool fStop = false;
  std::thread fThread;  // last: starts when the rest exists
};

// Files scanned ahead, in the order of the file list, handed to the window in
// one step: the viewer shows the last of them, the result pane gets all of
// their addresses in that order.
struct TBatch {
  std::vector<TScanned> Files;
  std::u16string Found;                      // the files' result texts one after another
  std::optional<platform::TPaneText> Whole;  // the same in the pane's form, or a large file's own
  std::size_t Units = 0;                     // units of text held
  // The files' names were read from the list in a step just before; their
  // step loads them without comparing again.
  bool Named = false;
  bool Empty() const { return Files.empty(); }
};

// What a step did: how many of the batch's files it showed (all of them
// unless the list or a file changed, or a file could not be read), an error
// that ends the job, and names read ahead from the list.
struct TStepOutcome {
  std::size_t Shown = 0;
  std::exception_ptr Error;
  int NamesFrom = 0;
  std::vector<QString> Names;
};

// A step handed to the user-interface thread without waiting for it; the
// job waits only when it needs the outcome.
struct TPendingStep {
  TBatch Batch;
  int NamesFrom = 0;
  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  TStepOutcome Outcome;

  TStepOutcome Wait() {
    TPhaseClock clock(TPhase::Step);
    std::unique_lock lock(Mutex);
    Finished.wait(lock, [&] { return Done; });
    return std::move(Outcome);
  }
  bool IsDone() {
    std::lock_guard lock(Mutex);
    return Done;
  }
};

// The names of the list's entries from `AFrom` on (at most kNamesAhead, up
// to `ACount`). On the user-interface thread.
void ReadNames(TJobWindow& AWindow, int AFrom, int ACount, TStepOutcome& AOutcome) {
  AOutcome.NamesFrom = AFrom;
  const int end = std::min({ACount, AFrom + kNamesAhead, AWindow.FileCount()});
  for (int i = AFrom; i < end; ++i) AOutcome.Names.push_back(AWindow.FileName(i));
}

// Shows a batch on the user-interface thread: each file in turn is checked
// against the list's entry at its index and the file of that name; the
// files up to the first that fails the check are shown at once.
TStepOutcome ShowBatch(TJobWindow& AWindow, TBatch& ABatch, int ANamesFrom, int ACount) {
  TPhaseClock clock(TPhase::StepUi);
  TStepOutcome outcome;
  std::vector<TScanned>& files = ABatch.Files;
  std::optional<TPhaseClock> checking(TPhase::StepCheck);
  try {
    // A file named in a step just before is loaded as it is.
    if (ABatch.Named) outcome.Shown = files.size();
    for (; outcome.Shown < files.size(); ++outcome.Shown) {
      const TScanned& file = files[outcome.Shown];
      // Raises EListError when the list has no such entry any more.
      const QString name = AWindow.FileName(file.Index);
      if (!file.Read || name != file.Name || extract::StampOf(file.Path.constData()) != file.Stamp) break;
    }
  } catch (...) {
    outcome.Error = std::current_exception();
  }
  checking.reset();
  if (outcome.Shown > 0) {
    TPhaseClock showing(TPhase::StepShow);
    TScanned& last = files[outcome.Shown - 1];
    AWindow.ShowFile(last.Viewer ? std::move(*last.Viewer) : platform::TPaneText(QStringView(last.Text)));
    if (outcome.Shown == files.size()) {
      AWindow.AppendResult(ABatch.Whole ? std::move(*ABatch.Whole)
                                        : platform::TPaneText(QStringView(ABatch.Found)));
    } else {
      AWindow.AppendResult(
          platform::TPaneText(QStringView(ABatch.Found).first(static_cast<qsizetype>(last.FoundEnd))));
    }
  }
  if (!outcome.Error && ANamesFrom < ACount) {
    try {
      ReadNames(AWindow, ANamesFrom, ACount, outcome);
    } catch (...) {
      // The list is shorter now; the step that needs the entry finds out.
    }
  }
  return outcome;
}

}  // namespace

void TMyThread::run() {
  try {
    TJobWindow& window = fWindow;
    // One expression object for the whole job: it compiles once.
    TEmailScanner scanner;
    const extract::CodePage& ansi = platform::AnsiCodePage().Core();
    int count = 0;
    // Names expected at indices [namesFrom, namesFrom + names.size()).
    std::vector<QString> names;
    int namesFrom = 0;
    auto takeNames = [&](TStepOutcome& AOutcome) {
      if (AOutcome.Names.empty()) return;
      names = std::move(AOutcome.Names);
      namesFrom = AOutcome.NamesFrom;
    };
    RunOnUiThread([&] {
      count = window.FileCount();
      TStepOutcome first;
      ReadNames(window, 0, count, first);
      takeNames(first);
    });

    // A second thread reads ahead where the machine has a core for it.
    std::optional<TReadAhead> ahead;
    if (std::thread::hardware_concurrency() > 1) ahead.emplace(ansi);
    int aheadTo = 0;  // indices below it are named to the helper

    int next = 0;         // the next index to read
    bool reread = false;  // the file at `next` is read again in a step of its own
    TBatch batch;
    std::shared_ptr<TPendingStep> pending;
    Clock::time_point lastStep = Clock::now() - kStepEvery;

    // Waits for the step on its way; when it did not show every file of its
    // batch, the job goes on from the first it did not show and drops what it
    // read after.
    auto settle = [&] {
      if (!pending) return;
      TStepOutcome outcome = pending->Wait();
      takeNames(outcome);
      if (outcome.Error) std::rethrow_exception(outcome.Error);
      if (outcome.Shown < pending->Batch.Files.size()) {
        next = pending->Batch.Files[outcome.Shown].Index;
        reread = true;
        batch = TBatch();
        names.clear();
        if (ahead) ahead->Drop();
        aheadTo = 0;
      }
      pending.reset();
    };
    // Hands the batch to the user-interface thread once the step before it
    // is done.
    auto handOver = [&] {
      settle();
      if (batch.Empty() || reread) return;
      TScanned& last = batch.Files.back();
      if (!last.Viewer) last.Viewer = platform::TPaneText(QStringView(last.Text));
      if (!batch.Whole) batch.Whole = platform::TPaneText(QStringView(batch.Found));
      auto step = std::make_shared<TPendingStep>();
      step->Batch = std::move(batch);
      batch = TBatch();
      // Names from the next index on, once fewer than half a window are left.
      const bool known =
          next >= namesFrom && next < namesFrom + static_cast<int>(names.size()) - kNamesAhead / 2;
      step->NamesFrom = known ? count : next;
      pending = step;
      lastStep = Clock::now();
      QCoreApplication* app = QCoreApplication::instance();
      const bool posted = QMetaObject::invokeMethod(
          app,
          [step, &window, count] {
            TStepOutcome outcome;
            try {
              outcome = ShowBatch(window, step->Batch, step->NamesFrom, count);
            } catch (...) {
              outcome.Error = std::current_exception();
            }
            std::lock_guard lock(step->Mutex);
            step->Outcome = std::move(outcome);
            step->Done = true;
            step->Finished.notify_all();
          },
          Qt::QueuedConnection);
      if (!posted) throw std::runtime_error("the user-interface thread did not take the step");
    };

    for (;;) {
      if (reread) {
        // The list or the file changed since it was read ahead, or it could
        // not be read: entry `next` is named now and its file read (the bare
        // name is opened in the current directory, the listed folder) and
        // loaded in a step of its own. A failure here ends the job.
        QString name;
        RunOnUiThread([&] { name = window.FileName(next); });
        TScanned file{next, name, {}, {}, true, {}, {}, 0};
        TBatch own;
        {
          TPhaseClock clock(TPhase::Read);
          if (platform::StampOf(name).Size >= kScanBesideBytes) {
            TScanBeside scan;
            file.Viewer = platform::ReadPaneText(name, platform::AnsiCodePage(), &file.Stamp,
                                                 [&](QStringView AText) { scan.Grown(AText); });
            own.Whole = scan.Finish(file.Viewer->Text());
          } else {
            file.Viewer = platform::ReadPaneText(name, platform::AnsiCodePage(), &file.Stamp);
          }
        }
        if (!own.Whole) {
          TPhaseClock clock(TPhase::Extract);
          const QString& text = file.Viewer->Text();
          scanner.Scan(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())),
                       [&](std::u16string_view AMatch) {
                         own.Found += AMatch;
                         own.Found += u"\r\n";
                       });
        }
        own.Named = true;
        own.Files.push_back(std::move(file));
        reread = false;
        ++next;
        batch = std::move(own);
        handOver();
        continue;
      }
      const bool more = next < count;
      if (!more) {
        if (!batch.Empty()) {
          handOver();
          continue;
        }
        if (pending) {
          settle();
          continue;
        }
        break;
      }
      if (next < namesFrom || next >= namesFrom + static_cast<int>(names.size())) {
        // No name known for this index: a step brings names for it, the batch's
        // own or one of their own.
        if (!batch.Empty()) {
          handOver();
          settle();
        } else if (pending) {
          settle();
        } else {
          RunOnUiThread([&] {
            TStepOutcome outcome;
            ReadNames(window, next, count, outcome);
            takeNames(outcome);
          });
          // The list has no entry at `next` now: its own step ends the job.
          if (next < namesFrom || next >= namesFrom + static_cast<int>(names.size())) reread = true;
        }
        continue;
      }

      if (ahead) {
        // The helper reads the files after this one.
        aheadTo = std::max(aheadTo, next + 1);
        const int end = std::min(namesFrom + static_cast<int>(names.size()), next + 1 + kReadAhead);
        for (; aheadTo < end; ++aheadTo)
          ahead->Name(aheadTo, names[static_cast<std::size_t>(aheadTo - namesFrom)]);
      }
      const QString& name = names[static_cast<std::size_t>(next - namesFrom)];
      std::optional<TReadFile> read;
      if (ahead) read = ahead->Take(next);
      if (!read || (!read->Large && read->File.Name != name)) read = ReadAndScan(next, name, ansi, scanner);
      const bool large = read->Large;
      if (large && !batch.Empty()) {
        // A large file goes in a step of its own.
        handOver();
        continue;
      }
      TScanned file = std::move(read->File);
      if (large) {
        TPhaseClock clock(TPhase::Read);
        try {
          TScanBeside scan;
          file.Viewer = platform::ReadPaneText(file.Name, platform::AnsiCodePage(), &file.Stamp,
                                               [&](QStringView AText) { scan.Grown(AText); });
          batch.Whole = scan.Finish(file.Viewer->Text());
          file.Read = true;
        } catch (...) {
          // Read again, and fail for good, at the file's own step.
          file.Viewer.reset();
          batch.Whole.reset();
        }
      } else {
        batch.Found += read->Found;
      }
      file.FoundEnd = batch.Found.size();
      batch.Units += file.Text.size();
      const bool failed = !file.Read;
      batch.Files.push_back(std::move(file));
      ++next;
      // A file that could not be read ends the batch: its step stops there.
      if (large || failed || batch.Units >= kStepUnits ||
          (Clock::now() - lastStep >= kStepEvery && (!pending || pending->IsDone()))) {
        handOver();
      }
    }
    RunOnUiThread([&] { window.ShowNotice(); });
  } catch (...) {
    // A file that cannot be read or is too large to hold, an entry that no
    // longer exists or an error of the expression object ends the job
    // silently at that file.
  }
}
