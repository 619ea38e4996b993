// Conversion between 16-bit text and a byte character set: the Qt face of
// the extraction core's code page.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

#include "TextDecode.h"

namespace platform {

class TCodePage {
 public:
  // `ACharset` is an iconv character-set name such as "UTF-8", "CP1252" or
  // "GBK". Throws std::invalid_argument when iconv does not know it.
  // For UTF-8, Decode widens runs of ASCII bytes itself and hands only the
  // other bytes to iconv, with the same result; `AAsciiRuns` false hands
  // every byte to iconv (tests compare the two).
  explicit TCodePage(QByteArray ACharset, bool AAsciiRuns = true);

  const QByteArray& Name() const { return fName; }
  // True when every byte below 0x80 is the character of its code, on its own
  // and never part of another character's sequence (UTF-8).
  bool AsciiRuns() const { return fPage.AsciiRuns(); }

  // Decodes bytes. A byte that does not start a valid sequence (or belongs
  // to a sequence cut off at the end) becomes U+FFFD, one per byte, and
  // decoding goes on with the next byte.
  QString Decode(QByteArrayView ABytes) const;

  // Decodes bytes piece by piece: each run of text that decodes goes to
  // `AOnText`, each byte that does not start a valid sequence (or belongs to
  // a sequence cut off at the end) to `AOnBadByte`, in the order of the
  // bytes.
  void DecodePieces(QByteArrayView ABytes, const std::function<void(QStringView)>& AOnText,
                    const std::function<void(unsigned char)>& AOnBadByte) const;

  // Encodes text. A character the set cannot represent, and a lone
  // surrogate, is written as "?"; a surrogate pair counts as one character.
  QByteArray Encode(QStringView AText) const;

 // The core's code page, for reading files through the core.
  const extract::CodePage& Core() const { return fPage; }

 private:
  QByteArray fName;
  extract::CodePage fPage;
};

// The character set of the user's locale, which stands in for the system's
// "ANSI" code page. Call once at start, before the QApplication exists: Qt
// switches LC_CTYPE to a UTF-8 locale while it starts, which would hide a
// non-UTF-8 locale from nl_langinfo. The C/POSIX locale counts as UTF-8.
void InitAnsiCodePage();
// Sets the code page explicitly (tests use this).
void SetAnsiCodePage(const QByteArray& ACharset);
// The code page set by one of the above; if neither ran, it is read from
// the locale on first use.
const TCodePage& AnsiCodePage();
// The character set of the current LC_CTYPE locale ("UTF-8" for C/POSIX).
QByteArray LocaleCharset();

}  // namespace platform
