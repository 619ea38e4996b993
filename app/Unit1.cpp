#include "Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>

#include "JobTiming.h"
#include "Unit2.h"
#include "platform/Application.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/TextFile.h"

TForm1* Form1 = nullptr;

namespace {

const QString kFileFilter =
    QStringLiteral(u"文本文件(*.TXT)|*.TXT|HTML文件(*.html)|*.HTML|HTM文件(*.htm)|*.htm");
const QString kSaveFilter = QStringLiteral(u"文本文件(*.TXT)|*.TXT");

template <class W>
W* Place(W* AWidget, int ALeft, int ATop, int AWidth, int AHeight) {
  AWidget->setGeometry(ALeft, ATop, AWidth, AHeight);
  return AWidget;
}

}  // namespace

TForm1::TForm1(QWidget* AParent) : QWidget(AParent) {
  setWindowTitle(QStringLiteral(u"Email抽取工具"));
  // Tahoma 8 (11 pixels high) for Latin letters where it is installed, and
  // WenQuanYi Zen Hei for the Chinese characters and for everything when
  // Tahoma is missing. Both are named here so that the captions look the
  // same under every locale: left to the locale, the fallback fonts differ,
  // and under a non-Chinese locale "Email数：" grew too wide for its label.
  // Every control inherits the font.
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Zen Hei")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  resize(482, 503);
  move(514, 169);

  // Created in the layout's order; positions are fixed, so the controls keep
  // them when the window is resized.
  Label1 = Place(new QLabel(QStringLiteral(u"Email数："), this), 335, 8, 51, 13);
  Label2 = Place(new QLabel(this), 382, 8, 54, 13);
  DriveComboBox1 = Place(new platform::TDriveComboBox(this), 8, 8, 145, 19);
  DirectoryListBox1 = Place(new platform::TDirectoryListBox(this), 8, 33, 145, 97);
  FileListBox1 = Place(new platform::TFileListBox(this), 8, 136, 145, 110);
  Memo1 = Place(new platform::TMemo(this), 159, 33, 313, 213);
  GroupBox1 = Place(new QGroupBox(QStringLiteral("Result"), this), 8, 249, 464, 207);
  Memo2 = Place(new platform::TMemo(GroupBox1), 8, 15, 448, 181);
  Button1 = Place(new QPushButton(QStringLiteral("Run"), this), 8, 470, 75, 25);
  FilterComboBox1 = Place(new platform::TFilterComboBox(this), 159, 8, 145, 21);
  Button2 = Place(new QPushButton(QStringLiteral("Save"), this), 159, 470, 75, 25);
  Button3 = Place(new QPushButton(QStringLiteral("Exit"), this), 311, 470, 75, 25);
  Timer1 = new QTimer(this);
  SaveDialog1 = &fSaveDialog;

  Memo1->setLineWrapMode(platform::TMemo::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setLineWrapMode(platform::TMemo::WidgetWidth);
  Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Names for assistive technology: the result pane takes its group box's
  // caption; the viewer has no caption of its own.
  Memo1->setAccessibleName(QStringLiteral("Viewer"));
  Memo2->setAccessibleName(GroupBox1->title());

  setTabOrder(DriveComboBox1, DirectoryListBox1);
  setTabOrder(DirectoryListBox1, FileListBox1);
  setTabOrder(FileListBox1, Memo1);
  setTabOrder(Memo1, Memo2);
  setTabOrder(Memo2, Button1);
  setTabOrder(Button1, FilterComboBox1);
  setTabOrder(FilterComboBox1, Button2);
  setTabOrder(Button2, Button3);

  SaveDialog1->Filter = kSaveFilter;

  // The file controls start in the current directory with the mask "*.TXT";
  // showing entry 0 of the file-type selector does not touch the mask.
  DriveComboBox1->SetDirList(DirectoryListBox1);
  DirectoryListBox1->SetFileList(FileListBox1);
  FilterComboBox1->SetFileList(FileListBox1);
  FilterComboBox1->SetFilter(kFileFilter);
  platform::HandleErrors([this] { DirectoryListBox1->SetDirectory(platform::CurrentDirectory()); });

  connect(Button1, &QPushButton::clicked, this,
          [this] { platform::HandleErrors([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { platform::HandleErrors([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { platform::HandleErrors([this] { Button3Click(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { platform::HandleErrors([this] { Timer1Timer(); }); });
  Timer1->start(2500);
}

void TForm1::Button1Click() {
  TMyThread::Create(*this);
}

void TForm1::Timer1Timer() {
  TPhaseClock clock(TPhase::CountLabel);
  Label2->setText(QString::number(Memo2->DisplayLineCount()));
}

void TForm1::Button2Click() {
  if (!SaveDialog1->Execute(this)) return;
  platform::WriteTextFile(SaveDialog1->FileName, Memo2->Text(), platform::AnsiCodePage());
}

void TForm1::Button3Click() {
  QCoreApplication::exit(0);
}

int TForm1::FileCount() {
  return FileListBox1->Count();
}

QString TForm1::FileName(int AIndex) {
  return FileListBox1->Item(AIndex);
}

void TForm1::ShowFile(platform::TPaneText&& AText) {
  Memo1->SetText(std::move(AText));
}

void TForm1::AppendResult(platform::TPaneText&& AText) {
  Memo2->AppendText(std::move(AText));
}

void TForm1::ShowNotice() {
  platform::Presenter().MessageBox(platform::ApplicationTitle(), QStringLiteral(u"整理完毕，请退出"),
                                   platform::TMessageIcon::None);
}

void TForm1::closeEvent(QCloseEvent* AEvent) {
  AEvent->accept();
  QCoreApplication::exit(0);
}
