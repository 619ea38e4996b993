// Turning a file's bytes into text: the byte-order mark first, else the
// locale's character set; line breaks made CR LF and the text cut at its
// first U+0000. One set of rules for the window, the command and the
// benchmarks:
//   - a byte that does not start a valid sequence (or belongs to a sequence
//     cut off at the end of the text) becomes U+FFFD, one per byte, and
//     decoding goes on with the next byte (in the initial shift state);
//   - a character set keeps its shift state from one piece of a text to the
//     next;
//   - a character set is usable only when it converts both ways (text is
//     also written back in it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RegExpr.h"

namespace extract {

// The name of the character set used for files without a byte-order mark:
// the current LC_CTYPE locale's, where the C/POSIX locale counts as UTF-8.
// Call after setlocale().
std::string LocaleCharset();

// True for the names iconv gives UTF-8 under.
bool IsUtf8Charset(std::string_view charset);

// Where decoded text goes: runs of bytes below 0x80 that are each the
// character of their code (UTF-8 only), and decoded units. Either returns
// false to stop (the text was cut).
class TextSink {
 public:
  virtual bool Ascii(std::string_view bytes) = 0;
  virtual bool Text(std::u16string_view units) = 0;

 protected:
  ~TextSink() = default;
};

// A character set on glibc's iconv. UTF-8 is decoded here (ASCII runs
// widened as they are, other bytes checked by the same rules iconv applies);
// `ascii_runs` false hands every byte to iconv instead (tests compare).
class CodePage {
 public:
  // Throws std::invalid_argument when iconv does not convert both ways.
  explicit CodePage(std::string charset, bool ascii_runs = true);

  const std::string& Name() const { return name_; }
  // True for UTF-8 decoded here, where a byte below 0x80 is always the
  // character of its code and never part of another's sequence.
  bool AsciiRuns() const { return ascii_runs_; }
  // True when every byte below 0x80 is alone the character of its code and
  // leaves the shift state as it is (UTF-8 and every set a locale uses): a
  // byte-wise look at line breaks, "@" and plain ASCII then holds.
  bool AsciiSafe() const { return ascii_safe_; }

  // Decodes a whole text.
  std::u16string Decode(std::string_view bytes) const;
  // Decodes a whole text: runs of text to `on_text`, each byte that does not
  // start a valid sequence to `on_bad_byte`, in the order of the bytes.
  void DecodePieces(std::string_view bytes, const std::function<void(std::u16string_view)>& on_text,
                    const std::function<void(unsigned char)>& on_bad_byte) const;
  // Encodes text. A character the set cannot represent, and a lone
  // surrogate, is written as "?"; a surrogate pair counts as one character.
  std::string Encode(std::u16string_view text) const;

 private:
  std::string name_;
  bool ascii_runs_ = false;
  bool ascii_safe_ = true;
};

// What a UTF-8 lead byte (0x80 or above) asks of the bytes after it: how
// many continuation bytes follow (0 for a byte that starts no sequence) and
// the range of the first of them; the others lie in 80..BF. These are the
// shortest forms of U+0080..U+10FFFF without the surrogates, as iconv takes
// them: the one UTF-8 rule of the decoder, the command's check and its JSON.
struct Utf8Lead {
  unsigned need;
  unsigned lo, hi;
};
constexpr Utf8Lead Utf8LeadOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead >= 0xE0 && lead <= 0xEF) return {2, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
  if (lead >= 0xF0 && lead <= 0xF4) return {3, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
  return {0, 0, 0};
}

// The length of the valid UTF-8 sequence that `bytes` starts with (its
// first byte 0x80 or above), or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes);

// Checks that a text is UTF-8, piece by piece (a character may be split
// between pieces), by the rules the decoder applies.
class Utf8Check {
 public:
  // Checks the next piece, which starts at offset `base` of the text; false
  // at the first byte that does not start a valid sequence (BadAt()).
  bool Feed(std::string_view bytes, uint64_t base);
  // Whether a character is begun and not finished.
  bool Pending() const { return held_ != 0; }
  // At the text's end: false when a character is left unfinished.
  bool End();
  uint64_t BadAt() const { return bad_at_; }

 private:
  unsigned char lead_[4] = {};  // the unfinished character's bytes
  unsigned held_ = 0;
  uint64_t lead_at_ = 0;
  uint64_t bad_at_ = ~uint64_t{0};
};

// Makes every CR LF, lone CR and lone LF a CR LF and cuts the text at its
// first U+0000, piece by piece (a CR that ends one piece and an LF that
// starts the next are one break).
class LineBreaks {
 public:
  // Appends `units` normalised to `out`; false once a U+0000 cut the text.
  bool Add(std::u16string_view units, std::u16string& out);
  bool AddAscii(std::string_view bytes, std::u16string& out);

 private:
  template <class Unit>
  bool AddUnits(const Unit* p, std::size_t n, std::u16string& out);
  bool after_cr_ = false;
  bool cut_ = false;
};

// A sink that appends the text it is given to `text`, every line break
// made CR LF and cut at its first U+0000 (Sink: TextSink or a kind of it).
template <class Sink = TextSink>
class NormalTextSink final : public Sink {
 public:
  explicit NormalTextSink(std::u16string& text) : text_(text) {}
  bool Ascii(std::string_view bytes) override { return breaks_.AddAscii(bytes, text_); }
  bool Text(std::u16string_view units) override { return breaks_.Add(units, text_); }

 private:
  LineBreaks breaks_;
  std::u16string& text_;
};

// Decodes a whole file's bytes by its byte-order mark (FF FE, FE FF,
// EF BB BF), else with `ansi`; the mark dropped, line breaks CR LF, cut at
// the first U+0000.
std::u16string DecodeText(std::string_view bytes, const CodePage& ansi);
// The locale's character set (LocaleCharset(), UTF-8 when iconv lacks it),
// taken once.
const CodePage& LocaleCodePage();
// DecodeText with the locale's character set.
std::u16string DecodeAsTool(std::string_view bytes);

// How much of a file's start decides whether it looks binary.
inline constexpr size_t kSniffSize = 64 << 10;

// True for a file whose first kSniffSize bytes (or all of it when shorter)
// look binary: a NUL among them and no byte-order mark.
bool LooksBinary(std::string_view first_bytes);

// How a file's bytes turn into text, chosen by its first bytes.
enum class TextEncoding { kUtf8, kUtf16LE, kUtf16BE, kCharset };

struct DetectedEncoding {
  TextEncoding encoding;
  size_t mark_size;  // bytes of the byte-order mark, not part of the text
};

// The choice for a file that begins with `first_bytes` (at least its first
// three bytes, or the whole file when it is shorter): FF FE, FE FF,
// EF BB BF, else kUtf8 when `locale_is_utf8`, else kCharset.
DetectedEncoding DetectEncoding(std::string_view first_bytes, bool locale_is_utf8);

// Decodes one text piece by piece, as UTF-16 of either byte order, as UTF-8
// or with a code page (`charset`, for kCharset). One rule for every use:
// the pieces of a text decode to what the whole text decodes to; the shift
// state goes on from one piece to the next (it goes back to the initial
// state only after a byte that does not decode). Each piece but the last
// must end where PieceEnd() allows. Byte offsets, when asked for, tell for
// every unit where its character starts.
class Decoder {
 public:
  Decoder(TextEncoding encoding, const CodePage& charset);
  explicit Decoder(const CodePage& page) : Decoder(TextEncoding::kCharset, page) {}
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes `bytes`, appending the units to `out`.
  void Decode(std::string_view bytes, std::u16string& out);
  // The same, appending to `offsets`, for each unit, the offset in `bytes`
  // of the first byte of its character (both units of a pair get the same).
  void Decode(std::string_view bytes, std::u16string& out, std::vector<uint32_t>& offsets);
  // Decodes `bytes` into `sink`; false once the sink stopped.
  bool Decode(std::string_view bytes, TextSink& sink);

  // The longest start of `bytes` that may end a piece: whole units of
  // UTF-16, else up to the last byte below 0x40, which every ASCII-safe set
  // keeps a character of its own (UTF-8 and the double-byte sets use larger
  // bytes in their sequences), else up to the last LF.
  std::size_t PieceEnd(std::string_view bytes) const;
  // See CodePage::AsciiSafe; true for UTF-8, false for UTF-16.
  bool AsciiSafe() const;

 private:
  enum class Kind { kUtf8, kUtf16LE, kUtf16BE, kIconv };
  Kind kind_;
  bool ascii_safe_ = true;
  void* iconv_ = nullptr;  // iconv_t for kIconv
  std::u16string buffer_;
};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD (the engine's encoder).
inline std::string ToUtf8(std::u16string_view text) {
  return regexpr::Utf16ToUtf8(text);
}

}  // namespace extract
