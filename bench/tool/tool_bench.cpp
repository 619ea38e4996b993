// Times the desktop tool from "Run" to the notice over a folder, on a real
// window (Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise), and
// splits the time into the job's phases:
//
//   email_tool_bench [--mask MASKS] [--runs N] [--name NAME] [--refs]
//                    [--prefill-lines N] FOLDER
//   email_tool_bench [--runs N] --long-line MB
//   email_tool_bench --clipboard-lines N
//
// --mask           the file list's mask, default "*.TXT;*.HTML;*.htm"
// --runs           jobs to time, each on a fresh window (default 1)
// --long-line      a temporary folder holding one file that is a single line
//                  of MB megabytes with an address every 4 KB
// --name           the scenario's name in the summary row
// --refs           also time `LC_ALL=C grep -aoE` and `rg -o -j1` with the
//                  same expression over the same files (whole processes)
// --clipboard-lines  no job: the result pane holds N address lines; Ctrl+A,
//                  then `xclip -o` reads the primary selection; Ctrl+C, then
//                  xclip reads the clipboard; a stock Qt program (this bench
//                  run with --paste-probe) pastes the clipboard into a
//                  QPlainTextEdit; Ctrl+End Ctrl+V; Ctrl+Z. Each step's time
//                  and lines, the worst UI stall over all of them. Needs a
//                  display (QT_QPA_PLATFORM=xcb under Xvfb) and xclip.
// --prefill-lines  the result pane holds N address lines before the job; the
//                  count label ticks, the pane scrolls to its end and a
//                  line is typed there as the job starts and again after
//                  its notice (within the stall measurement)
//
// Each run prints the total and per phase the time summed over all files;
// "step" phases are measured on the job's thread and include the hand-over
// to the user-interface thread and any wait for it, "ui" phases only the
// step's own work there. The user-interface thread's worst stall is the
// longest delay of a 10 ms heartbeat timer on it, from "Run" to the notice.
// The last line is the scenario's summary row (a Markdown table row):
//   | name | files | MB | Run to notice | peak RSS | worst stall | lines |
//     grep time / RSS / lines | rg time / RSS / lines |
// Peak RSS is the whole process's; run one scenario per process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JobTiming.h"
#include "Timing.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"

namespace {

using benchtiming::Clock;

// The expression of the tool, with the "+"-joined local-part pieces it adds
// in front of a match, in the references' dialect (POSIX ERE, which rg
// reads alike).
const char* const kReferencePattern =
    "[_a-zA-Z0-9.-]+(\\+[_a-zA-Z0-9.-]+)*@[_a-zA-Z0-9-]+(\\.[_a-zA-Z0-9-]+)+";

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

// A fast timer on the user-interface thread; the longest gap between two of
// its ticks, less its interval, is the longest the thread did not answer.
class THeartbeat {
 public:
  THeartbeat() {
    fTimer.setTimerType(Qt::PreciseTimer);
    fTimer.setInterval(kIntervalMs);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - fLast).count() - kIntervalMs;
      if (gap > fWorst) {
        fWorst = gap;
        fWorstAt = std::chrono::duration<double, std::milli>(fLast - fStart).count();
      }
      fLast = now;
    });
  }
  void Start() {
    fWorst = 0;
    fWorstAt = 0;
    fStart = fLast = Clock::now();
    fTimer.start();
  }
  // Stops, counting the time since the last tick as a gap too.
  double Stop() {
    const double gap = std::chrono::duration<double, std::milli>(Clock::now() - fLast).count() - kIntervalMs;
    if (gap > fWorst) {
      fWorst = gap;
      fWorstAt = std::chrono::duration<double, std::milli>(fLast - fStart).count();
    }
    fTimer.stop();
    return fWorst;
  }
  // When the worst stall began, in ms from Start().
  double WorstAt() const { return fWorstAt; }

 private:
  static constexpr int kIntervalMs = 10;
  QTimer fTimer;
  Clock::time_point fStart;
  Clock::time_point fLast;
  double fWorst = 0;
  double fWorstAt = 0;
};

double Ms(std::int64_t ANanoseconds) {
  return static_cast<double>(ANanoseconds) / 1e6;
}

double PeakRssMb() {
  return static_cast<double>(benchtiming::PeakRssKb()) / 1024.0;
}

struct TOptions {
  QString Folder;
  QString Mask = QStringLiteral("*.TXT;*.HTML;*.htm");
  QString Name;
  int Runs = 1;
  double LongLineMb = 0;
  bool Refs = false;
  qsizetype PrefillLines = 0;
  qsizetype ClipboardLines = 0;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: email_tool_bench [--mask MASKS] [--runs N] [--name NAME] [--refs]\n"
               "                        [--prefill-lines N] FOLDER\n"
               "       email_tool_bench [--runs N] --long-line MB\n"
               "       email_tool_bench --clipboard-lines N\n");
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
    } else if (arg == QLatin1String("--name")) {
      options.Name = value();
    } else if (arg == QLatin1String("--refs")) {
      options.Refs = true;
    } else if (arg == QLatin1String("--clipboard-lines")) {
      options.ClipboardLines = value().toLongLong();
    } else if (arg == QLatin1String("--prefill-lines")) {
      options.PrefillLines = value().toLongLong();
    } else if (arg.startsWith(QLatin1String("--")) || !options.Folder.isEmpty()) {
      Usage();
    } else {
      options.Folder = arg;
    }
  }
  if (options.ClipboardLines > 0) return options;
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

QStringList ListedFiles(const TForm1& AForm) {
  QStringList names;
  for (int i = 0; i < AForm.FileListBox1->Count(); ++i) names << AForm.FileListBox1->Item(i);
  return names;
}

// Reads every file once, so that the tool and the references all find them
// in the page cache.
qint64 WarmFiles(const QStringList& ANames) {
  qint64 total = 0;
  std::vector<char> buffer(1 << 20);
  for (const QString& name : ANames) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (qint64 n; (n = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;) total += n;
  }
  return total;
}

struct TReference {
  bool Ran = false;
  double Ms = 0;
  double RssMb = 0;
  qint64 Lines = 0;
};

// Runs `AArgs` plus the file names in the current directory in the C
// locale, its peak memory its own (the references run beside a large
// process), the output going to a temporary file (grep takes an output of
// /dev/null as -q).
TReference RunReference(const std::vector<std::string>& AArgs, const QStringList& ANames,
                        const QTemporaryDir& ATemp) {
  TReference result;
  const QString out = ATemp.filePath(QStringLiteral("reference.out"));
  std::vector<std::string> args = {"/usr/bin/env", "-i", "LC_ALL=C", "PATH=/usr/bin:/bin"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  for (const QString& name : ANames) args.push_back(QFile::encodeName(name).toStdString());
  const int fd = open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return result;
  const benchtiming::ProcessRun run = benchtiming::RunMeasured(args, fd);
  close(fd);
  result.Ms = run.seconds * 1000;
  result.RssMb = static_cast<double>(run.peakKb) / 1024.0;
  result.Ran = run.started && WIFEXITED(run.status) && WEXITSTATUS(run.status) <= 1;
  QFile file(out);
  if (file.open(QIODevice::ReadOnly)) {
    std::vector<char> buffer(1 << 20);
    for (qint64 n; (n = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
      result.Lines += std::count(buffer.data(), buffer.data() + n, '\n');
  }
  return result;
}

QString Cell(const TReference& ARef) {
  if (!ARef.Ran) return QStringLiteral("-");
  return QStringLiteral("%1 s, %2 MB, %3")
      .arg(ARef.Ms / 1000, 0, 'f', 2)
      .arg(ARef.RssMb, 0, 'f', 0)
      .arg(ARef.Lines);
}

// The user's part while the job runs over a full result pane: the count
// label ticks, the pane scrolls to its end and a line is typed there.
void ActOnFullPane(TForm1& AForm) {
  AForm.Timer1Timer();
  QScrollBar* bar = AForm.Memo2->verticalScrollBar();
  bar->setValue(bar->maximum());
  AForm.Memo2->setFocus();
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(AForm.Memo2, &end);
  for (const char c : std::string("typed@user.org")) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(AForm.Memo2, &key);
  }
  AForm.Timer1Timer();
}

// Typing at the top of the full result pane, each key drawn before the
// next: the worst and the median time a key takes, and what undoing the
// typing, emptying the pane and undoing that take.
void TypeAtTop(TForm1& AForm) {
  platform::TMemo* pane = AForm.Memo2;
  pane->setFocus();
  auto timed = [&](auto AAct) {
    const Clock::time_point start = Clock::now();
    AAct();
    pane->viewport()->repaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto press = [&](Qt::Key AKey, Qt::KeyboardModifiers AModifiers, const QString& AText = QString()) {
    QKeyEvent key(QEvent::KeyPress, AKey, AModifiers, AText);
    QApplication::sendEvent(pane, &key);
  };
  timed([&] { press(Qt::Key_Home, Qt::ControlModifier); });
  std::vector<double> keys;
  for (const char c : std::string("typed@top.org"))
    keys.push_back(timed([&] { press(Qt::Key_unknown, Qt::NoModifier, QString(QChar(c))); }));
  std::sort(keys.begin(), keys.end());
  const double undo = timed([&] { press(Qt::Key_Z, Qt::ControlModifier); });
  const double empty = timed([&] {
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Delete, Qt::NoModifier);
  });
  const double restore = timed([&] { press(Qt::Key_Z, Qt::ControlModifier); });
  std::printf("  %-34s %10.1f ms  (median %.1f ms, %zu keys, %lld lines)\n", "typing at the top: worst key",
              keys.back(), keys[keys.size() / 2], keys.size(),
              static_cast<long long>(pane->Model().LineCount()));
  std::printf("  %-34s %10.1f ms\n", "  undo of that typing", undo);
  std::printf("  %-34s %10.1f ms\n", "  select all and delete", empty);
  std::printf("  %-34s %10.1f ms\n", "  undo of the delete", restore);
}

void RunOnce(const TOptions& AOptions, TNoticePresenter& APresenter, int ARun, const QTemporaryDir& ATemp) {
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  form->show();
  form->FileListBox1->SetMask(AOptions.Mask);
  form->DirectoryListBox1->SetDirectory(AOptions.Folder);
  QApplication::processEvents();

  const QStringList names = ListedFiles(*form);
  const int files = static_cast<int>(names.size());
  const qint64 bytes = WarmFiles(names);
  if (AOptions.PrefillLines > 0) {
    QString lines;
    lines.reserve(AOptions.PrefillLines * 24);
    for (qsizetype i = 0; i < AOptions.PrefillLines; ++i)
      lines += QStringLiteral("user%1@example.org\r\n").arg(i, 7, 10, QLatin1Char('0'));
    form->Memo2->SetText(lines);
    QApplication::processEvents();
  }

  // The floor of the measurement: the heartbeat's worst delay over 3 s with
  // the window idle (the machine's other load shows here).
  THeartbeat idle;
  idle.Start();
  QEventLoop idleLoop;
  QTimer::singleShot(3000, &idleLoop, &QEventLoop::quit);
  idleLoop.exec();
  const double idleStall = idle.Stop();

  TPhaseTimes times;
  SetPhaseTimes(&times);
  QEventLoop loop;
  APresenter.Loop = &loop;
  APresenter.Notice.clear();
  THeartbeat heartbeat;
  heartbeat.Start();
  const Clock::time_point start = Clock::now();
  // As a click on "Run" does, from inside the message loop.
  QTimer::singleShot(0, form.get(), [&] { form->Button1->click(); });
  if (AOptions.PrefillLines > 0) QTimer::singleShot(0, form.get(), [&] { ActOnFullPane(*form); });
  loop.exec();
  // Once more after the job's appends, with the heartbeat still on.
  if (AOptions.PrefillLines > 0) {
    ActOnFullPane(*form);
    QApplication::processEvents();
  }
  const double stall = heartbeat.Stop();
  SetPhaseTimes(nullptr);
  APresenter.Loop = nullptr;
  // Lines the job added: what the pane counts now, less what it held.
  form->Timer1Timer();
  const qint64 lines = form->Label2->text().toLongLong();

  const double total = std::chrono::duration<double, std::milli>(APresenter.NoticeTime - start).count();
  auto ns = [&](TPhase APhase) { return times.Nanoseconds[static_cast<int>(APhase)].load(); };
  auto count = [&](TPhase APhase) { return times.Occurrences[static_cast<int>(APhase)].load(); };
  const std::int64_t accounted = ns(TPhase::Read) + ns(TPhase::Step) + ns(TPhase::Extract);

  std::printf("run %d: %d files, %.1f MB, %lld result lines\n", ARun + 1, files, bytes / 1e6,
              static_cast<long long>(lines));
  std::printf("  %-34s %10.1f ms  %7.1f MB/s\n", "Run to notice", total, bytes / 1e3 / total);
  auto row = [&](const char* AName, TPhase APhase) {
    std::printf("  %-34s %10.1f ms  %5.1f %%  (%lld)\n", AName, Ms(ns(APhase)),
                100.0 * Ms(ns(APhase)) / total, static_cast<long long>(count(APhase)));
  };
  row("reading and decoding (worker)", TPhase::Read);
  row("steps on the UI thread (worker, wait)", TPhase::Step);
  row("  of them the UI thread's own work", TPhase::StepUi);
  row("    files checked against the list", TPhase::StepCheck);
  row("    viewer set, results appended", TPhase::StepShow);
  row("engine: ExtractEmails (worker)", TPhase::Extract);
  row("count label ticks (UI thread)", TPhase::CountLabel);
  std::printf("  %-34s %10.1f ms\n", "rest (start, last step, notice)", total - Ms(accounted));
  std::printf("  %-34s %10.1f ms  (from %.0f ms on)\n", "worst UI stall (10 ms heartbeat)", stall,
              heartbeat.WorstAt());
  std::printf("  %-34s %10.1f ms\n", "  the same over 3 s idle before", idleStall);
  if (APresenter.Notice.isEmpty()) std::printf("  the job ended without its notice\n");
  if (AOptions.PrefillLines > 0) TypeAtTop(*form);
  const double rss = PeakRssMb();
  std::printf("  %-34s %10.0f MB\n", "peak RSS (process)", rss);
  std::fflush(stdout);

  if (AOptions.Refs && ARun + 1 == AOptions.Runs) {
    const TReference grep = RunReference({"grep", "-aoE", kReferencePattern}, names, ATemp);
    const TReference rg = RunReference({"rg", "-o", "-j1", "--no-filename", kReferencePattern}, names, ATemp);
    const QString name = AOptions.Name.isEmpty() ? AOptions.Folder : AOptions.Name;
    std::printf("| %s | %d | %.0f | %.2f s | %.0f MB | %.0f ms (idle %.0f ms) | %lld | %s | %s |\n",
                qPrintable(name), files, bytes / 1e6, total / 1000, rss, stall, idleStall,
                static_cast<long long>(lines), qPrintable(Cell(grep)), qPrintable(Cell(rg)));
    std::fflush(stdout);
  }
  Form1 = nullptr;
  // The window's panes may hold gigabytes; a process that ends does not
  // need them freed.
  (void)form.release();
}

// Runs `AProgram` while this process's event loop goes on (so that it can
// serve the selections the program reads); its output's lines and the time
// it took. Lines: LF-ended ones, and a last one without an LF.
struct TChildRun {
  double Ms = 0;
  qint64 Lines = 0;
  qint64 Bytes = 0;
  QByteArray Head;  // the output's first bytes
  bool Ok = false;
};

TChildRun RunChild(const QString& AProgram, const QStringList& AArgs) {
  TChildRun run;
  QTemporaryDir temporary;
  const QString outPath = temporary.filePath(QStringLiteral("out"));
  QProcess process;
  process.setStandardOutputFile(outPath);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  const Clock::time_point start = Clock::now();
  process.start(AProgram, AArgs);
  loop.exec();
  run.Ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.Ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  QFile out(outPath);
  if (!out.open(QIODevice::ReadOnly)) return run;
  std::vector<char> buffer(1 << 20);
  char last = '\n';
  for (qint64 n; (n = out.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;) {
    if (run.Head.size() < 64) run.Head += QByteArray(buffer.data(), std::min<qint64>(n, 64));
    run.Bytes += n;
    run.Lines += std::count(buffer.data(), buffer.data() + n, '\n');
    last = buffer[static_cast<size_t>(n - 1)];
  }
  if (last != '\n') ++run.Lines;
  return run;
}

// The stock program's side: a QPlainTextEdit pastes the clipboard; prints its
// lines (blocks, less an empty last one) on stdout.
int PasteProbe() {
  QPlainTextEdit edit;
  edit.show();
  edit.paste();
  qint64 lines = edit.document()->blockCount();
  if (edit.document()->lastBlock().length() <= 1) --lines;
  std::printf("%lld\n", static_cast<long long>(lines));
  return 0;
}

void RunClipboardScenario(qsizetype ALines) {
  TForm1 form;
  Form1 = &form;
  form.show();
  QApplication::processEvents();
  {
    QString lines;
    lines.reserve(ALines * 24);
    for (qsizetype i = 0; i < ALines; ++i)
      lines += QStringLiteral("user%1@example.org\r\n").arg(i, 7, 10, QLatin1Char('0'));
    form.Memo2->SetText(lines);
  }
  platform::TMemo* pane = form.Memo2;
  pane->setFocus();
  QApplication::processEvents();
  std::printf("clipboard scenario: %lld lines in the result pane (%s)\n", static_cast<long long>(ALines),
              qPrintable(QGuiApplication::platformName()));
  THeartbeat heartbeat;
  heartbeat.Start();
  auto press = [&](Qt::Key AKey, Qt::KeyboardModifiers AModifiers) {
    const Clock::time_point start = Clock::now();
    QKeyEvent key(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(pane, &key);
    pane->viewport()->repaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto settle = [] {
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
  };
  auto child = [](const char* AName, const TChildRun& ARun) {
    std::printf("  %-34s %10.1f ms  %lld lines, %lld bytes%s\n", AName, ARun.Ms,
                static_cast<long long>(ARun.Lines), static_cast<long long>(ARun.Bytes),
                ARun.Ok ? "" : "  (failed)");
  };
  std::printf("  %-34s %10.1f ms\n", "Ctrl+A", press(Qt::Key_A, Qt::ControlModifier));
  settle();
  child("xclip reads PRIMARY", RunChild(QStringLiteral("xclip"), {"-o", "-selection", "primary"}));
  std::printf("  %-34s %10.1f ms\n", "Ctrl+C", press(Qt::Key_C, Qt::ControlModifier));
  settle();
  child("xclip reads CLIPBOARD", RunChild(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}));
  {
    TChildRun probe = RunChild(QApplication::applicationFilePath(), {"--paste-probe"});
    std::printf("  %-34s %10.1f ms  %s lines pasted%s\n", "stock QPlainTextEdit pastes", probe.Ms,
                probe.Head.trimmed().constData(), probe.Ok ? "" : "  (failed)");
  }
  std::printf("  %-34s %10.1f ms\n", "Ctrl+End", press(Qt::Key_End, Qt::ControlModifier));
  auto pressAndCount = [&](const char* AName, Qt::Key AKey,
                           Qt::KeyboardModifiers AModifiers = Qt::ControlModifier) {
    const double ms = press(AKey, AModifiers);
    std::printf("  %-34s %10.1f ms  %lld lines after\n", AName, ms,
                static_cast<long long>(pane->DisplayLineCount()));
    settle();
  };
  pressAndCount("Ctrl+V", Qt::Key_V);
  pressAndCount("Ctrl+Z", Qt::Key_Z);
  pressAndCount("Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  pressAndCount("Ctrl+Z", Qt::Key_Z);
  std::printf("  %-34s %10.1f ms\n", "worst UI stall (10 ms heartbeat)", heartbeat.Stop());
  std::printf("  %-34s %10.0f MB\n", "peak RSS (process)", PeakRssMb());
  std::fflush(stdout);
  Form1 = nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  platform::InitAnsiCodePage();
  QApplication application(argc, argv);
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
  if (QApplication::arguments().contains(QStringLiteral("--paste-probe"))) return PasteProbe();
  TOptions options = ParseOptions(QApplication::arguments());
  if (options.ClipboardLines > 0) {
    RunClipboardScenario(options.ClipboardLines);
    platform::EndProcess(0);
  }

  QTemporaryDir temporary;
  if (options.LongLineMb > 0) {
    options.Folder = temporary.path();
    WriteLongLine(temporary.filePath(QStringLiteral("long-line.txt")), options.LongLineMb);
  }
  options.Folder = QDir(options.Folder).absolutePath();

  auto presenter = std::make_unique<TNoticePresenter>();
  TNoticePresenter& notice = *presenter;
  platform::SetPresenter(std::move(presenter));
  for (int run = 0; run < options.Runs; ++run) RunOnce(options, notice, run, temporary);
  // Like the tool itself: nothing waits for threads at the end.
  platform::EndProcess(0);
}
