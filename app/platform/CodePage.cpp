/*
 * Wraps the core's code page in Qt types and keeps the page that the process uses as its ANSI one.
 * Conversions go to fPage and change only the text types around it. InitAnsiCodePage and
 * SetAnsiCodePage add a page to gAnsiPages; AnsiCodePage returns the newest, making one from the
 * locale if there is none.
 */
#include "CodePage.h"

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

std::mutex gAnsiMutex;
// Every code page ever set stays alive, so a reference handed out by
// AnsiCodePage() stays valid while another thread replaces the current one.
std::vector<std::unique_ptr<TCodePage>> gAnsiPages;

std::string_view Bytes(QByteArrayView ABytes) {
  return std::string_view(ABytes.data(), static_cast<std::size_t>(ABytes.size()));
}

}  // namespace

TCodePage::TCodePage(QByteArray ACharset, bool AAsciiRuns)
    : fName(std::move(ACharset)), fPage(fName.toStdString(), AAsciiRuns) {}

QString TCodePage::Decode(QByteArrayView ABytes) const {
  const std::u16string text = fPage.Decode(Bytes(ABytes));
  // QString copies the units, so the result outlives the local text.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

void TCodePage::DecodePieces(QByteArrayView ABytes, const std::function<void(QStringView)>& AOnText,
                             const std::function<void(unsigned char)>& AOnBadByte) const {
  fPage.DecodePieces(
      Bytes(ABytes),
      [&](std::u16string_view AText) { AOnText(QStringView(AText.data(), static_cast<qsizetype>(AText.size()))); },
      AOnBadByte);
}

QByteArray TCodePage::Encode(QStringView AText) const {
  const std::string bytes =
      fPage.Encode(std::u16string_view(reinterpret_cast<const char16_t*>(AText.utf16()),
                                       static_cast<std::size_t>(AText.size())));
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QByteArray LocaleCharset() {
  return QByteArray::fromStdString(extract::LocaleCharset());
}

void InitAnsiCodePage() {
  // Until this call the program runs in the "C" locale, which would give UTF-8 whatever the user's
  // settings are.
  std::setlocale(LC_ALL, "");
  SetAnsiCodePage(LocaleCharset());
}

void SetAnsiCodePage(const QByteArray& ACharset) {
  // Built before the list is touched: a name iconv does not know throws here and leaves the
  // current page in force.
  auto page = std::make_unique<TCodePage>(ACharset);
  std::lock_guard lock(gAnsiMutex);
  gAnsiPages.push_back(std::move(page));
}

const TCodePage& AnsiCodePage() {
  std::lock_guard lock(gAnsiMutex);
  // Adds the page directly, since SetAnsiCodePage would lock gAnsiMutex a second time.
  if (gAnsiPages.empty()) gAnsiPages.push_back(std::make_unique<TCodePage>(LocaleCharset()));
  return *gAnsiPages.back();
}

}  // namespace platform
