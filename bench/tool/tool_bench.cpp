// Times the desktop tool from "Run" to the notice over a folder, on a real
// window (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise), and
// splits the time into the job's phases:
//
//   email_tool_bench [--mask MASKS] [--runs N] FOLDER
//   email_tool_bench [--runs N] --long-line MB
//
// --mask       the file list's mask, default "*.TXT;*.HTML;*.htm"
// --runs       jobs to time, each on a fresh window (default 1)
// --long-line  a temporary folder holding one file that is a single line of
//              MB megabytes with an address every 4 KB
//
// Each run prints the total and per phase the time summed over all files;
// "step" phases are measured on the job's thread and include the hand-over
// to the user-interface thread and any wait for it, "ui" phases only the
// step's own work there.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Timing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ends the waiting event loop when the job shows its notice.
class TNoticePresenter : public platform::TDialogPresenter {
 public:
  void MessageBox(const QString&, const QString& AText, platform::TMessageIcon) override {
    Notice = AText;
    NoticeTime = Clock::now();
    if (Loop != nullptr) Loop->quit();
  }
  std::optional<QString> SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }

  QEventLoop* Loop = nullptr;
  QString Notice;
  Clock::time_point NoticeTime;
};

double Ms(std::int64_t ANanoseconds) {
  return static_cast<double>(ANanoseconds) / 1e6;
}

struct TOptions {
  QString Folder;
  QString Mask = QStringLiteral("*.TXT;*.HTML;*.htm");
  int Runs = 1;
  double LongLineMb = 0;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: email_tool_bench [--mask MASKS] [--runs N] FOLDER\n"
               "       email_tool_bench [--runs N] --long-line MB\n");
  std::exit(2);
}

TOptions ParseOptions(const QStringList& AArgs) {
  TOptions options;
  for (int i = 1; i < AArgs.size(); ++i) {
    const QString& arg = AArgs[i];
    auto value = [&]() -> QString {
      if (i + 1 >= AArgs.size()) Usage();
      return AArgs[++i];
    };
    if (arg == QLatin1String("--mask")) {
      options.Mask = value();
    } else if (arg == QLatin1String("--runs")) {
      options.Runs = value().toInt();
    } else if (arg == QLatin1String("--long-line")) {
      options.LongLineMb = value().toDouble();
    } else if (arg.startsWith(QLatin1String("--")) || !options.Folder.isEmpty()) {
      Usage();
    } else {
      options.Folder = arg;
    }
  }
  if (options.Runs < 1 || (options.Folder.isEmpty() == (options.LongLineMb <= 0))) Usage();
  return options;
}

// One line of `AMegabytes` MB, an address every 4 KB.
void WriteLongLine(const QString& APath, double AMegabytes) {
  const qsizetype size = static_cast<qsizetype>(AMegabytes * 1024 * 1024);
  QByteArray bytes;
  bytes.reserve(size + 1);
  const QByteArray filler = "lorem ipsum dolor sit amet, consectetur adipiscing elit ";
  while (bytes.size() < size) {
    if (bytes.size() % 4096 < filler.size()) bytes += "user.name@example.org ";
    bytes += filler;
  }
  bytes.truncate(size);
  QFile file(APath);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(APath));
    std::exit(1);
  }
}

qint64 FolderBytes(const TForm1& AForm) {
  qint64 total = 0;
  for (int i = 0; i < AForm.FileListBox1->Count(); ++i)
    total += QFileInfo(AForm.FileListBox1->Item(i)).size();
  return total;
}

void RunOnce(const TOptions& AOptions, TNoticePresenter& APresenter, int ARun) {
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  form->show();
  form->FileListBox1->SetMask(AOptions.Mask);
  form->DirectoryListBox1->SetDirectory(AOptions.Folder);
  QApplication::processEvents();

  const int files = form->FileListBox1->Count();
  const qint64 bytes = FolderBytes(*form);

  platform::TPhaseTimes times;
  platform::SetPhaseTimes(&times);
  QEventLoop loop;
  APresenter.Loop = &loop;
  APresenter.Notice.clear();
  const Clock::time_point start = Clock::now();
  // As a click on "Run" does, from inside the message loop.
  QTimer::singleShot(0, form.get(), [&] { form->Button1->click(); });
  loop.exec();
  platform::SetPhaseTimes(nullptr);
  APresenter.Loop = nullptr;

  const double total = std::chrono::duration<double, std::milli>(APresenter.NoticeTime - start).count();
  auto ns = [&](platform::TPhase APhase) { return times.Nanoseconds[static_cast<int>(APhase)].load(); };
  auto count = [&](platform::TPhase APhase) { return times.Occurrences[static_cast<int>(APhase)].load(); };
  using platform::TPhase;
  const std::int64_t accounted =
      ns(TPhase::Read) + ns(TPhase::ViewerStep) + ns(TPhase::Extract) + ns(TPhase::ResultStep);

  std::printf("run %d: %d files, %.1f MB, %lld result lines\n", ARun + 1, files, bytes / 1e6,
              static_cast<long long>(form->Memo2->blockCount() - 1));
  std::printf("  %-34s %10.1f ms  %7.1f MB/s\n", "Run to notice", total, bytes / 1e3 / total);
  auto row = [&](const char* AName, TPhase APhase) {
    std::printf("  %-34s %10.1f ms  %5.1f %%  (%lld)\n", AName, Ms(ns(APhase)),
                100.0 * Ms(ns(APhase)) / total, static_cast<long long>(count(APhase)));
  };
  row("reading and decoding (worker)", TPhase::Read);
  row("viewer pane step (worker, wait)", TPhase::ViewerStep);
  row("  of it on the UI thread", TPhase::ViewerUi);
  row("engine: ExtractEmails (worker)", TPhase::Extract);
  row("result pane step (worker, wait)", TPhase::ResultStep);
  row("  of it on the UI thread", TPhase::ResultUi);
  row("count label ticks (UI thread)", TPhase::CountLabel);
  row("pane text into document (UI)", TPhase::Display);
  std::printf("  %-34s %10.1f ms\n", "rest (hand-overs, notice)", total - Ms(accounted));
  if (APresenter.Notice.isEmpty()) std::printf("  the job ended without its notice\n");
  std::fflush(stdout);
  Form1 = nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::InitAnsiCodePage();
  QApplication application(argc, argv);
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
  TOptions options = ParseOptions(QApplication::arguments());

  QTemporaryDir temporary;
  if (options.LongLineMb > 0) {
    options.Folder = temporary.path();
    WriteLongLine(temporary.filePath(QStringLiteral("long-line.txt")), options.LongLineMb);
  }
  options.Folder = QDir(options.Folder).absolutePath();

  auto presenter = std::make_unique<TNoticePresenter>();
  TNoticePresenter& notice = *presenter;
  platform::SetPresenter(std::move(presenter));
  for (int run = 0; run < options.Runs; ++run) RunOnce(options, notice, run);
  // Like the tool itself: nothing waits for threads at the end.
  platform::EndProcess(0);
}
