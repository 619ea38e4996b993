// A child process for the locale tests: starts as the program does under the
// locale of its environment and prints, one "key=value" line each in UTF-8,
// what the test named by the first argument looks at:
//   errors        the error texts of a failed save and a failed thread start
//   translations  Qt's texts as the save dialog and the boxes show them
//   fonts         the font and width of the window's Chinese caption
//   titles        the title properties of the window and the notice (X11)
// Exits with 77 when the locale of the environment does not exist.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <clocale>
#include <cstdio>

#include "Unit1.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/SaveFileDialog.h"
#include "platform/TextFile.h"
#include "platform/WindowTitles.h"

#ifdef EMAIL_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// Xlib's headers define macros such as None and Bool; they come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
#endif

namespace {

void Print(const char* AKey, const QString& AValue) {
  std::printf("%s=%s\n", AKey, AValue.toUtf8().constData());
  std::fflush(stdout);
}

// _NET_WM_NAME of an X11 window, which is always UTF-8.
QString NetWmName(unsigned long AWindow) {
#ifdef EMAIL_HAVE_X11
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return {};
  Display* display = x11->display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  QString name;
  if (XGetWindowProperty(display, AWindow, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
  }
  if (data != nullptr) XFree(data);
  return name;
#else
  Q_UNUSED(AWindow);
  return {};
#endif
}

// Prints both title properties of a shown top-level widget.
void PrintTitles(const char* AWhich, QWidget* AWindow) {
  QApplication::processEvents();
  Print((QByteArray(AWhich) + ".WM_NAME").constData(), platform::LegacyWindowTitle(AWindow->winId()));
  Print((QByteArray(AWhich) + "._NET_WM_NAME").constData(), NetWmName(AWindow->winId()));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (std::setlocale(LC_ALL, "") == nullptr) return 77;
  platform::InitAnsiCodePage();
  QApplication application(argc, argv);
  platform::LoadQtTranslations(application);
  platform::KeepLegacyWindowTitles(application);
  platform::SetApplicationTitle(QStringLiteral(u"Email抽取"));
  const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  Print("charset", QString::fromLatin1(platform::AnsiCodePage().Name()));

  if (what == "errors") {
    try {
      platform::WriteTextFile(QStringLiteral("/nonexistent-dir/saved.txt"), u"a@b.com\r\n",
                              platform::AnsiCodePage());
    } catch (const platform::Exception& e) {
      Print("save", platform::ErrorBoxText(e.Message()));
    }
    try {
      TForm1 form;
      TMyThread::Create(form, 1);  // a stack size the system refuses
    } catch (const platform::Exception& e) {
      Print("thread", platform::ErrorBoxText(e.Message()));
    }
    return 0;
  }

  if (what == "translations") {
    // The save dialog at its default size over a folder with one file and
    // one folder: its texts, and the columns whose texts do not fit.
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("folder"));
    QFile file(folder.filePath(QStringLiteral("plain.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(212, 'x')) != 212) return 3;
    file.close();
    platform::TSaveFileDialog dialog(nullptr,
                                     platform::QtNameFilters(QStringLiteral(u"文本文件(*.TXT)|*.TXT")),
                                     folder.filePath(QStringLiteral("saved.txt")));
    dialog.show();
    for (int k = 0; k < 20; ++k) QApplication::processEvents(QEventLoop::AllEvents, 10);
    Print("title", dialog.windowTitle());
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    Print("labels", labels.join(u'|'));
    QStringList buttons;
    for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
      buttons << button->text();
    Print("buttons", buttons.join(u'|'));
    const auto* list = dialog.findChild<QTreeWidget*>();
    QStringList header;
    QStringList cut;
    const QFontMetrics metrics(list->font());
    for (int column = 0; column < list->columnCount(); ++column) {
      header << list->headerItem()->text(column);
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QString text = list->topLevelItem(row)->text(column);
        const int needed = metrics.horizontalAdvance(text) + (column == 0 ? list->iconSize().width() : 0);
        if (list->header()->sectionSize(column) <= needed) cut << text;
      }
    }
    Print("header", header.join(u'|'));
    Print("cut", cut.join(u'|'));
    Print("OK", QCoreApplication::translate("QPlatformTheme", "OK"));
    return 0;
  }

  QTemporaryDir folder;
  QDir::setCurrent(folder.path());
  TForm1 form;
  Form1 = &form;

  if (what == "fonts") {
    const QFont font = form.Label1->font();
    Print("families", font.families().join(u','));
    Print("label", form.Label1->text());
    Print("width", QString::number(QFontMetrics(font).horizontalAdvance(form.Label1->text())));
    Print("digit", QString::number(QFontMetrics(font).horizontalAdvance(form.Label1->text() + u'0')));
    Print("room", QString::number(form.Label1->width()));
    return 0;
  }

  if (what == "titles") {
    form.show();
    for (int k = 0; k < 50; ++k) QApplication::processEvents(QEventLoop::AllEvents, 10);
    PrintTitles("window", &form);
    QTimer::singleShot(0, [] {
      // Wait until the notice is up, read its properties, then close it.
      for (int i = 0; i < 500; ++i) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          for (int k = 0; k < 20; ++k) QApplication::processEvents(QEventLoop::AllEvents, 10);
          PrintTitles("notice", box);
          box->accept();
          return;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
      }
    });
    platform::Presenter().MessageBox(platform::ApplicationTitle(), QStringLiteral(u"整理完毕，请退出"),
                                     platform::TMessageIcon::None);
    return 0;
  }
  return 2;
}
