/*
 * Replaces ranges of a pane's text and keeps for each replacement the change that takes it back.
 * ReplaceText makes that change; ApplyChange carries one out and returns its opposite. The stack
 * passes changes between fDone and fUndone that way, so undo and redo share one path. Positions in
 * a change fit the text as its edit left it, so steps are applied last first.
 */
#include "PaneUndo.h"

namespace platform {

namespace {

// A replacement that takes out at least this many units, and most of the
// text, builds a new text from what it keeps and keeps the old one whole.
constexpr qsizetype kWholeFrom = qsizetype{1} << 16;

bool TakesWhole(const TPaneText& AText, qsizetype ARemoved) {
  // Strictly more than half: taking 150000 of 200000 units counts, taking 80000 does not, as
  // 160000 is below 200000.
  return ARemoved >= kWholeFrom && ARemoved * 2 > AText.Size();
}

}  // namespace

TPaneChange ReplaceText(TPaneText& AText, qsizetype AFrom, qsizetype ATo, QStringView AInserted) {
  TPaneChange undo;
  undo.From = AFrom;
  const qsizetype kept = AText.Size() - (ATo - AFrom);
  if (TakesWhole(AText, ATo - AFrom)) {
    const TPaneText inserted(AInserted);
    const QStringView text(AText.Text());
    TPaneTextBuilder builder;
    builder.Reserve(kept + inserted.Size());
    builder.Add(text.first(AFrom));
    builder.Add(inserted.Text());
    builder.Add(text.sliced(ATo));
    // AText is given away after the last use of `text`, which views its units.
    undo.Whole = std::make_shared<TPaneText>(std::move(AText));
    undo.WholeLength = ATo - AFrom;
    AText = builder.Finish();
  } else {
    undo.Text = AText.Text().mid(AFrom, ATo - AFrom);
    AText.Replace(AFrom, ATo, AInserted);
  }
  // Measured on the finished text instead of taken from AInserted, so it counts the units the text
  // really gained.
  undo.Length = AText.Size() - kept;
  return undo;
}

TPaneChange ApplyChange(TPaneText& AText, TPaneChange&& AChange) {
  if (!AChange.Whole) return ReplaceText(AText, AChange.From, AChange.From + AChange.Length, AChange.Text);
  TPaneChange undo;
  undo.From = AChange.From;
  // The two lengths trade places, so that applying the result swaps the texts back.
  undo.Length = AChange.WholeLength;
  undo.WholeLength = AChange.Length;
  undo.Whole = std::make_shared<TPaneText>(std::move(AText));
  AText = std::move(*AChange.Whole);
  return undo;
}

bool TPaneUndoStack::Merge(TPaneChange& AUndo, TKind AKind) {
  if (fDone.empty() || fDone.back().Sealed || fDone.back().Kind != AKind || AUndo.Whole) return false;
  TPaneChange& last = fDone.back().Change;
  switch (AKind) {
    case Typing:
      // Typed at the end of what the step typed; overwriting takes out the
      // units after what the step took out.
      if (AUndo.From != last.From + last.Length) return false;
      // A step from 10 with length 3 accepts the next unit at 13 and gets length 4.
      last.Length += AUndo.Length;
      if (!last.Whole) last.Text += AUndo.Text;
      return true;
    case Backspace:
      if (AUndo.Length != 0 || last.Length != 0 || AUndo.From + AUndo.Text.size() != last.From) return false;
      // After "c" was taken out at 7, "b" taken out at 6 fits, as 6 + 1 = 7, and the step becomes
      // "bc" from 6.
      last.From = AUndo.From;
      if (!last.Whole) last.Text.prepend(AUndo.Text);
      return true;
    case Delete:
      if (AUndo.Length != 0 || last.Length != 0 || AUndo.From != last.From) return false;
      if (!last.Whole) last.Text += AUndo.Text;
      return true;
    case Edit:
      break;
  }
  return false;
}

void TPaneUndoStack::Push(TPaneChange&& AUndo, TKind AKind, bool AHasBreak) {
  // The undone changes were measured on a text that this edit has altered.
  fUndone.clear();
  if (!AHasBreak && Merge(AUndo, AKind)) return;
  fDone.push_back({std::move(AUndo), AKind, AHasBreak || AKind == Edit});
}

void TPaneUndoStack::Clear() {
  fDone.clear();
  fUndone.clear();
}

qsizetype TPaneUndoStack::Move(std::vector<TStep>& AFrom, std::vector<TStep>& ATo, TPaneText& AText,
                               qsizetype* AFirstChanged) {
  if (AFrom.empty()) return -1;
  TStep step = std::move(AFrom.back());
  AFrom.pop_back();
  const qsizetype from = step.Change.From;
  const qsizetype inserted = step.Change.InsertedLength();
  TPaneChange reverse = ApplyChange(AText, std::move(step.Change));
  ATo.push_back({std::move(reverse), step.Kind, true});
  // Typing after an undo or redo starts a step of its own instead of growing an older one.
  if (!fDone.empty()) fDone.back().Sealed = true;
  if (AFirstChanged) *AFirstChanged = AText.LineOf(from);
  return from + inserted;
}

qsizetype TPaneUndoStack::Undo(TPaneText& AText, qsizetype* AFirstChanged) {
  return Move(fDone, fUndone, AText, AFirstChanged);
}

qsizetype TPaneUndoStack::Redo(TPaneText& AText, qsizetype* AFirstChanged) {
  return Move(fUndone, fDone, AText, AFirstChanged);
}

}  // namespace platform
