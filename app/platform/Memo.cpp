#include "Memo.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

#include "Timing.h"

namespace platform {

namespace {

// Characters at which a document begins a new block.
bool IsBlockBreak(char16_t AChar) {
  return AChar == u'\r' || AChar == u'\n' || AChar == u'\u2029' || AChar == u'\uFDD0' || AChar == u'\uFDD1';
}

// Every character below CR or from U+2029 up needs a closer look; the rest
// is copied as it is.
bool NeedsLook(char16_t AChar) {
  return AChar <= u'\r' || AChar >= u'\u2029';
}

// Events by which the user reaches the text: keys, mouse, wheel, touch,
// context menu, input method, focus and drops. Not an input method's query:
// the widget sends those itself while its document changes, and they only
// read.
bool IsUserInput(const QEvent* AEvent) {
  switch (AEvent->type()) {
    case QEvent::FocusIn:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return AEvent->isInputEvent();
  }
}

bool IsPrintableAscii(const QString& AText) {
  return std::all_of(AText.cbegin(), AText.cend(), [](QChar c) { return c >= u' ' && c <= u'~'; });
}

}  // namespace

QString PaneText(const QString& AText) {
  const char16_t* p = reinterpret_cast<const char16_t*>(AText.utf16());
  const qsizetype n = AText.size();
  // The common case, a text read by ReadTextFile: nothing to change.
  qsizetype i = 0;
  for (; i < n; ++i) {
    const char16_t c = p[i];
    if (!NeedsLook(c)) continue;
    if (c == u'\0' || (IsBlockBreak(c) && c != u'\r')) break;
    if (c == u'\r') {
      if (i + 1 < n && p[i + 1] == u'\n') {
        ++i;
        continue;
      }
      break;
    }
  }
  if (i == n) return AText;

  QString out;
  out.reserve(n + (n - i) / 8 + 2);
  out.append(QStringView(p, i));
  for (; i < n; ++i) {
    const char16_t c = p[i];
    if (c == u'\0') break;
    if (!IsBlockBreak(c)) {
      out.append(QChar(c));
      continue;
    }
    if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
    out.append(u"\r\n");
  }
  return out;
}

TMemo::TMemo(QWidget* AParent) : QPlainTextEdit(AParent) {
  // Tab moves the focus on to the next control instead of typing a tab.
  setTabChangesFocus(true);
  fDisplayTimer.setSingleShot(true);
  connect(&fDisplayTimer, &QTimer::timeout, this, &TMemo::ShowText);
  connect(this, &QPlainTextEdit::textChanged, this, &TMemo::OnContentsChange);
}

QString TMemo::Text() const {
  if (fTextValid) return fText;
  QString text;
  const QTextDocument* doc = document();
  text.reserve(doc->characterCount() + doc->blockCount());
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block != doc->begin()) text.append(u"\r\n");
    text.append(block.text());
  }
  fText = text;
  fTextValid = true;
  return text;
}

void TMemo::SetText(const QString& AText) {
  fText = PaneText(AText);
  fTextValid = true;
  fPending = true;
  if (fDisplayInterval == 0) {
    ShowText();
  } else if (!fDisplayTimer.isActive()) {
    // A large text takes long to put into the document; the next one waits
    // at least four times as long, so that showing texts takes at most a
    // fifth of the user-interface thread.
    fDisplayTimer.start(std::max(fDisplayInterval, 4 * fLastDisplayMs));
  }
  emit TextSet();
}

void TMemo::SetDisplayInterval(int AMilliseconds) {
  fDisplayInterval = std::max(AMilliseconds, 0);
  if (fDisplayInterval == 0) ShowText();
}

void TMemo::ShowText() {
  fDisplayTimer.stop();
  if (!fPending) return;
  fPending = false;
  TPhaseClock clock(TPhase::Display);
  QElapsedTimer elapsed;
  elapsed.start();
  fUpdating = true;
  // The document takes CR LF as one line break.
  setPlainText(fText);
  fUpdating = false;
  fLastDisplayMs = static_cast<int>(std::min<qint64>(elapsed.elapsed(), 10000));
}

void TMemo::AppendText(QStringView AText) {
  ShowText();
  const QString text = PaneText(AText.toString());
  if (text.isEmpty()) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  fUpdating = true;
  cursor.insertText(text);
  fUpdating = false;
  if (fTextValid) fText += text;
}

void TMemo::OnContentsChange() {
  if (fUpdating) return;
  // An edit by the user or through the widget's own interface: the document
  // holds the text now, and a text not yet shown is dropped (the edit came
  // after it).
  fTextValid = false;
  fPending = false;
  fDisplayTimer.stop();
}

int TMemo::DisplayLineCount() {
  ShowText();
  QTextDocument* doc = document();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  // A line of printable ASCII characters that is narrow enough even if every
  // character were the widest of them takes one row: no layout is needed to
  // know it (a result pane holds hundreds of thousands of such lines).
  // Anything else is laid out at the pane's current width.
  qsizetype surelyOneRow = 0;
  if (lineWrapMode() == QPlainTextEdit::WidgetWidth) {
    const QFontMetricsF metrics(doc->defaultFont());
    qreal widest = 0;
    for (char16_t c = u' '; c <= u'~'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    // Room for the margins, the cursor and anything kerning may add.
    const qreal room = viewport()->width() - 2 * doc->documentMargin() - 4 * widest;
    if (widest > 0 && room > 0) surelyOneRow = static_cast<qsizetype>(room / widest);
  }
  int rows = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block.length() - 1 <= surelyOneRow && IsPrintableAscii(block.text())) {
      ++rows;
      continue;
    }
    // The pane lays out only the blocks it has needed so far; asking for a
    // block's rectangle lays it out at the pane's current width. Blocks laid
    // out before (at an earlier tick) cost only this check.
    if (block.layout() == nullptr || block.layout()->lineCount() == 0) layout->blockBoundingRect(block);
    rows += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
  }
  if (doc->lastBlock().length() <= 1) --rows;  // an empty last line
  return std::max(rows, 0);
}

bool TMemo::event(QEvent* AEvent) {
  if (fPending && IsUserInput(AEvent)) ShowText();
  return QPlainTextEdit::event(AEvent);
}

bool TMemo::viewportEvent(QEvent* AEvent) {
  if (fPending && IsUserInput(AEvent)) ShowText();
  return QPlainTextEdit::viewportEvent(AEvent);
}

}  // namespace platform
