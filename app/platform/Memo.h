// A multi-line text pane whose text uses CR LF line breaks, built for large
// texts: the text and its line index are the pane's model, and the widget
// lays out only the rows it shows (of a long line without wrapping, only
// the part in view). Setting or extending a text costs no layout at all.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <memory>
#include <vector>

#include "PaneText.h"

class QTextLayout;

namespace platform {

class TMemo : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum LineWrapMode { NoWrap, WidgetWidth };

  explicit TMemo(QWidget* AParent = nullptr);
  ~TMemo() override;

  // The whole text; every line break is CR LF. Shared, not copied.
  QString Text() const { return fModel.Text(); }
  const TPaneText& Model() const { return fModel; }
  // Replaces the whole text. The pane holds text only up to its first
  // U+0000; CR LF, lone CR and lone LF each end a line. Emits TextSet()
  // before it returns.
  void SetText(const QString& AText);
  void SetText(QStringView AText) { SetText(AText.toString()); }
  // The same for a text already in the pane's form (built off this thread).
  void SetText(TPaneText&& AText);
  // Inserts `AText` at the end in one edit. The rest of the text is left as
  // it is, so the user's cursor, selection and scroll position stay.
  void AppendText(QStringView AText) { AppendText(TPaneText(AText)); }
  void AppendText(TPaneText&& AText);
  // Empties the pane as the user's own editing would.
  void clear();

  // Display rows: a line that wraps counts once for every row it takes, and
  // an empty last line is not counted (an empty pane gives 0). Rows are
  // counted per block of lines and kept until the text or the width
  // changes, so a tick over millions of unchanged lines costs little.
  qsizetype DisplayLineCount();
  // The width at which lines wrap, in pixels.
  int WrapWidth() const;

  LineWrapMode lineWrapMode() const { return fWrapMode; }
  void setLineWrapMode(LineWrapMode AMode);
  bool tabChangesFocus() const { return fTabChangesFocus; }
  void setTabChangesFocus(bool AOn) { fTabChangesFocus = AOn; }
  bool isReadOnly() const { return false; }

  // The cursor (a position between units, 0 .. text size) and the other end
  // of the selection; both equal when nothing is selected.
  qsizetype CursorPosition() const { return fCursor; }
  void SetCursorPosition(qsizetype APos, bool AKeepAnchor = false);
  QString SelectedText() const;

  // --- Position geometry ---
  // The cursor's rectangle at position `APos` (viewport coordinates): one
  // pixel wide, a row high, at the left edge of the character that starts
  // there.
  QRect CursorRectAt(qsizetype APos) const;
  // --- end of position geometry ---

 signals:
  // SetText() has replaced the pane's text.
  void TextSet();

 protected:
  bool event(QEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void inputMethodEvent(QInputMethodEvent* AEvent) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

 private:
  // One line as shown: its layout (of the whole line, or of the part in
  // view of a long line that does not wrap), the column where the layout's
  // text starts and the layout's left edge in viewport coordinates.
  struct TShownLine {
    std::unique_ptr<QTextLayout> Layout;
    qsizetype Column = 0;
    qreal Left = 0;
  };
  TShownLine LayOut(qsizetype ALine) const;
  // Rows that line `ALine` takes.
  int LineRows(qsizetype ALine) const;
  qsizetype BlockRows(qsizetype ABlock);
  qsizetype TotalRows();
  // The line shown at row `ARow` and that row's index within the line.
  std::pair<qsizetype, int> LineAtRow(qsizetype ARow);
  qsizetype FirstRowOf(qsizetype ALine);
  int SurelyOneRow() const;
  int RowHeight() const;
  int VisibleRows() const;
  // The text changed from line `AFirstLine` on; `ANow` redraws at once
  // (an edit by the user), else within a moment.
  void TextChanged(qsizetype AFirstLine, bool ANow);
  void UpdateScrollBars();
  void EnsureCursorVisible();
  qsizetype PositionAt(QPoint APoint);
  void ReplaceSelection(QStringView AText);
  qsizetype NextPosition(qsizetype APos) const;
  qsizetype PreviousPosition(qsizetype APos) const;

  TPaneText fModel;
  LineWrapMode fWrapMode = WidgetWidth;
  bool fTabChangesFocus = false;
  qsizetype fCursor = 0;
  qsizetype fAnchor = 0;
  // Rows per block of lines at fRowsWidth, valid for the first
  // fBlockRowsValid blocks.
  std::vector<qsizetype> fBlockRows;
  qsizetype fBlockRowsValid = 0;
  int fRowsWidth = -1;
  // SurelyOneRow() at the wrap width fSurelyWidth.
  mutable int fSurelyOneRow = 0;
  mutable int fSurelyWidth = -1;
  QTimer fRefreshTimer;
};

}  // namespace platform
