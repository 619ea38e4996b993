// A multi-line text pane whose text uses CR LF line breaks.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

namespace platform {

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* AParent = nullptr);

  // The whole text; every line break is CR LF.
  QString Text() const;
  // Replaces the whole text. The pane holds text only up to its first
  // U+0000; CR LF, lone CR and lone LF each end a line.
  void SetText(QStringView AText);
  // Inserts `AText` at the end in one edit. The rest of the text is left as
  // it is, so the user's cursor and scroll position stay where they were.
  void AppendText(QStringView AText);

  // Display rows: a line that wraps counts once for every row it takes, and
  // an empty last line is not counted (an empty pane gives 0).
  int DisplayLineCount() const;
};

}  // namespace platform
