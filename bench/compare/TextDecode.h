// Turning a file's bytes into the text the extractor scans, the way the tool
// does it: byte-order mark first, else the locale's character set, line
// breaks made CR LF, and the text cut at its first U+0000.
#pragma once

#include <string>
#include <string_view>

namespace emailbench {

// Reads the whole file; false (and `error` set) when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// The name of the character set used for files without a byte-order mark
// (the locale's; "UTF-8" under C.UTF-8). Call after setlocale().
std::string LocaleCharset();

// Decodes `bytes` as the tool loads a file:
//   FF FE -> UTF-16 little-endian, FE FF -> UTF-16 big-endian,
//   EF BB BF -> UTF-8, anything else -> the locale's character set;
// the byte-order mark is dropped, every CR LF, lone CR and lone LF becomes
// CR LF, and the text ends before its first U+0000. Malformed input becomes
// U+FFFD.
std::u16string DecodeAsTool(std::string_view bytes);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace emailbench
