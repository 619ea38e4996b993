#include "ExtractEmails.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "RegExpr.h"

namespace extract {

namespace {

// A character of the expression's local-part class.
bool IsLocalChar(char16_t AChar) {
  return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') ||
         (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'-' || AChar == u'.';
}

}  // namespace

bool IsAddressChar(char16_t AChar) {
  return IsLocalChar(AChar) || AChar == u'@' || AChar == u'+';
}

std::size_t LastCut(std::u16string_view AText) {
  std::size_t cut = AText.size();
  while (cut > 0 && IsAddressChar(AText[cut - 1])) --cut;
  return cut;
}

std::size_t AddressStart(std::u16string_view AText, std::size_t AStart, std::size_t AFloor) {
  std::size_t start = AStart;
  while (start >= AFloor + 2 && AText[start - 1] == u'+' && IsLocalChar(AText[start - 2])) {
    start -= 2;
    while (start > AFloor && IsLocalChar(AText[start - 1])) --start;
  }
  return start;
}

std::u16string ExtractEmails(std::u16string_view AText) {
  // The object is released on every way out, also when it raises.
  auto expression = std::make_unique<regexpr::TRegExpr>();
  expression->SetExpression(EmailPattern);
  // The text is searched where it is. The matches' places come first, then
  // the result in one allocation of its exact size: in a text dense with
  // addresses the result is about as large as the text, and growing it
  // step by step would copy it, and touch fresh memory, several times over.
  struct TSpan {
    int32_t Start, Length;
  };
  std::deque<TSpan> spans;
  std::size_t units = 0;
  std::size_t previous = 0;  // the end of the previous match
  for (bool found = expression->ExecView(AText); found; found = expression->ExecNext()) {
    const auto match = static_cast<std::size_t>(expression->MatchStart(0) - 1);
    const std::size_t end = match + static_cast<std::size_t>(expression->MatchLength(0));
    const std::size_t start = AddressStart(AText, match, previous);
    spans.push_back({static_cast<int32_t>(start), static_cast<int32_t>(end - start)});
    units += end - start + 2;
    previous = end;
  }
  std::u16string result;
  result.reserve(units);
  for (const TSpan& span : spans) {
    result.append(AText.data() + span.Start, static_cast<std::size_t>(span.Length));
    result.append(u"\r\n", 2);
  }
  return result;
}

TEmailScanner::TEmailScanner() : fExpression(std::make_unique<regexpr::TRegExpr>()) {
  fExpression->SetExpression(EmailPattern);
}

TEmailScanner::~TEmailScanner() = default;

void TEmailScanner::Scan(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                         std::size_t APieceUnits) {
  APieceUnits = std::max<std::size_t>(APieceUnits, 1);
  std::size_t start = 0;
  while (start < AText.size()) {
    std::size_t end = std::min(AText.size(), start + APieceUnits);
    if (end < AText.size()) {
      // Back to just after a character no address holds; forward when the
      // whole piece could be part of one.
      const std::size_t cut = LastCut(AText.substr(start, end - start));
      if (cut > 0) {
        end = start + cut;
      } else {
        while (end < AText.size() && IsAddressChar(AText[end])) ++end;
      }
    }
    // The piece is searched where it lies; the object keeps no copy of it.
    const std::u16string_view piece = AText.substr(start, end - start);
    if (fExpression->ExecView(piece)) {
      std::size_t previous = 0;  // the end of the previous match
      do {
        const auto match = static_cast<std::size_t>(fExpression->MatchStart(0) - 1);
        const std::size_t from = AddressStart(piece, match, previous);
        previous = match + static_cast<std::size_t>(fExpression->MatchLength(0));
        AOnMatch(piece.substr(from, previous - from));
      } while (fExpression->ExecNext());
    }
    start = end;
  }
}

void ExtractEmails(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                   std::size_t APieceUnits) {
  // The engine sees a text up to its first U+0000.
  TEmailScanner scanner;
  scanner.Scan(AText.substr(0, AText.find(u'\0')), AOnMatch, APieceUnits);
}

std::u16string ExtractEmails(const std::u16string& AText) {
  return ExtractEmails(std::u16string_view(AText));
}

}  // namespace extract
