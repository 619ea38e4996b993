// Engine-internal: the search's scanning primitives. The search itself
// (Matcher::Search, MatchSearch.cpp) chooses the start positions of the
// attempts: it skips to the first unit the search hints name, or over the
// runs of a leading class repeat, and tries the plain interpreter at every
// position that is left.
#pragma once

#include <cstdint>

namespace regexpr {

// FindUnit returns the first position
// in [from, to) that holds c, or `to`.
const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c);
// Finds the first U+0000 in [from, limit) (limit when there is none) and
// sets `first` to the first c before it, or to it when there is none.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, char16_t c,
                               const char16_t*& first);

}  // namespace regexpr
