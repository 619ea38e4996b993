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

// Decodes the multi-byte sequence at p (first byte 0x80 or above) and moves
// p past it. A byte that does not start a valid, complete sequence gives
// kMalformed and p moves past that one byte only: the next byte starts
// afresh. Valid are the shortest forms of U+0080..U+10FFFF without the
// surrogates, as iconv takes them.
constexpr char32_t kMalformed = 0xFFFFFFFF;
char32_t NextUtf8(const unsigned char*& p, const unsigned char* end) {
  const unsigned char* at = p;
  const unsigned char b = *p++;
  Utf8Lead lead = Utf8LeadOf(b);
  if (lead.need == 0) return kMalformed;
  char32_t cp = b & (0x7F >> (lead.need + 1));
  for (unsigned i = 0; i < lead.need; ++i) {
    if (p >= end || *p < lead.lo || *p > lead.hi) {
      p = at + 1;
      return kMalformed;
    }
    cp = (cp << 6) | (*p & 0x3F);
    ++p;
    lead.lo = 0x80;
    lead.hi = 0xBF;
  }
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

// Appends the UTF-8 bytes [p, end) (none of them need be ASCII) to `out`;
// each malformed byte goes to `bad` when given, else becomes U+FFFD.
void DecodeUtf8(const unsigned char* p, const unsigned char* end, std::u16string& out,
                const std::function<void(unsigned char)>* bad = nullptr,
                const std::function<void(std::u16string_view)>* flush = nullptr) {
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(end - p));  // at most one unit per byte
  char16_t* w = out.data() + base;
  while (p < end) {
    if (*p < 0x80) {
      *w++ = *p++;
      continue;
    }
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
  out.resize(static_cast<std::size_t>(w - out.data()));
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

Decoder::Decoder(const CodePage& page) : ascii_runs_(page.AsciiRuns()) {
  if (ascii_runs_) return;
  iconv_t cd = Open(kNativeUnicode, page.Name().c_str());
  if (Failed(cd)) throw std::invalid_argument("unknown character set: " + page.Name());
  iconv_ = cd;
}

Decoder::~Decoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

void Decoder::Decode(std::string_view bytes, std::u16string& out) {
  if (!ascii_runs_) {
    DecodeIconv(static_cast<iconv_t>(iconv_), bytes.data(), bytes.size(), out);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  DecodeUtf8(p, p + bytes.size(), out);
}

bool Decoder::Decode(std::string_view bytes, TextSink& sink) {
  if (!ascii_runs_) {
    buffer_.clear();
    DecodeIconv(static_cast<iconv_t>(iconv_), bytes.data(), bytes.size(), buffer_);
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

void DecodeUtf16(std::string_view bytes, bool big_endian, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t base = out.size();
  out.resize(base + n / 2 + n % 2);
  char16_t* w = out.data() + base;
  if (big_endian) {
    for (std::size_t i = 0; i + 1 < n; i += 2) *w++ = static_cast<char16_t>(p[i] << 8 | p[i + 1]);
  } else {
    for (std::size_t i = 0; i + 1 < n; i += 2) *w++ = static_cast<char16_t>(p[i] | p[i + 1] << 8);
  }
  if (n % 2 != 0) *w = kReplacement;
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
  LineBreaks breaks;
  const DetectedEncoding d = DetectEncoding(bytes, ansi.AsciiRuns());
  bytes.remove_prefix(d.mark_size);
  if (d.encoding == TextEncoding::kUtf16LE || d.encoding == TextEncoding::kUtf16BE) {
    std::u16string units;
    DecodeUtf16(bytes, d.encoding == TextEncoding::kUtf16BE, units);
    breaks.Add(units, text);
    return text;
  }
  struct Sink : TextSink {
    LineBreaks& breaks;
    std::u16string& text;
    Sink(LineBreaks& b, std::u16string& t) : breaks(b), text(t) {}
    bool Ascii(std::string_view b) override { return breaks.AddAscii(b, text); }
    bool Text(std::u16string_view u) override { return breaks.Add(u, text); }
  } sink(breaks, text);
  if (d.mark_size == 3 && !ansi.AsciiRuns()) {
    static const CodePage utf8("UTF-8");
    Decoder(utf8).Decode(bytes, sink);
  } else {
    Decoder(ansi).Decode(bytes, sink);
  }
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

LineDecoder::LineDecoder(TextEncoding encoding, const std::string& charset) : encoding_(encoding) {
  if (encoding_ != TextEncoding::kCharset) return;
  iconv_t cd = Open(kUnicodeLE, charset.c_str());
  iconv_t back = Open(charset.c_str(), kUnicodeLE);
  if (!Failed(back)) iconv_close(back);
  if (Failed(cd) || Failed(back)) {
    if (!Failed(cd)) iconv_close(cd);
    encoding_ = TextEncoding::kUtf8;
    return;
  }
  iconv_ = cd;
}

LineDecoder::~LineDecoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

void LineDecoder::Decode(std::string_view bytes, std::u16string& text, std::vector<uint32_t>& offsets) {
  text.clear();
  offsets.clear();
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = begin + bytes.size();
  auto put = [&](char32_t cp, const unsigned char* at) {
    const auto offset = static_cast<uint32_t>(at - begin);
    if (cp < 0x10000) {
      text += static_cast<char16_t>(cp);
      offsets.push_back(offset);
      return;
    }
    cp -= 0x10000;
    text += static_cast<char16_t>(0xD800 + (cp >> 10));
    text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    offsets.push_back(offset);
    offsets.push_back(offset);
  };
  switch (encoding_) {
    case TextEncoding::kUtf8:
      for (const unsigned char* p = begin; p < end;) {
        const unsigned char* at = p;
        if (*p < 0x80) {
          put(*p++, at);
          continue;
        }
        const char32_t cp = NextUtf8(p, end);
        put(cp == kMalformed ? kReplacement : cp, at);
      }
      return;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE: {
      const bool big = encoding_ == TextEncoding::kUtf16BE;
      const unsigned char* p = begin;
      for (; end - p >= 2; p += 2) {
        text += big ? static_cast<char16_t>(p[0] << 8 | p[1]) : static_cast<char16_t>(p[1] << 8 | p[0]);
        offsets.push_back(static_cast<uint32_t>(p - begin));
      }
      if (p < end) put(kReplacement, p);
      return;
    }
    case TextEncoding::kCharset: {
      // One character at a time, so that every unit knows its bytes: iconv
      // gets room for one unit, or two when the character needs a pair.
      auto cd = static_cast<iconv_t>(iconv_);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const unsigned char* p = begin;
      while (p < end) {
        char16_t units[2];
        bool done = false;
        for (size_t room : {size_t{2}, size_t{4}}) {
          char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
          // A few bytes hold any one character; handing iconv the rest of a
          // long line would make it convert far ahead into its own buffer
          // for every character (quadratic on a line of megabytes).
          size_t in_left = std::min<size_t>(static_cast<size_t>(end - p), 16);
          char* out = reinterpret_cast<char*>(units);
          size_t out_left = room;
          const size_t r = iconv(cd, &in, &in_left, &out, &out_left);
          const size_t written = (room - out_left) / 2;
          if (written > 0 || (r != static_cast<size_t>(-1) && in != reinterpret_cast<const char*>(p))) {
            const auto at = static_cast<uint32_t>(p - begin);
            for (size_t i = 0; i < written; ++i) {
              const auto* b = reinterpret_cast<const unsigned char*>(&units[i]);  // little-endian
              text += static_cast<char16_t>(b[0] | b[1] << 8);
              offsets.push_back(at);
            }
            p = reinterpret_cast<const unsigned char*>(in);
            done = true;
            break;
          }
          if (r == static_cast<size_t>(-1) && errno == E2BIG) continue;  // needs a pair
          break;
        }
        if (!done) {  // an undecodable byte: U+FFFD, and on with the next
          put(kReplacement, p);
          ++p;
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
      }
      return;
    }
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace extract
