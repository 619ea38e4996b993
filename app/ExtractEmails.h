// The extraction loop, without Qt: the tool's worker calls it for every
// file, and the benchmarks measure this very function.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The expression every address must match.
inline const std::u16string EmailPattern = u"[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+";

// Every address in `AText`, in order of occurrence, each followed by CR LF;
// empty when there is none. Errors of the expression object pass on.
std::u16string ExtractEmails(const std::u16string& AText);

// The same matches, each passed to `AOnMatch` (a view that lasts only for
// the call), without copying the whole of `AText`: the text is searched in
// pieces of about `APieceUnits` units that end before a character no
// address can hold (one outside [_a-zA-Z0-9.@-]). No match can reach over
// such a character, and the expression looks neither behind a match's start
// nor past the first character it cannot take, so the pieces give exactly
// the matches of the whole text. One expression object serves every piece;
// it compiles once.
void ExtractEmails(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                   std::size_t APieceUnits = std::size_t(1) << 20);
