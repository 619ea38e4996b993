// A child process for the exit tests: the window with jobs running over the
// current folder (two, or as many as the second argument says), then "Exit"
// (or the close box, when the first argument is "close"), then the
// program's own ending. Prints how many jobs were still running when the
// loop returned.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"

int main(int argc, char* argv[]) {
  platform::InitAnsiCodePage();
  QApplication application(argc, argv);
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
  const bool closeBox = argc > 1 && QByteArray(argv[1]) == "close";

  TForm1 form;
  Form1 = &form;
  form.show();
  const int jobCount = argc > 2 ? std::atoi(argv[2]) : 2;
  std::vector<QPointer<TMyThread>> jobs;
  for (int i = 0; i < jobCount; ++i) jobs.emplace_back(TMyThread::Create(form));

  // Ends the program as soon as the jobs have appended something.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (form.Memo2->Text().isEmpty()) return;
    poll.stop();
    if (closeBox) {
      form.close();
    } else {
      form.Button3->click();
    }
  });
  poll.start(10);

  const int code = QApplication::exec();
  int running = 0;
  for (const QPointer<TMyThread>& job : jobs) running += (!job.isNull() && job->isRunning()) ? 1 : 0;
  std::printf("jobs running at exit: %d\n", running);
  platform::EndProcess(code);
  std::printf("after exit\n");
  return 99;
}
