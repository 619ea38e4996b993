// The panes as editable text objects for assistive technology.
//
// Offsets and texts are those of every other text box: UTF-16 units of the
// pane's text with each line break an LF that counts one, and a line comes
// without its break. Answers never copy more than
// kAccessibleTextMax units of a text, whatever its size: a longer line, or
// the whole of a longer text, is handed out in consecutive pieces of at
// most that many units.
#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

class TMemo;
struct TPaneChange;

// The most units of a pane's text that one answer carries.
inline constexpr qsizetype kAccessibleTextMax = qsizetype{1} << 20;
// The most units of removed or inserted text that one event carries (the
// start of it; its position is exact). Events go out on every edit, also on
// every file a job loads into the viewer, so they carry less.
inline constexpr qsizetype kAccessibleEventMax = qsizetype{1} << 16;

// Installs the factory that gives every TMemo its accessible interface
// (once per process; later calls do nothing).
void RegisterMemoAccessible();

// Tells assistive technology of an edit of a pane's text. Made just before
// the edit, it keeps the units the edit takes out (up to
// kAccessibleEventMax of them); Send(), once the edit is made, sends an
// insert, remove or update event with the units put in their place. While
// no assistive technology listens, it does nothing.
class TMemoTextChange {
 public:
  // The edit replaces units [AFrom, ATo) of the pane's text.
  TMemoTextChange(TMemo* AMemo, qsizetype AFrom, qsizetype ATo);
  // The edit applies `AChange` (an undo or redo step; null: none).
  TMemoTextChange(TMemo* AMemo, const TPaneChange* AChange);
  void Send();

 private:
  TMemo* fMemo = nullptr;  // null: nobody listens
  qsizetype fFrom = 0;
  qsizetype fRemoved = 0;
  qsizetype fSizeBefore = 0;
  QString fRemovedText;
};

// Tells assistive technology that a pane's cursor or selection moved from
// `AOldCursor` and `AOldAnchor` (nothing while nobody listens).
void NotifyAccessibleMove(TMemo* AMemo, qsizetype AOldCursor, qsizetype AOldAnchor);

}  // namespace platform
