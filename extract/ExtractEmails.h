// The address scan, without Qt: the window's job, the command line and the
// benchmarks run this very code.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace regexpr {
class TRegExpr;
}

namespace extract {

// The expression every address must match.
inline const std::u16string EmailPattern = u"[_a-zA-Z\\d\\-\\.]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+";

// Every address in `text` (each match with its AddressStart), in order of
// occurrence, each followed by CR LF;
// empty when there is none. Errors of the expression object pass on. The
// text is searched in place (a U+0000 ends it, as for the engine).
std::u16string ExtractEmails(std::u16string_view text);
std::u16string ExtractEmails(const std::u16string& text);

// True for a character that can be part of an address: the union of the
// expression's classes, "@", "." and the "+" of a local part such as
// "carol+tag". No address reaches over any other, so a text may be cut
// before any other without changing its addresses.
bool IsAddressChar(char16_t c);

// Where a text that goes on after its first `n` units may be cut so that
// its addresses stay whole: just after the last of them that no address
// holds, 0 when there is none. `unit_at(i)` gives unit i (a caller that looks
// at bytes gives a byte that may be part of another character as an address
// character, so that no cut falls after it).
template <class UnitAt>
std::size_t LastCut(std::size_t n, UnitAt unit_at) {
  while (n > 0 && IsAddressChar(unit_at(n - 1))) --n;
  return n;
}
inline std::size_t LastCut(std::u16string_view text) {
  return LastCut(text.size(), [text](std::size_t i) { return text[i]; });
}

// Where the address whose match starts at `match_start` in `text` begins. The
// expression leaves "+" out of the local part, so "carol+tag@x.com" would
// give "tag@x.com", someone else's mailbox: a match directly preceded by
// "+" and a local-part character is extended back over the local part's
// characters and such "+" signs ("a+b+c@x.com" whole). Nothing else before
// a match becomes part of it, and the extension stops at `bound` (the end
// of the previous match, or the start of the text searched).
std::size_t AddressStart(std::u16string_view text, std::size_t match_start, std::size_t bound);

// One expression object that scans a text piece by piece: Scan() gives the
// addresses (matches with their AddressStart) of a text that holds no U+0000
// in pieces of about `piece_units` units that end before a character no
// address can hold. No address can reach over such a character, and the
// expression looks neither behind a match's start nor past the first
// character it cannot take, so the pieces give
// exactly the matches of the whole text, and so do consecutive Scan() calls
// over consecutive stretches of a text that each end before such a
// character. The expression compiles once, at the first piece.
class TEmailScanner {
 public:
  TEmailScanner();
  ~TEmailScanner();
  void Scan(std::u16string_view text, const std::function<void(std::u16string_view)>& on_match,
            std::size_t piece_units = std::size_t(1) << 20);

 private:
  std::unique_ptr<regexpr::TRegExpr> expression_;
};

// The same matches, each passed to `on_match` (a view that lasts only for
// the call), without copying the whole of `text`: one TEmailScanner over
// the text up to its first U+0000.
void ExtractEmails(std::u16string_view text, const std::function<void(std::u16string_view)>& on_match,
                   std::size_t piece_units = std::size_t(1) << 20);

}  // namespace extract
