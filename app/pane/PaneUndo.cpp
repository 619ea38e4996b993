/*
 * Carries out edits on a pane's text and keeps, for each, the change that takes it back. A change
 * given to Push joins the newest step or goes on top of fDone. Move pops a step from one stack,
 * applies it and pushes its reverse on the other, so undo and redo share one path. The positions
 * in a step hold only for the text as that step left it, so steps must be applied newest first.
 */
#include "PaneUndo.h"

namespace platform {

namespace {

// A replacement that takes out at least this many units, and most of the
// text, builds a new text from what it keeps and keeps the old one whole.
constexpr qsizetype kWholeFrom = qsizetype{1} << 16;

// Both limits must hold: taking 70,000 units out of 100,000 swaps the whole text (140,000 >
// 100,000), out of 200,000 it is a splice.
bool TakesWhole(const TPaneText& AText, qsizetype ARemoved) {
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
    // Both kept ends must be added before this move, since the view looks into AText's own units.
    undo.Whole = std::make_shared<TPaneText>(std::move(AText));
    undo.WholeLength = ATo - AFrom;
    AText = builder.Finish();
  } else {
    undo.Text = AText.Text().mid(AFrom, ATo - AFrom);
    AText.Replace(AFrom, ATo, AInserted);
  }
  // Measured on the stored text, not on AInserted: replacing [2, 5) of 10 units keeps 7, and a new
  // size of 11 gives 4.
  undo.Length = AText.Size() - kept;
  return undo;
}

TPaneChange ApplyChange(TPaneText& AText, TPaneChange&& AChange) {
  if (!AChange.Whole) return ReplaceText(AText, AChange.From, AChange.From + AChange.Length, AChange.Text);
  TPaneChange undo;
  undo.From = AChange.From;
  // The two lengths trade places: what this change brings is what its reverse will take out.
  undo.Length = AChange.WholeLength;
  undo.WholeLength = AChange.Length;
  undo.Whole = std::make_shared<TPaneText>(std::move(AText));
  AText = std::move(*AChange.Whole);
  return undo;
}

bool TPaneUndoStack::MergeTyping(TPaneChange& AUndo) {
  if (fDone.empty() || AUndo.Whole) return false;
  TStep& last = fDone.back();
  TPaneChange& change = last.Change;
  // A step that inserted 3 units at 10 takes typing only at 13, and then covers [10, 14).
  if (last.Sealed || !last.OpenToTyping || AUndo.From != change.From + change.Length) return false;
  // What overwriting takes out follows what the step took out.
  change.Length += AUndo.Length;
  if (!change.Whole) change.Text += AUndo.Text;
  last.Kind = Typing;
  return true;
}

bool TPaneUndoStack::MergeRemoval(TPaneChange& AUndo, TKind AKind, bool AFromInserted) {
  if (fDone.empty() || AUndo.Whole) return false;
  TStep& last = fDone.back();
  TPaneChange& change = last.Change;
  if (last.Sealed || last.Kind != AKind || last.FromInserted != AFromInserted || AUndo.Length != 0 ||
      change.Length != 0)
    return false;
  // Backspace walks left: after "c" went at 2, "b" at 1 meets it (1 + 1 == 2), giving "bc" from 1.
  if (AKind == Backspace && AUndo.From + AUndo.Text.size() == change.From) {
    change.From = AUndo.From;
    if (!change.Whole) change.Text.prepend(AUndo.Text);
    return true;
  }
  // Delete stays in place, so the units it takes out later go behind the earlier ones.
  if (AKind == Delete && AUndo.From == change.From) {
    if (!change.Whole) change.Text += AUndo.Text;
    return true;
  }
  return false;
}

void TPaneUndoStack::Push(TPaneChange&& AUndo, TKind AKind, bool AHasBreak, bool AEndsWithBreak) {
  fUndone.clear();
  const qsizetype removed = AUndo.Whole ? AUndo.WholeLength : AUndo.Text.size();
  // Tested before any merge, while the inserted range still describes the text as it was before
  // this removal.
  const bool fromInserted = fInsertedFrom >= 0 && AUndo.From >= fInsertedFrom && AUndo.From + removed <= fInsertedTo;
  if (AKind == Typing && !AHasBreak && MergeTyping(AUndo)) {
    fInsertedTo = fDone.back().Change.From + fDone.back().Change.Length;
    return;
  }
  if ((AKind == Backspace || AKind == Delete) && !AHasBreak) {
    if (!MergeRemoval(AUndo, AKind, fromInserted)) {
      TStep step{std::move(AUndo), AKind};
      step.FromInserted = fromInserted;
      fDone.push_back(std::move(step));
    }
    if (fromInserted) {
      fInsertedTo -= removed;
    } else {
      fInsertedFrom = fInsertedTo = -1;
    }
    return;
  }
  TStep step{std::move(AUndo), AKind == Edit || AHasBreak ? Edit : AKind};
  step.OpenToTyping = step.Change.Length > 0 && !AEndsWithBreak;
  // Pasting "a\nb" stays open to typing; an edit that ends in a line break, or only removes one,
  // is sealed so that nothing joins it.
  step.Sealed = AHasBreak && !step.OpenToTyping;
  if (step.OpenToTyping) {
    fInsertedFrom = step.Change.From;
    fInsertedTo = step.Change.From + step.Change.Length;
  } else {
    fInsertedFrom = fInsertedTo = -1;
  }
  fDone.push_back(std::move(step));
}

void TPaneUndoStack::Seal() {
  if (!fDone.empty()) fDone.back().Sealed = true;
  fInsertedFrom = fInsertedTo = -1;
}

void TPaneUndoStack::Clear() {
  fDone.clear();
  fUndone.clear();
  fInsertedFrom = fInsertedTo = -1;
}

qsizetype TPaneUndoStack::Move(std::vector<TStep>& AFrom, std::vector<TStep>& ATo, TPaneText& AText,
                               qsizetype* AFirstChanged) {
  if (AFrom.empty()) return -1;
  TStep step = std::move(AFrom.back());
  AFrom.pop_back();
  const qsizetype from = step.Change.From;
  const qsizetype inserted = step.Change.InsertedLength();
  TPaneChange reverse = ApplyChange(AText, std::move(step.Change));
  TStep done{std::move(reverse), step.Kind};
  ATo.push_back(std::move(done));
  // Without this, typing after an undo could join the step now on top of fDone.
  Seal();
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
