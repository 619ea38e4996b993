// A multi-line text pane whose text uses CR LF line breaks, built for large
// texts: the text and its line index are the pane's model, and the widget
// lays out only the rows it shows (of a long line without wrapping, only
// the part in view). Setting or extending a text costs no layout at all.
//
// For the user it is a text box like any other: undo and redo, the context
// menu, the clipboard and the primary selection, drag and drop, input
// methods, word and grapheme moves, visual rows, overwrite mode, and an
// accessible text for assistive technology. The view (layout, rows,
// scrolling, painting) is in Memo.cpp, editing and the keyboard in
// MemoEdit.cpp, the mouse, the clipboard and drag and drop in
// MemoMouse.cpp, input methods in MemoInput.cpp.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <vector>

#include "PaneText.h"
#include "PaneUndo.h"

class QMenu;
class QMimeData;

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
  // Replaces the whole text and forgets the undo steps, as setting a text
  // box's text does. The pane holds text only up to its first U+0000; CR LF,
  // lone CR and lone LF each end a line. Emits TextSet() before it returns.
  void SetText(const QString& AText);
  void SetText(QStringView AText) { SetText(AText.toString()); }
  // The same for a text already in the pane's form (built off this thread).
  void SetText(TPaneText&& AText);
  // Inserts `AText` at the end in one edit that Undo takes back, as an
  // insertion made by the program. The rest of the text is left as it is,
  // so the user's cursor, selection and scroll position stay.
  void AppendText(QStringView AText) { AppendText(TPaneText(AText)); }
  void AppendText(TPaneText&& AText);
  // Empties the pane as the user's own editing would (Undo brings it back).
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
  bool overwriteMode() const { return fOverwrite; }
  void setOverwriteMode(bool AOn);

  // The cursor (a position between units, 0 .. text size) and the other end
  // of the selection; both equal when nothing is selected.
  qsizetype CursorPosition() const { return fCursor; }
  qsizetype AnchorPosition() const { return fAnchor; }
  void SetCursorPosition(qsizetype APos, bool AKeepAnchor = false);
  void SetSelection(qsizetype AAnchor, qsizetype ACursor);
  bool HasSelection() const { return fCursor != fAnchor; }
  // The selected text with the pane's CR LF line breaks.
  QString SelectedText() const;
  // Replaces units [AFrom, ATo) by `AText` as one edit of the user's (Undo
  // takes it back); the cursor goes to the end of the inserted text.
  void ReplaceRange(qsizetype AFrom, qsizetype ATo, QStringView AText);

  // The cursor's rectangle at position `APos`, in viewport coordinates
  // (empty when the position is far outside the view).
  QRect CursorRectAt(qsizetype APos);
  // The position nearest to a point of the viewport.
  qsizetype PositionAt(QPoint APoint);
  // The composition an input method is showing at the cursor.
  QString PreeditText() const { return fPreedit; }

  bool isUndoAvailable() const { return fUndo.CanUndo(); }
  bool isRedoAvailable() const { return fUndo.CanRedo(); }
  // The context menu's standard entries, with Qt's own translated texts.
  QMenu* createStandardContextMenu(QPoint AViewportPos = QPoint(-1, -1));

 public slots:
  void undo();
  void redo();
  void cut();
  void copy();
  void paste();
  void selectAll();

 signals:
  // SetText() has replaced the pane's text.
  void TextSet();
  // Units [AFrom, AFrom + ARemoved) were replaced by AInserted units.
  void TextEdited(qsizetype AFrom, qsizetype ARemoved, qsizetype AInserted);
  void cursorPositionChanged();
  void selectionChanged();
  void undoAvailable(bool AAvailable);
  void redoAvailable(bool AAvailable);
  void copyAvailable(bool AAvailable);

 protected:
  bool event(QEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;
  void inputMethodEvent(QInputMethodEvent* AEvent) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;
  void focusInEvent(QFocusEvent* AEvent) override;
  void focusOutEvent(QFocusEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void timerEvent(QTimerEvent* AEvent) override;

 private:
  // One line as shown: its layout (of the whole line, or of the part in
  // view of a long line that does not wrap), the column where the layout's
  // text starts, the layout's left edge in viewport coordinates, and where
  // an input method's composition sits in it (-1: none).
  struct TShownLine {
    std::unique_ptr<QTextLayout> Layout;
    qsizetype Column = 0;
    qreal Left = 0;
    int Preedit = -1;
    // The layout's cursor position for the model's column `AColumn` of the
    // line (the composition sits before the units after the cursor).
    int ToLayout(qsizetype AColumn, int APreeditLength) const;
  };
  // Where a position is shown: its line, the row within the line, the
  // row's index in the whole pane, and its x in viewport coordinates.
  struct TPlace {
    qsizetype Line = 0;
    int Row = 0;
    qsizetype PaneRow = 0;
    qreal X = 0;
  };

  // Memo.cpp: the view.
  TShownLine LayOut(qsizetype ALine, qsizetype AFirstColumn = -1) const;
  qsizetype WindowStart(qsizetype ALine) const;
  // The first column of long line `ALine` to show so that column `AColumn`
  // is the last in view; the (first) line of the longest length.
  qsizetype FirstColumnEndingAt(qsizetype ALine, qsizetype AColumn) const;
  qsizetype LongestLineIndex() const;
  int LineRows(qsizetype ALine) const;
  qsizetype BlockRows(qsizetype ABlock);
  qsizetype CountBlockRows(qsizetype ABlock) const;
  qsizetype TotalRows();
  std::pair<qsizetype, int> LineAtRow(qsizetype ARow);
  qsizetype FirstRowOf(qsizetype ALine);
  int SurelyOneRow() const;
  int RowHeight() const;
  int VisibleRows() const;
  int TopOffset() const;
  int AverageWidth() const;
  TPlace PlaceOf(qsizetype APos);
  qsizetype PositionInRow(qsizetype APaneRow, qreal AX);
  // The text changed from line `AFirstLine` on; `ANow` redraws at once
  // (an edit by the user), else within a moment. `ALastLine` >= 0 tells
  // that only lines AFirstLine..ALastLine changed and none came or went.
  void TextChanged(qsizetype AFirstLine, bool ANow, qsizetype ALastLine = -1);
  void UpdateScrollBars();
  void EnsureCursorVisible();
  void RestartBlink();

  // MemoEdit.cpp: moves and edits.
  qsizetype Step(qsizetype APos, bool AForward, QTextLayout::CursorMode AMode) const;
  qsizetype NextPosition(qsizetype APos) const;
  qsizetype PreviousPosition(qsizetype APos) const;
  qsizetype NextWord(qsizetype APos) const;
  qsizetype PreviousWord(qsizetype APos) const;
  std::pair<qsizetype, qsizetype> WordAt(qsizetype APos) const;
  void MoveTo(qsizetype APos, bool AKeepAnchor, bool AKeepX = false);
  void MoveRows(qsizetype ARows, bool AKeepAnchor);
  void MovePage(int ADirection, bool AKeepAnchor);
  qsizetype PageUpTop(int AHeight);
  void Edit(qsizetype AFrom, qsizetype ATo, QStringView AText, TPaneUndoStack::TKind AKind);
  void ReplaceSelection(QStringView AText, TPaneUndoStack::TKind AKind = TPaneUndoStack::Edit);
  void TypeText(const QString& AText);
  void NotifyEdited(qsizetype AFrom, qsizetype ARemoved, qsizetype AInserted);
  void NotifyMoved(qsizetype AOldCursor, qsizetype AOldAnchor);
  void UpdateUndoSignals();
  // Undoes (redoes) the last step and puts the cursor where it leaves.
  void TakeStep(bool ARedo);
  bool HandleShortcut(QKeyEvent* AEvent);

  // MemoMouse.cpp: the mouse, the clipboard, drag and drop.
  void SetPrimarySelection();
  void AutoScroll();
  void StartDrag();
  QMimeData* SelectionMime() const;
  void InsertFromMime(const QMimeData* AData, qsizetype APos, bool AMoveSelection);

  // MemoInput.cpp: input methods.
  void CommitPreedit();

  TPaneText fModel;
  TPaneUndoStack fUndo;
  LineWrapMode fWrapMode = WidgetWidth;
  bool fTabChangesFocus = false;
  bool fOverwrite = false;
  qsizetype fCursor = 0;
  qsizetype fAnchor = 0;
  // The x that Up and Down keep (viewport coordinates without the
  // horizontal scroll), or < 0 when the next vertical move takes the
  // cursor's own.
  qreal fWantedX = -1;
  // The height in the view that consecutive page moves keep, or < 0.
  qsizetype fPageY = -1;
  // Rows per block of lines at fRowsWidth, valid for the first
  // fBlockRowsValid blocks.
  std::vector<qsizetype> fBlockRows;
  qsizetype fBlockRowsValid = 0;
  int fRowsWidth = -1;
  // Rows of the lines longer than kLongLine units, by the line's start:
  // its length then and its rows at fRowsWidth.
  mutable std::unordered_map<qsizetype, std::pair<qsizetype, int>> fLongLineRows;
  // SurelyOneRow() at the wrap width fSurelyWidth.
  mutable int fSurelyOneRow = 0;
  mutable int fSurelyWidth = -1;
  // Redraws a text set or extended by the program a moment later.
  QTimer fRefreshTimer;
  // The cursor blinks while the pane has the focus.
  QBasicTimer fBlinkTimer;
  bool fCursorOn = true;
  // Mouse state: a press that may start a drag of the selection, the last
  // clicks (for a triple click), a drag that selects, and the drop cursor.
  QPoint fPressPoint;
  bool fPressInSelection = false;
  bool fSelecting = false;
  int fClicks = 0;
  QElapsedTimer fLastClick;
  QPoint fLastClickPoint;
  // A double click selects by words from here on while the mouse drags.
  qsizetype fWordFrom = -1;
  qsizetype fWordTo = -1;
  QBasicTimer fScrollTimer;
  QPoint fMousePoint;
  qsizetype fDropCursor = -1;
  // An input method's composition at the cursor, its formats and cursor.
  QString fPreedit;
  QList<QTextLayout::FormatRange> fPreeditFormats;
  int fPreeditCursor = 0;
  bool fPreeditCursorVisible = true;
};

}  // namespace platform
