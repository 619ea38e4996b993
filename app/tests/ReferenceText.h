// A plain reference for reading a text file whole, written apart from the
// tool's piece-by-piece reader so that tests can hold one against the
// other: the file's bytes read at once, decoded by their byte-order mark
// (else with the code page, by iconv alone), every CR LF, lone CR and lone
// LF made CR LF.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include "platform/CodePage.h"

namespace reference {

inline QString DecodeUtf16(QByteArrayView ABytes, bool ABigEndian) {
  QString text;
  for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(ABytes[i]);
    const auto second = static_cast<unsigned char>(ABytes[i + 1]);
    text += QChar(ABigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
  }
  if (ABytes.size() % 2 != 0) text += QChar(0xFFFD);
  return text;
}

// FF FE UTF-16 little-endian, FE FF big-endian, EF BB BF UTF-8, else `AAnsi`.
inline QString DecodeText(QByteArrayView ABytes, const platform::TCodePage& AAnsi) {
  if (ABytes.startsWith("\xFF\xFE")) return DecodeUtf16(ABytes.sliced(2), false);
  if (ABytes.startsWith("\xFE\xFF")) return DecodeUtf16(ABytes.sliced(2), true);
  if (ABytes.startsWith("\xEF\xBB\xBF")) return platform::TCodePage("UTF-8", false).Decode(ABytes.sliced(3));
  return platform::TCodePage(AAnsi.Name(), false).Decode(ABytes);
}

inline QString NormalizeLineBreaks(const QString& AText) {
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\r' || AText[i] == u'\n') {
      if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
      out += QStringLiteral("\r\n");
    } else {
      out += AText[i];
    }
  }
  return out;
}

// The whole file named by its exact bytes, decoded and its line breaks
// normalised; a null string when it cannot be read.
inline QString ReadText(const QByteArray& APath, const platform::TCodePage& AAnsi) {
  const int fd = ::open(APath.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QString();
  QByteArray bytes;
  char block[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, block, sizeof block)) > 0) bytes.append(block, n);
  ::close(fd);
  if (n < 0) return QString();
  return NormalizeLineBreaks(DecodeText(bytes, AAnsi));
}
inline QString ReadText(const QString& APath, const platform::TCodePage& AAnsi) {
  return ReadText(QFile::encodeName(APath), AAnsi);
}

}  // namespace reference
