// A multi-line text pane whose text uses CR LF line breaks.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTimer>

namespace platform {

// `AText` in the form a pane holds it: cut at its first U+0000, and every
// line break the pane's document recognises (CR LF, lone CR, lone LF,
// U+2029 and Qt's frame marks U+FDD0 and U+FDD1) made CR LF. Returns
// `AText` itself, without a copy, when it already has that form.
QString PaneText(const QString& AText);

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* AParent = nullptr);

  // The whole text; every line break is CR LF. It is kept beside the
  // document while only this class changes the text, so reading it costs
  // no walk over the document's blocks.
  QString Text() const;
  // Replaces the whole text. The pane holds text only up to its first
  // U+0000; CR LF, lone CR and lone LF each end a line. Emits TextSet()
  // before it returns.
  void SetText(const QString& AText);
  void SetText(QStringView AText) { SetText(AText.toString()); }
  // Inserts `AText` at the end in one edit. The rest of the text is left as
  // it is, so the user's cursor and scroll position stay where they were.
  void AppendText(QStringView AText);

  // Display rows: a line that wraps counts once for every row it takes, and
  // an empty last line is not counted (an empty pane gives 0).
  int DisplayLineCount();

  // With a positive interval, a text set by SetText() is at once the pane's
  // text for Text(), but goes into the widget's document only when the
  // interval has passed since the first text that is not shown yet (or
  // four times as long as the last text took to go in, if that is more), so
  // a job loading many files a second builds a few documents a second
  // instead of one per file. User input to the pane (keys, mouse, wheel,
  // focus, drops), DisplayLineCount(), AppendText() and ShowText() put a
  // pending text in first. 0 (the default) shows every text at once.
  void SetDisplayInterval(int AMilliseconds);
  // Puts a pending text into the document now.
  void ShowText();
  // True while a text set by SetText() is not in the document yet.
  bool TextPending() const { return fPending; }

 signals:
  // SetText() has replaced the pane's text.
  void TextSet();

 protected:
  bool event(QEvent* AEvent) override;
  bool viewportEvent(QEvent* AEvent) override;

 private:
  void OnContentsChange();

  // The pane's text with CR LF breaks, when fTextValid; an edit that this
  // class does not make clears fTextValid, and Text() rebuilds it.
  mutable QString fText;
  mutable bool fTextValid = true;
  bool fPending = false;
  bool fUpdating = false;
  int fDisplayInterval = 0;
  int fLastDisplayMs = 0;
  QTimer fDisplayTimer;
};

}  // namespace platform
