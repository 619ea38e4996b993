#include "TextDecode.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace emailbench {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Appends code units to a buffer sized for the worst case, folding every
// kind of line break into CR LF and stopping at the first U+0000.
class Normaliser {
 public:
  // `max_units`: at most that many code units before line breaks are made
  // CR LF; `max_breaks`: at most that many of them are CR or LF (each may
  // grow by one unit).
  Normaliser(size_t max_units, size_t max_breaks) { out_.resize(max_units + max_breaks + 2); }

  // False once a U+0000 has ended the text.
  bool Put(char16_t c) {
    if (c == u'\r') {
      out_[n_++] = u'\r';
      out_[n_++] = u'\n';
      pending_cr_ = true;
      return true;
    }
    if (c == u'\n') {
      if (!pending_cr_) {  // a lone LF; after a CR it is already written
        out_[n_++] = u'\r';
        out_[n_++] = u'\n';
      }
      pending_cr_ = false;
      return true;
    }
    pending_cr_ = false;
    if (c == 0) return false;
    out_[n_++] = c;
    return true;
  }

  // Copies the run of plain ASCII characters (no CR, LF or NUL) at p and
  // returns where it ends: the common case, without the per-character checks.
  const unsigned char* PutAsciiRun(const unsigned char* p, const unsigned char* end) {
    char16_t* out = out_.data() + n_;
    const unsigned char* start = p;
#ifdef __SSE2__
    // Sixteen bytes at a time while none of them needs a closer look: a
    // byte from 0x80 up has its sign bit set, the others are compared.
    const __m128i zero = _mm_setzero_si128();
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16, out += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i stop =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, zero));
      if ((_mm_movemask_epi8(stop) | _mm_movemask_epi8(v)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    while (p < end && *p < 0x80 && *p != u'\r' && *p != u'\n' && *p != 0) *out++ = *p++;
    if (p != start) {
      n_ += static_cast<size_t>(p - start);
      pending_cr_ = false;
    }
    return p;
  }

  bool PutCodePoint(char32_t cp) {
    if (cp < 0x10000) return Put(static_cast<char16_t>(cp));
    cp -= 0x10000;
    return Put(static_cast<char16_t>(0xD800 + (cp >> 10))) &&
           Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }

  std::u16string Take() {
    out_.resize(n_);
    return std::move(out_);
  }

 private:
  std::u16string out_;
  size_t n_ = 0;
  bool pending_cr_ = false;
};

// Decodes the multi-byte sequence at p (first byte 0x80 or above) and moves
// p past it. A malformed sequence gives kMalformed for its longest valid
// prefix, and p stops at the first byte that broke it.
constexpr char32_t kMalformed = 0xFFFFFFFF;
char32_t NextUtf8(const unsigned char*& p, const unsigned char* end) {
  const unsigned char b = *p++;
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return kMalformed;
  }
  for (int i = 0; i < need; ++i) {
    if (p >= end || *p < lo || *p > hi) return kMalformed;
    cp = (cp << 6) | (*p & 0x3F);
    ++p;
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

std::u16string DecodeUtf8(std::string_view s) {
  // Every byte gives at most one unit (a four-byte sequence gives two), and
  // only CR and LF bytes can grow.
  size_t breaks = 0;
  for (char c : s) breaks += (c == '\r') | (c == '\n');
  Normaliser out(s.size(), breaks);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* end = p + s.size();
  while (p < end) {
    p = out.PutAsciiRun(p, end);
    if (p == end) break;
    unsigned char b = *p;
    if (b < 0x80) {  // CR, LF or NUL
      if (!out.Put(b)) break;
      ++p;
      continue;
    }
    const char32_t cp = NextUtf8(p, end);
    if (!(cp == kMalformed ? out.Put(kReplacement) : out.PutCodePoint(cp))) break;
  }
  return out.Take();
}

std::u16string DecodeUtf16(std::string_view s, bool big_endian) {
  Normaliser out(s.size() / 2 + 1, s.size() / 2 + 1);
  size_t i = 0;
  for (; i + 1 < s.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(s[i]);
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    char16_t c = big_endian ? static_cast<char16_t>(b0 << 8 | b1) : static_cast<char16_t>(b1 << 8 | b0);
    if (!out.Put(c)) return out.Take();
  }
  if (i < s.size()) out.Put(kReplacement);  // a trailing odd byte
  return out.Take();
}

// Any other character set, through iconv.
std::u16string DecodeWithIconv(std::string_view s, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return DecodeUtf8(s);
  std::string wide(s.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  size_t in_left = s.size();
  char* outp = wide.data();
  size_t out_left = wide.size();
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &outp, &out_left) != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {  // an undecodable byte: U+FFFD
      if (out_left < 2) break;
      *outp++ = static_cast<char>(0xFD);
      *outp++ = static_cast<char>(0xFF);
      out_left -= 2;
      ++in;
      --in_left;
    } else {
      break;
    }
  }
  iconv_close(cd);
  wide.resize(wide.size() - out_left);
  return DecodeUtf16(wide, false);
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return true;
}

std::string LocaleCharset() {
  // The tool reads files in the C/POSIX locale as UTF-8, not as ASCII.
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) return "UTF-8";
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && *cs != '\0' ? cs : "UTF-8";
}

bool IsUtf8Charset(std::string_view charset) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string name = lower(charset);
  return name == "utf-8" || name == "utf8";
}

DetectedEncoding DetectEncoding(std::string_view first_bytes, bool locale_is_utf8) {
  auto starts = [&](std::string_view prefix) { return first_bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\xFF\xFE")) return {TextEncoding::kUtf16LE, 2};
  if (starts("\xFE\xFF")) return {TextEncoding::kUtf16BE, 2};
  if (starts("\xEF\xBB\xBF")) return {TextEncoding::kUtf8, 3};
  return {locale_is_utf8 ? TextEncoding::kUtf8 : TextEncoding::kCharset, 0};
}

LineDecoder::LineDecoder(TextEncoding encoding, const std::string& charset) : encoding_(encoding) {
  if (encoding_ != TextEncoding::kCharset) return;
  iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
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
          size_t in_left = static_cast<size_t>(end - p);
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

std::u16string DecodeAsTool(std::string_view bytes) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  if (starts("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (starts("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (starts("\xEF\xBB\xBF")) return DecodeUtf8(bytes.substr(3));
  static const std::string charset = LocaleCharset();
  static const bool utf8 = IsUtf8Charset(charset);
  if (utf8) return DecodeUtf8(bytes);
  return DecodeWithIconv(bytes, charset);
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

}  // namespace emailbench
