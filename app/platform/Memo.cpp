#include "Memo.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include "TextFile.h"

namespace platform {

namespace {

// Qt's documents break lines at "\n"; CR LF and lone CR become "\n" too.
QString ToDocumentText(QStringView AText) {
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u'\r') {
      if (i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      out.append(u'\n');
    } else {
      out.append(c);
    }
  }
  return out;
}

}  // namespace

TMemo::TMemo(QWidget* AParent) : QPlainTextEdit(AParent) {
  // Tab moves the focus on to the next control instead of typing a tab.
  setTabChangesFocus(true);
}

QString TMemo::Text() const {
  QString text;
  const QTextDocument* doc = document();
  text.reserve(doc->characterCount() + doc->blockCount());
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block != doc->begin()) text.append(u"\r\n");
    text.append(block.text());
  }
  return text;
}

void TMemo::SetText(QStringView AText) {
  setPlainText(ToDocumentText(CutAtNul(AText)));
}

void TMemo::AppendText(QStringView AText) {
  const QString text = ToDocumentText(CutAtNul(AText));
  if (text.isEmpty()) return;
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
}

int TMemo::DisplayLineCount() const {
  QTextDocument* doc = document();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  int rows = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    // The pane lays out only the blocks it has needed so far; asking for a
    // block's rectangle lays it out at the pane's current width.
    if (block.layout() == nullptr || block.layout()->lineCount() == 0) layout->blockBoundingRect(block);
    rows += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
  }
  if (doc->lastBlock().length() <= 1) --rows;  // an empty last line
  return std::max(rows, 0);
}

}  // namespace platform
