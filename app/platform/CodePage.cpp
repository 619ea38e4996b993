#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>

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

constexpr size_t kChunk = 16 * 1024;

void AppendUtf16Le(QString& AOut, const char* ABytes, size_t ACount) {
  const auto* p = reinterpret_cast<const unsigned char*>(ABytes);
  for (size_t i = 0; i + 1 < ACount; i += 2) {
    AOut.append(QChar(static_cast<char16_t>(p[i] | (p[i + 1] << 8))));
  }
}

std::mutex gAnsiMutex;
// Every code page ever set stays alive, so a reference handed out by
// AnsiCodePage() stays valid while another thread replaces the current one.
std::vector<std::unique_ptr<TCodePage>> gAnsiPages;

}  // namespace

TCodePage::TCodePage(QByteArray ACharset) : fName(std::move(ACharset)) {
  // Both directions must exist.
  Iconv toUnicode(kUnicode, fName.constData());
  Iconv fromUnicode(fName.constData(), kUnicode);
}

QString TCodePage::Decode(QByteArrayView ABytes) const {
  Iconv cd(kUnicode, fName.constData());
  QString out;
  out.reserve(ABytes.size());
  const char* in = ABytes.data();
  size_t inLeft = static_cast<size_t>(ABytes.size());
  char buffer[kChunk];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const int error = cd.Convert(in, inLeft, outPtr, outLeft);
    AppendUtf16Le(out, buffer, static_cast<size_t>(outPtr - buffer));
    if (error == 0 || error == E2BIG) continue;
    // EILSEQ (invalid sequence) or EINVAL (sequence cut off at the end):
    // replace one byte and go on with the next.
    out.append(QChar(QChar::ReplacementCharacter));
    ++in;
    --inLeft;
    cd.Reset();
  }
  return out;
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
