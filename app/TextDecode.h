// Turning a file's bytes into the text the extractor scans, the way the tool
// does it: byte-order mark first, else the locale's character set, line
// breaks made CR LF, and the text cut at its first U+0000.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace emailbench {

// Reads the whole file; false (and `error` set) when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// The name of the character set used for files without a byte-order mark:
// the current LC_CTYPE locale's, where the C/POSIX locale counts as UTF-8.
// Call after setlocale().
std::string LocaleCharset();

// True for the names iconv gives UTF-8 under.
bool IsUtf8Charset(std::string_view charset);

// Decodes `bytes` as the tool loads a file:
//   FF FE -> UTF-16 little-endian, FE FF -> UTF-16 big-endian,
//   EF BB BF -> UTF-8, anything else -> the locale's character set;
// the byte-order mark is dropped, every CR LF, lone CR and lone LF becomes
// CR LF, and the text ends before its first U+0000. Malformed input becomes
// U+FFFD.
std::u16string DecodeAsTool(std::string_view bytes);

// How a file's bytes turn into text, chosen by its first bytes.
enum class TextEncoding { kUtf8, kUtf16LE, kUtf16BE, kCharset };

struct DetectedEncoding {
  TextEncoding encoding;
  size_t mark_size;  // bytes of the byte-order mark, not part of the text
};

// The tool's choice for a file that begins with `first_bytes` (at least its
// first three bytes, or the whole file when it is shorter): FF FE, FE FF,
// EF BB BF, else kUtf8 when `locale_is_utf8`, else kCharset.
DetectedEncoding DetectEncoding(std::string_view first_bytes, bool locale_is_utf8);

// Decodes pieces of a file that hold no line break and no NUL, each piece
// beginning at a character boundary, and tells where every code unit came
// from. Decodes as DecodeAsTool does, piece by piece: for UTF-16 a piece
// has an even number of bytes; for another character set (stateless and
// ASCII-compatible, as every locale's is) each piece starts in the initial
// state.
class LineDecoder {
 public:
  // `charset` is used for kCharset only; an unknown name decodes as UTF-8.
  LineDecoder(TextEncoding encoding, const std::string& charset);
  ~LineDecoder();
  LineDecoder(const LineDecoder&) = delete;
  LineDecoder& operator=(const LineDecoder&) = delete;

  // Replaces `text` with the decoded piece and `offsets` with, for each code
  // unit, the offset in `bytes` of the first byte of the character it
  // belongs to (both units of a surrogate pair get the same offset).
  // Malformed bytes become U+FFFD as in DecodeAsTool.
  void Decode(std::string_view bytes, std::u16string& text, std::vector<uint32_t>& offsets);

 private:
  TextEncoding encoding_;
  void* iconv_ = nullptr;  // iconv_t for kCharset
};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace emailbench
