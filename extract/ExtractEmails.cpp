#include "ExtractEmails.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "RegExpr.h"

namespace extract {

namespace {

// A character of the expression's local-part class.
bool IsLocalChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'-' || c == u'.';
}

}  // namespace

bool IsAddressChar(char16_t c) {
  return IsLocalChar(c) || c == u'@' || c == u'+';
}

std::size_t AddressStart(std::u16string_view text, std::size_t match_start, std::size_t bound) {
  std::size_t start = match_start;
  while (start >= bound + 2 && text[start - 1] == u'+' && IsLocalChar(text[start - 2])) {
    start -= 2;
    while (start > bound && IsLocalChar(text[start - 1])) --start;
  }
  return start;
}

std::u16string ExtractEmails(std::u16string_view text) {
  // The matches' places come first, then the result in one allocation of
  // its exact size: in a text dense with addresses the result is about as
  // large as the text, and growing it step by step would copy it, and touch
  // fresh memory, several times over.
  std::deque<std::u16string_view> matches;
  std::size_t units = 0;
  ExtractEmails(text, [&](std::u16string_view match) {
    matches.push_back(match);
    units += match.size() + 2;
  });
  std::u16string result;
  result.reserve(units);
  for (const std::u16string_view match : matches) {
    result += match;
    result.append(u"\r\n", 2);
  }
  return result;
}

TEmailScanner::TEmailScanner() : expression_(std::make_unique<regexpr::TRegExpr>()) {
  expression_->SetExpression(EmailPattern);
}

TEmailScanner::~TEmailScanner() = default;

void TEmailScanner::Scan(std::u16string_view text, const std::function<void(std::u16string_view)>& on_match,
                         std::size_t piece_units) {
  piece_units = std::max<std::size_t>(piece_units, 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + piece_units);
    if (end < text.size()) {
      // Back to just after a character no address holds; forward when the
      // whole piece could be part of one.
      const std::size_t cut = LastCut(text.substr(start, end - start));
      if (cut > 0) {
        end = start + cut;
      } else {
        while (end < text.size() && IsAddressChar(text[end])) ++end;
      }
    }
    // The piece is searched where it lies; the object keeps no copy of it.
    const std::u16string_view piece = text.substr(start, end - start);
    if (expression_->ExecView(piece)) {
      std::size_t previous = 0;  // the end of the previous match
      do {
        const auto match = static_cast<std::size_t>(expression_->MatchStart(0) - 1);
        const std::size_t from = AddressStart(piece, match, previous);
        previous = match + static_cast<std::size_t>(expression_->MatchLength(0));
        on_match(piece.substr(from, previous - from));
      } while (expression_->ExecNext());
    }
    start = end;
  }
}

void ExtractEmails(std::u16string_view text, const std::function<void(std::u16string_view)>& on_match,
                   std::size_t piece_units) {
  // The engine sees a text up to its first U+0000.
  TEmailScanner scanner;
  scanner.Scan(text.substr(0, text.find(u'\0')), on_match, piece_units);
}

std::u16string ExtractEmails(const std::u16string& text) {
  return ExtractEmails(std::u16string_view(text));
}

}  // namespace extract
