// Undo and redo for a pane. Every edit is kept as the change that reverses
// it; applying a change returns the change that reverses that in turn, so
// undo and redo are the same operation.
//
// A change is either a splice (units [From, From + Length) replaced by a
// text) or, when the units it would take out are most of a large text, the
// whole text swapped for another. The second form moves texts instead of
// copying them: emptying a pane of 400 MB keeps the old text as it was,
// shared, and costs nothing to undo.
//
// Steps merge the way a text document merges its edits: typing joins the
// step before it when it goes on where that step's insertion ends (typing,
// a paste, a typed replacement of a selection) and that insertion did not
// end with a line break; consecutive Backspace or Delete presses join as
// long as they take out units of one origin (all from what was inserted
// last, or all from elsewhere) and no line break.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "PaneText.h"

namespace platform {

struct TPaneChange {
  qsizetype From = 0;
  qsizetype Length = 0;  // units replaced, from From
  QString Text;          // what a splice puts there
  // A whole change: the text put in place of the pane's, and how many of its
  // units from From the change brings.
  std::shared_ptr<TPaneText> Whole;
  qsizetype WholeLength = 0;

  // Units the change puts in place from From.
  qsizetype InsertedLength() const { return Whole ? WholeLength : Text.size(); }
};

// Replaces units [AFrom, ATo) of `AText` by `AInserted` (in the pane's form)
// and returns the change that reverses it.
TPaneChange ReplaceText(TPaneText& AText, qsizetype AFrom, qsizetype ATo, QStringView AInserted);
// Applies `AChange` to `AText` and returns the change that reverses it.
TPaneChange ApplyChange(TPaneText& AText, TPaneChange&& AChange);

class TPaneUndoStack {
 public:
  enum TKind { Edit, Typing, Backspace, Delete };

  // Records an edit that `AUndo` reverses. `AHasBreak` tells that it typed
  // or removed a line break, `AEndsWithBreak` that what it inserted ends
  // with one.
  void Push(TPaneChange&& AUndo, TKind AKind, bool AHasBreak, bool AEndsWithBreak);
  // Ends merging: the next edit starts a step of its own.
  void Seal();
  void Clear();

  bool CanUndo() const { return !fDone.empty(); }
  bool CanRedo() const { return !fUndone.empty(); }
  // Undoes (redoes) the last step on `AText`; returns the cursor position
  // that the step leaves, or -1 when there is nothing to undo (redo).
  qsizetype Undo(TPaneText& AText, qsizetype* AFirstChanged);
  qsizetype Redo(TPaneText& AText, qsizetype* AFirstChanged);
  // The change that Undo() (Redo()) applies next, or null.
  const TPaneChange* NextUndo() const { return fDone.empty() ? nullptr : &fDone.back().Change; }
  const TPaneChange* NextRedo() const { return fUndone.empty() ? nullptr : &fUndone.back().Change; }

 private:
  struct TStep {
    TPaneChange Change;
    TKind Kind = Edit;
    // Typing at the end of what the step inserted joins the step.
    bool OpenToTyping = false;
    // Backspace and Delete steps: whether the units they took out were the
    // ones last inserted (units from elsewhere start a step of their own).
    bool FromInserted = false;
    bool Sealed = false;
  };
  bool MergeTyping(TPaneChange& AUndo);
  bool MergeRemoval(TPaneChange& AUndo, TKind AKind, bool AFromInserted);
  qsizetype Move(std::vector<TStep>& AFrom, std::vector<TStep>& ATo, TPaneText& AText, qsizetype* AFirstChanged);

  std::vector<TStep> fDone;
  std::vector<TStep> fUndone;
  // The units that the last step inserted, in the text as it is now, while
  // Backspace and Delete take from them: [fInsertedFrom, fInsertedTo).
  qsizetype fInsertedFrom = -1;
  qsizetype fInsertedTo = -1;
};

}  // namespace platform
