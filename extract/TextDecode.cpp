#include "TextDecode.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

namespace extract {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// 16-bit text in the machine's byte order, so that iconv writes units.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr const char* kNativeUnicode = "UTF-16BE";
#else
constexpr const char* kNativeUnicode = "UTF-16LE";
#endif
constexpr const char* kUnicodeLE = "UTF-16LE";

iconv_t Open(const char* to, const char* from) {
  return iconv_open(to, from);
}
bool Failed(iconv_t cd) {
  return cd == reinterpret_cast<iconv_t>(-1);
}

// Reads the multi-byte sequence at p (first byte 0x80 or above, p < end):
// its length when it is valid and complete, with its code point in `cp`;
// 0 when the first byte starts no valid sequence; minus the number of bytes
// there when they are a valid start cut off by `end`. Valid are the shortest
// forms of U+0080..U+10FFFF without the surrogates, as iconv takes them.
int ReadUtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  Utf8Lead lead = Utf8LeadOf(*p);
  if (lead.need == 0) return 0;
  cp = *p & (0x7F >> (lead.need + 1));
  for (unsigned i = 1; i <= lead.need; ++i) {
    if (p + i >= end) return -static_cast<int>(i);
    if (p[i] < lead.lo || p[i] > lead.hi) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
    lead.lo = 0x80;
    lead.hi = 0xBF;
  }
  return static_cast<int>(lead.need + 1);
}

// Decodes the multi-byte sequence at p and moves p past it. A byte that does
// not start a valid, complete sequence gives kMalformed and p moves past
// that one byte only: the next byte starts afresh.
constexpr char32_t kMalformed = 0xFFFFFFFF;
char32_t NextUtf8(const unsigned char*& p, const unsigned char* end) {
  char32_t cp = 0;
  const int n = ReadUtf8(p, end, cp);
  if (n <= 0) {
    ++p;
    return kMalformed;
  }
  p += n;
  return cp;
}

// The length of the run of bytes below 0x80 at p.
std::size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
}

// Appends the UTF-8 bytes [p, end) to `out`; each malformed byte goes to
// `bad` when given, else becomes U+FFFD. With `offsets`, the offset from
// `origin` of each unit's character is appended there.
void DecodeUtf8(const unsigned char* p, const unsigned char* end, std::u16string& out,
                const std::function<void(unsigned char)>* bad = nullptr,
                const std::function<void(std::u16string_view)>* flush = nullptr,
                std::vector<uint32_t>* offsets = nullptr, const unsigned char* origin = nullptr) {
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(end - p));  // at most one unit per byte
  char16_t* w = out.data() + base;
  while (p < end) {
    const unsigned char* at = p;
    const char16_t* from = w;
    if (*p < 0x80) {
      *w++ = *p++;
    } else {
      const unsigned char lead = *p;
      const char32_t cp = NextUtf8(p, end);
      if (cp == kMalformed) {
        if (bad != nullptr) {
          const std::size_t units = static_cast<std::size_t>(w - out.data());
          if (units > 0) (*flush)(std::u16string_view(out.data(), units));
          (*bad)(lead);
          w = out.data();
          continue;
        }
        *w++ = kReplacement;
      } else if (cp < 0x10000) {
        *w++ = static_cast<char16_t>(cp);
      } else {
        *w++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        *w++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
    }
    if (offsets != nullptr)
      offsets->insert(offsets->end(), static_cast<std::size_t>(w - from), static_cast<uint32_t>(at - origin));
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// Decodes UTF-16 (an odd byte at the end becomes U+FFFD), appending to
// `out` and, with `offsets`, each unit's offset from `origin`.
void DecodeUtf16(const unsigned char* p, std::size_t n, bool big_endian, std::u16string& out,
                 std::vector<uint32_t>* offsets = nullptr, std::size_t origin = 0) {
  const std::size_t base = out.size();
  out.resize(base + n / 2 + n % 2);
  char16_t* w = out.data() + base;
  if (big_endian) {
    for (std::size_t i = 0; i + 1 < n; i += 2) *w++ = static_cast<char16_t>(p[i] << 8 | p[i + 1]);
  } else {
    for (std::size_t i = 0; i + 1 < n; i += 2) *w++ = static_cast<char16_t>(p[i] | p[i + 1] << 8);
  }
  if (n % 2 != 0) *w = kReplacement;
  if (offsets != nullptr) {
    for (std::size_t i = 0; i < n; i += 2) offsets->push_back(static_cast<uint32_t>(origin + i));
  }
}

// Appends [in, in + left) decoded by `cd` to `out`: an invalid byte, or a
// sequence cut off at the end, gives U+FFFD (or goes to `bad`) for its first
// byte, the state goes back to the initial one and decoding goes on with the
// next byte.
void DecodeIconv(iconv_t cd, const char* in, std::size_t left, std::u16string& out,
                 const std::function<void(unsigned char)>* bad = nullptr,
                 const std::function<void(std::u16string_view)>* flush = nullptr) {
  constexpr std::size_t kChunk = 16 * 1024;
  std::size_t used = out.size();
  while (left > 0) {
    const std::size_t room = std::min(left, kChunk) + 2;
    if (out.size() < used + room) out.resize(std::max(out.size() * 3 / 2, used + room));
    char* o = reinterpret_cast<char*>(out.data() + used);
    std::size_t o_left = (out.size() - used) * 2;
    char* i = const_cast<char*>(in);
    const std::size_t r = iconv(cd, &i, &left, &o, &o_left);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    in = i;
    used = out.size() - o_left / 2;
    if (error == 0 || error == E2BIG) continue;
    if (bad != nullptr) {
      if (used > 0) (*flush)(std::u16string_view(out.data(), used));
      used = 0;
      (*bad)(static_cast<unsigned char>(*in));
    } else {
      if (out.size() < used + 1) out.resize(used + 1);
      out[used++] = kReplacement;
    }
    ++in;
    --left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
}

// Appends [p, end) decoded by `cd` to `out` as DecodeIconv does, one
// character at a time so that every unit knows its bytes: the offset from
// `origin` of each unit's character goes to `offsets`.
// In a set with shift sequences (not `ascii_safe`), iconv is handed one
// byte more at a time, so that a sequence that only shifts is passed over
// on its own and the character after it gets its own offset.
void DecodeIconv(iconv_t cd, const unsigned char* p, const unsigned char* end, std::u16string& out,
                 std::vector<uint32_t>& offsets, const unsigned char* origin, bool ascii_safe) {
  while (p < end) {
    char16_t units[2];
    bool done = false;
    // A few bytes hold any one character; handing iconv the rest of a long
    // line would make it convert far ahead into its own buffer for every
    // character (quadratic on a line of megabytes).
    const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(end - p), 16);
    std::size_t bytes = ascii_safe ? most : 1;
    // Room for one unit, or two when the character needs a pair.
    for (std::size_t room = 2; room <= 4;) {
      char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
      std::size_t in_left = bytes;
      char* o = reinterpret_cast<char*>(units);
      std::size_t o_left = room;
      const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
      const std::size_t written = (room - o_left) / 2;
      if (written > 0 || (r != static_cast<std::size_t>(-1) && in != reinterpret_cast<const char*>(p))) {
        out.append(units, written);
        offsets.insert(offsets.end(), written, static_cast<uint32_t>(p - origin));
        p = reinterpret_cast<const unsigned char*>(in);
        done = true;
        break;
      }
      if (r == static_cast<std::size_t>(-1) && errno == E2BIG) {  // needs a pair
        room += 2;
        continue;
      }
      if (r == static_cast<std::size_t>(-1) && errno == EINVAL && bytes < most) {  // needs more bytes
        ++bytes;
        continue;
      }
      break;
    }
    if (!done) {  // a byte that does not decode: U+FFFD, and on with the next
      out += kReplacement;
      offsets.push_back(static_cast<uint32_t>(p - origin));
      ++p;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

// True when every byte below 0x80 decodes alone by `cd` to the character of
// its code.
bool DecodesAsciiAsItself(iconv_t cd) {
  for (unsigned b = 1; b < 0x80; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char16_t unit = 0;
    char* in = &byte;
    std::size_t in_left = 1;
    char* o = reinterpret_cast<char*>(&unit);
    std::size_t o_left = sizeof unit;
    if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1) || o_left != 0 || unit != b)
      return false;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return true;
}

template <class Unit>
inline bool NeedsBreakLook(Unit c) {
  return static_cast<unsigned>(c) <= u'\r' && (c == u'\r' || c == u'\n' || c == 0);
}

}  // namespace

std::string LocaleCharset() {
  // Files in the C/POSIX locale are read as UTF-8, not as ASCII.
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) return "UTF-8";
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && *cs != '\0' ? cs : "UTF-8";
}

bool IsUtf8Charset(std::string_view charset) {
  std::string name(charset);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "utf-8" || name == "utf8";
}

CodePage::CodePage(std::string charset, bool ascii_runs)
    : name_(std::move(charset)), ascii_runs_(ascii_runs && IsUtf8Charset(name_)) {
  // Both directions must exist.
  for (const auto& [to, from] :
       {std::pair{kUnicodeLE, name_.c_str()}, std::pair{name_.c_str(), kUnicodeLE}}) {
    iconv_t cd = Open(to, from);
    if (Failed(cd)) throw std::invalid_argument("unknown character set: " + std::string(from) + " -> " + to);
    iconv_close(cd);
  }
  if (!ascii_runs_) {
    iconv_t cd = Open(kNativeUnicode, name_.c_str());
    ascii_safe_ = DecodesAsciiAsItself(cd);
    iconv_close(cd);
  }
}

std::u16string CodePage::Decode(std::string_view bytes) const {
  std::u16string text;
  Decoder decoder(*this);
  decoder.Decode(bytes, text);
  return text;
}

void CodePage::DecodePieces(std::string_view bytes, const std::function<void(std::u16string_view)>& on_text,
                            const std::function<void(unsigned char)>& on_bad_byte) const {
  std::u16string buffer;
  if (ascii_runs_) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    DecodeUtf8(p, p + bytes.size(), buffer, &on_bad_byte, &on_text);
  } else {
    iconv_t cd = Open(kNativeUnicode, name_.c_str());
    DecodeIconv(cd, bytes.data(), bytes.size(), buffer, &on_bad_byte, &on_text);
    iconv_close(cd);
  }
  if (!buffer.empty()) on_text(buffer);
}

std::string CodePage::Encode(std::u16string_view text) const {
  iconv_t cd = Open(name_.c_str(), kNativeUnicode);
  std::string out;
  out.reserve(text.size());
  const char* in = reinterpret_cast<const char*>(text.data());
  const char* const begin = in;
  std::size_t left = text.size() * 2;
  char buffer[16 * 1024];
  while (left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    char* i = const_cast<char*>(in);
    const std::size_t r = iconv(cd, &i, &left, &o, &o_left);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    in = i;
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (error == 0 || error == E2BIG) continue;
    // A character the set cannot hold, or a lone surrogate: one "?" for it.
    const std::size_t index = static_cast<std::size_t>(in - begin) / 2;
    const bool pair = index + 1 < text.size() && text[index] >= 0xD800 && text[index] <= 0xDBFF &&
                      text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF;
    const std::size_t skip = std::min<std::size_t>(pair ? 4 : 2, left);
    in += skip;
    left -= skip;
    out += '?';
  }
  char* o = buffer;
  std::size_t o_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &o, &o_left);  // back to the initial shift state
  out.append(buffer, static_cast<std::size_t>(o - buffer));
  iconv_close(cd);
  return out;
}

Decoder::Decoder(TextEncoding encoding, const CodePage& charset) {
  switch (encoding) {
    case TextEncoding::kUtf16LE:
      kind_ = Kind::kUtf16LE;
      ascii_safe_ = false;
      return;
    case TextEncoding::kUtf16BE:
      kind_ = Kind::kUtf16BE;
      ascii_safe_ = false;
      return;
    case TextEncoding::kUtf8:
      kind_ = Kind::kUtf8;
      return;
    case TextEncoding::kCharset:
      break;
  }
  ascii_safe_ = charset.AsciiSafe();
  if (charset.AsciiRuns()) {
    kind_ = Kind::kUtf8;
    return;
  }
  kind_ = Kind::kIconv;
  iconv_t cd = Open(kNativeUnicode, charset.Name().c_str());
  if (Failed(cd)) throw std::invalid_argument("unknown character set: " + charset.Name());
  iconv_ = cd;
}

Decoder::~Decoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

bool Decoder::AsciiSafe() const {
  return ascii_safe_;
}

std::size_t Decoder::PieceEnd(std::string_view bytes) const {
  if (kind_ == Kind::kUtf16LE || kind_ == Kind::kUtf16BE) return bytes.size() - bytes.size() % 2;
  // Where a byte below 0x80 may be part of another character (an escape
  // sequence, a shifted pair), only a line break ends one for sure.
  const unsigned char below = ascii_safe_ ? 0x40 : 0;
  for (std::size_t i = bytes.size(); i > 0; --i) {
    const auto b = static_cast<unsigned char>(bytes[i - 1]);
    if (b < below || b == '\n') return i;
  }
  return 0;
}

void Decoder::Decode(std::string_view bytes, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  switch (kind_) {
    case Kind::kUtf8:
      DecodeUtf8(p, p + bytes.size(), out);
      return;
    case Kind::kUtf16LE:
    case Kind::kUtf16BE:
      DecodeUtf16(p, bytes.size(), kind_ == Kind::kUtf16BE, out);
      return;
    case Kind::kIconv:
      DecodeIconv(static_cast<iconv_t>(iconv_), bytes.data(), bytes.size(), out);
      return;
  }
}

void Decoder::Decode(std::string_view bytes, std::u16string& out, std::vector<uint32_t>& offsets) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  switch (kind_) {
    case Kind::kUtf8:
      DecodeUtf8(p, p + bytes.size(), out, nullptr, nullptr, &offsets, p);
      return;
    case Kind::kUtf16LE:
    case Kind::kUtf16BE:
      DecodeUtf16(p, bytes.size(), kind_ == Kind::kUtf16BE, out, &offsets);
      return;
    case Kind::kIconv:
      DecodeIconv(static_cast<iconv_t>(iconv_), p, p + bytes.size(), out, offsets, p, ascii_safe_);
      return;
  }
}

bool Decoder::Decode(std::string_view bytes, TextSink& sink) {
  if (kind_ != Kind::kUtf8) {
    buffer_.clear();
    Decode(bytes, buffer_);
    return buffer_.empty() || sink.Text(buffer_);
  }
  // An ASCII byte is a character of its own in UTF-8 and never part of
  // another's sequence: runs of them go to the sink as they are, the bytes
  // between two runs decode alike alone and within the whole text.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    const std::size_t ascii = AsciiRun(p, end);
    if (ascii > 0 && !sink.Ascii(std::string_view(reinterpret_cast<const char*>(p), ascii))) return false;
    p += ascii;
    const unsigned char* start = p;
    while (p < end && *p >= 0x80) ++p;
    if (p > start) {
      buffer_.clear();
      DecodeUtf8(start, p, buffer_);
      if (!sink.Text(buffer_)) return false;
    }
  }
  return true;
}

bool Utf8Check::Feed(std::string_view bytes, uint64_t base) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* p = begin;
  const unsigned char* end = begin + bytes.size();
  char32_t cp = 0;
  if (held_ != 0) {
    // The character the last piece began, finished with this one's bytes.
    while (held_ < 4 && p < end) {
      lead_[held_++] = *p++;
      const int n = ReadUtf8(lead_, lead_ + held_, cp);
      if (n == 0) {
        bad_at_ = lead_at_;
        return false;
      }
      if (n > 0) {
        held_ = 0;
        break;
      }
    }
    if (held_ != 0) return true;
  }
  while (p < end) {
    p += AsciiRun(p, end);
    if (p == end) break;
    const int n = ReadUtf8(p, end, cp);
    if (n == 0) {
      bad_at_ = base + static_cast<uint64_t>(p - begin);
      return false;
    }
    if (n < 0) {
      lead_at_ = base + static_cast<uint64_t>(p - begin);
      held_ = static_cast<unsigned>(end - p);
      std::copy(p, end, lead_);
      break;
    }
    p += n;
  }
  return true;
}

bool Utf8Check::End() {
  if (held_ == 0) return true;
  bad_at_ = lead_at_;
  return false;
}

template <class Unit>
bool LineBreaks::AddUnits(const Unit* p, std::size_t n, std::u16string& out) {
  if (cut_) return false;
  if (after_cr_ && n > 0 && p[0] == u'\n') {
    ++p;
    --n;
  }
  after_cr_ = false;
  // Each unit gives at most two; blocks between breaks are copied whole.
  const std::size_t base = out.size();
  out.resize(base + 2 * n);
  char16_t* w = out.data() + base;
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i;
    while (j < n && !NeedsBreakLook(p[j])) ++j;
    w = std::copy(p + i, p + j, w);
    if (j == n) break;
    if (p[j] == 0) {
      cut_ = true;
      break;
    }
    *w++ = u'\r';
    *w++ = u'\n';
    if (p[j] == u'\r') {
      if (j + 1 < n && p[j + 1] == u'\n') {
        ++j;
      } else if (j + 1 == n) {
        after_cr_ = true;
      }
    }
    i = j + 1;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return !cut_;
}

bool LineBreaks::Add(std::u16string_view units, std::u16string& out) {
  return AddUnits(units.data(), units.size(), out);
}

bool LineBreaks::AddAscii(std::string_view bytes, std::u16string& out) {
  return AddUnits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

std::u16string DecodeText(std::string_view bytes, const CodePage& ansi) {
  std::u16string text;
  text.reserve(bytes.size() + bytes.size() / 8 + 2);
  NormalTextSink sink(text);
  const DetectedEncoding d = DetectEncoding(bytes, ansi.AsciiRuns());
  Decoder(d.encoding, ansi).Decode(bytes.substr(d.mark_size), sink);
  return text;
}

const CodePage& LocaleCodePage() {
  static const CodePage ansi = [] {
    try {
      return CodePage(LocaleCharset());
    } catch (const std::invalid_argument&) {
      return CodePage("UTF-8");
    }
  }();
  return ansi;
}

std::u16string DecodeAsTool(std::string_view bytes) {
  return DecodeText(bytes, LocaleCodePage());
}

DetectedEncoding DetectEncoding(std::string_view first_bytes, bool locale_is_utf8) {
  auto starts = [&](std::string_view prefix) { return first_bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\xFF\xFE")) return {TextEncoding::kUtf16LE, 2};
  if (starts("\xFE\xFF")) return {TextEncoding::kUtf16BE, 2};
  if (starts("\xEF\xBB\xBF")) return {TextEncoding::kUtf8, 3};
  return {locale_is_utf8 ? TextEncoding::kUtf8 : TextEncoding::kCharset, 0};
}

std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* p = begin;
  return bytes.empty() || NextUtf8(p, begin + bytes.size()) == kMalformed
             ? 0
             : static_cast<std::size_t>(p - begin);
}

bool LooksBinary(std::string_view first_bytes) {
  first_bytes = first_bytes.substr(0, kSniffSize);
  return DetectEncoding(first_bytes, true).mark_size == 0 && first_bytes.find('\0') != std::string_view::npos;
}

}  // namespace extract
