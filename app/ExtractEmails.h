// The extraction loop, without Qt: the tool's worker calls it for every
// file, and the benchmarks measure this very function.
#pragma once

#include <string>
#include <string_view>

// The expression every address must match.
inline const std::u16string EmailPattern = u"[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+";

// Every address in `AText`, in order of occurrence, each followed by CR LF;
// empty when there is none. Errors of the expression object pass on. The
// text is searched in place (a U+0000 ends it, as for the engine).
std::u16string ExtractEmails(std::u16string_view AText);
std::u16string ExtractEmails(const std::u16string& AText);
