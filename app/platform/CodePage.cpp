#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {

// The byte form of 16-bit text on the iconv side.
constexpr const char* kUnicode = "UTF-16LE";

// One iconv descriptor, closed on every way out. A descriptor keeps shift
// state, so each conversion opens its own; that also makes the class safe to
// use from several threads at once.
class Iconv {
 public:
  Iconv(const char* ATo, const char* AFrom) : fCd(iconv_open(ATo, AFrom)) {
    if (fCd == reinterpret_cast<iconv_t>(-1)) {
      throw std::invalid_argument(std::string("unknown character set: ") + AFrom + " -> " + ATo);
    }
  }
  ~Iconv() { iconv_close(fCd); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // One call of iconv(); returns errno on failure, else 0.
  int Convert(const char*& AIn, size_t& AInLeft, char*& AOut, size_t& AOutLeft) {
    char* in = const_cast<char*>(AIn);
    const size_t r = iconv(fCd, &in, &AInLeft, &AOut, &AOutLeft);
    AIn = in;
    return r == static_cast<size_t>(-1) ? errno : 0;
  }
  // Writes the sequence that returns a stateful encoding to its initial state.
  int Finish(char*& AOut, size_t& AOutLeft) {
    const size_t r = iconv(fCd, nullptr, nullptr, &AOut, &AOutLeft);
    return r == static_cast<size_t>(-1) ? errno : 0;
  }
  void Reset() { iconv(fCd, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t fCd;
};

// 16-bit text in the machine's byte order, so that iconv writes straight
// into a QString.
constexpr const char* kNativeUnicode = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

constexpr size_t kChunk = 16 * 1024;

bool IsUtf8(const QByteArray& AName) {
  return AName.compare("UTF-8", Qt::CaseInsensitive) == 0 || AName.compare("UTF8", Qt::CaseInsensitive) == 0;
}

// Makes room for `ANeeded` more units after `AOut` in `AText`; returns the
// (possibly moved) write position.
char16_t* Reserve(QString& AText, char16_t* AOut, qsizetype ANeeded) {
  const qsizetype used = AOut - reinterpret_cast<char16_t*>(AText.data());
  if (AText.size() - used >= ANeeded) return AOut;
  AText.resize(std::max(AText.size() * 3 / 2, used + ANeeded));
  return reinterpret_cast<char16_t*>(AText.data()) + used;
}

std::mutex gAnsiMutex;
// Every code page ever set stays alive, so a reference handed out by
// AnsiCodePage() stays valid while another thread replaces the current one.
std::vector<std::unique_ptr<TCodePage>> gAnsiPages;

}  // namespace

TCodePage::TCodePage(QByteArray ACharset, bool AAsciiRuns)
    : fName(std::move(ACharset)), fAsciiRuns(AAsciiRuns && IsUtf8(fName)) {
  // Both directions must exist.
  Iconv toUnicode(kUnicode, fName.constData());
  Iconv fromUnicode(fName.constData(), kUnicode);
}

QString TCodePage::Decode(QByteArrayView ABytes) const {
  // Most character sets give at most one unit per byte; Reserve() grows the
  // text for the others.
  QString text(ABytes.size(), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  if (!fAsciiRuns) {
    out = DecodeWithIconv(ABytes, text, out);
  } else {
    // In UTF-8 an ASCII byte is always a character of its own and never
    // part of another's sequence, so the bytes between two ASCII runs
    // decode the same alone as within the whole text.
    const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
    const qsizetype n = ABytes.size();
    qsizetype i = 0;
    while (i < n) {
      while (i < n && p[i] < 0x80) *out++ = p[i++];
      const qsizetype start = i;
      while (i < n && p[i] >= 0x80) ++i;
      if (i > start) out = DecodeWithIconv(ABytes.sliced(start, i - start), text, out);
    }
  }
  text.truncate(out - reinterpret_cast<char16_t*>(text.data()));
  // Text of many multi-byte characters needs far less room than its bytes.
  if (text.capacity() > 2 * text.size() + 4096) text.squeeze();
  return text;
}

char16_t* TCodePage::DecodeWithIconv(QByteArrayView ABytes, QString& AText, char16_t* AOut) const {
  Iconv cd(kNativeUnicode, fName.constData());
  const char* in = ABytes.data();
  size_t inLeft = static_cast<size_t>(ABytes.size());
  while (inLeft > 0) {
    AOut = Reserve(AText, AOut, static_cast<qsizetype>(std::min(inLeft, kChunk)) + 2);
    const qsizetype room = AText.size() - (AOut - reinterpret_cast<char16_t*>(AText.data()));
    char* outPtr = reinterpret_cast<char*>(AOut);
    size_t outLeft = static_cast<size_t>(room) * 2;
    const int error = cd.Convert(in, inLeft, outPtr, outLeft);
    AOut = reinterpret_cast<char16_t*>(outPtr);
    if (error == 0 || error == E2BIG) continue;
    // EILSEQ (invalid sequence) or EINVAL (sequence cut off at the end):
    // replace one byte and go on with the next.
    AOut = Reserve(AText, AOut, 1);
    *AOut++ = QChar::ReplacementCharacter;
    ++in;
    --inLeft;
    cd.Reset();
  }
  return AOut;
}

void TCodePage::DecodePieces(QByteArrayView ABytes, const std::function<void(QStringView)>& AOnText,
                             const std::function<void(unsigned char)>& AOnBadByte) const {
  Iconv cd(kNativeUnicode, fName.constData());
  const char* in = ABytes.data();
  size_t inLeft = static_cast<size_t>(ABytes.size());
  char16_t buffer[1024];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    const int error = cd.Convert(in, inLeft, outPtr, outLeft);
    const qsizetype units = reinterpret_cast<char16_t*>(outPtr) - buffer;
    if (units > 0) AOnText(QStringView(buffer, units));
    if (error == 0 || error == E2BIG) continue;
    AOnBadByte(static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    cd.Reset();
  }
}

QByteArray TCodePage::Encode(QStringView AText) const {
  Iconv cd(fName.constData(), kUnicode);
  QByteArray unicode;
  unicode.reserve(AText.size() * 2);
  for (QChar c : AText) {
    unicode.append(static_cast<char>(c.unicode() & 0xFF));
    unicode.append(static_cast<char>(c.unicode() >> 8));
  }
  QByteArray out;
  out.reserve(AText.size());
  const char* in = unicode.constData();
  size_t inLeft = static_cast<size_t>(unicode.size());
  char buffer[kChunk];
  auto flush = [&](char* AOutPtr) { out.append(buffer, AOutPtr - buffer); };
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const int error = cd.Convert(in, inLeft, outPtr, outLeft);
    flush(outPtr);
    if (error == 0 || error == E2BIG) continue;
    // A character the set cannot hold, or a lone surrogate: one "?" for it.
    const qsizetype index = (in - unicode.constData()) / 2;
    const bool pair =
        index + 1 < AText.size() && AText[index].isHighSurrogate() && AText[index + 1].isLowSurrogate();
    const size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
    out.append('?');
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  cd.Finish(outPtr, outLeft);
  flush(outPtr);
  return out;
}

QByteArray LocaleCharset() {
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  if (ctype == nullptr || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) {
    return "UTF-8";
  }
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') return "UTF-8";
  return codeset;
}

void InitAnsiCodePage() {
  std::setlocale(LC_ALL, "");
  SetAnsiCodePage(LocaleCharset());
}

void SetAnsiCodePage(const QByteArray& ACharset) {
  auto page = std::make_unique<TCodePage>(ACharset);
  std::lock_guard lock(gAnsiMutex);
  gAnsiPages.push_back(std::move(page));
}

const TCodePage& AnsiCodePage() {
  std::lock_guard lock(gAnsiMutex);
  if (gAnsiPages.empty()) gAnsiPages.push_back(std::make_unique<TCodePage>(LocaleCharset()));
  return *gAnsiPages.back();
}

}  // namespace platform
