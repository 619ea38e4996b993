// Helpers shared by the tool's tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Dialogs.h"

namespace testsupport {

// Writes `ABytes` to `APath`, creating folders on the way.
inline void WriteBytes(const QString& APath, const QByteArray& ABytes) {
  QDir().mkpath(QFileInfo(APath).path());
  QFile file(APath);
  QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(APath));
  QCOMPARE(file.write(ABytes), ABytes.size());
}

inline QByteArray ReadBytes(const QString& APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<cannot open>");
  return file.readAll();
}

// A presenter that records every box and answers the save dialog from a
// queue (an empty queue, or an empty name, cancels). Used on the user-interface thread only.
class TRecordingPresenter : public platform::TDialogPresenter {
 public:
  struct Box {
    QString Caption;
    QString Text;
    platform::TMessageIcon Icon;
  };
  struct SaveRequest {
    QString Filter;
    QString FileName;
  };

  void MessageBox(const QString& ACaption, const QString& AText, platform::TMessageIcon AIcon) override {
    Boxes.push_back({ACaption, AText, AIcon});
    if (OnBox) OnBox();
  }
  std::optional<QString> SaveFileName(QWidget*, const QString& AFilter, const QString& AFileName) override {
    SaveRequests.push_back({AFilter, AFileName});
    if (SaveAnswers.empty()) return std::nullopt;
    const QString answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    if (answer.isEmpty()) return std::nullopt;
    return answer;
  }

  int CountBoxes(platform::TMessageIcon AIcon) const {
    int n = 0;
    for (const Box& box : Boxes) n += box.Icon == AIcon ? 1 : 0;
    return n;
  }

  std::vector<Box> Boxes;
  std::vector<SaveRequest> SaveRequests;
  std::deque<QString> SaveAnswers;
  // Called while a box is up, to look at the window as the user sees it.
  std::function<void()> OnBox;
};

// Installs a recording presenter for the lifetime of the object.
class TPresenterScope {
 public:
  TPresenterScope() {
    auto presenter = std::make_unique<TRecordingPresenter>();
    fPresenter = presenter.get();
    fPrevious = platform::SetPresenter(std::move(presenter));
  }
  ~TPresenterScope() { platform::SetPresenter(std::move(fPrevious)); }
  TRecordingPresenter* operator->() const { return fPresenter; }
  TRecordingPresenter& operator*() const { return *fPresenter; }

 private:
  TRecordingPresenter* fPresenter;
  std::unique_ptr<platform::TDialogPresenter> fPrevious;
};

}  // namespace testsupport
