// --merge: the output of a run cut into parts (by the Dask driver), made
// from the parts' machine form (--frame, see Writer.h) as one run over all
// of it would print it. Standard input holds the parts in the run's order,
// and besides their frames the driver's own:
//   M<size>\0<bytes>   bytes for standard error, in their place
//   W<fields>\n        what the walk passed over and what the run found:
//                      space-separated key=value, added up
//   I<path>\0          a file that holds one part's frames, taken in its
//                      place and deleted (a folder shared with the workers)
//   F<path>\0          with --sort: a file that holds one part's frames;
//                      its keyed records are merged with the others' at
//                      the end, its other frames taken at once
// A file cut into ranges gives one T frame per range, "more=1" on all but
// the last; their notes are joined into the file's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Options.h"
#include "Task.h"

namespace emailextract {

struct MergeHooks {
  // The end of a file, with its notes (to name and count what was left out).
  std::function<void(const Task&)> file_done;
  // A W frame's fields.
  std::function<void(const std::map<std::string, uint64_t>&)> walk;
};

// Writes the output; false when the input is not the machine form (named
// on standard error). A write error ends the process as in a run.
bool Merge(const Options& o, const MergeHooks& hooks);

// The fields of a T frame for `task`; `more` when ranges of its file follow.
std::string NoteFields(const Task& task, bool more);

}  // namespace emailextract
