#include "ExtractEmails.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "FileScanner.h"
#include "TextDecode.h"

namespace extract {
namespace {

std::vector<std::string> Lines(const std::u16string& AResult) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t crlf; (crlf = AResult.find(u"\r\n", from)) != std::u16string::npos; from = crlf + 2)
    lines.push_back(ToUtf8(AResult.substr(from, crlf - from)));
  return lines;
}

// The command's addresses of a UTF-8 file holding `ABytes`, with the bytes
// at each offset checked.
std::vector<std::string> CommandAddresses(const std::string& ABytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(ABytes.data(), 1, ABytes.size(), file);
  std::fflush(file);
  std::rewind(file);
  FileScanner scanner({});
  std::vector<std::string> found;
  scanner.Scan(fileno(file), [&](std::vector<Address>& AFound) {
    for (const Address& a : AFound) {
      EXPECT_EQ(ABytes.substr(a.offset, a.text.size()), a.text);
      found.push_back(a.text);
    }
    return true;
  });
  std::fclose(file);
  return found;
}

// A "+" in the local part: the match the expression gives is extended back
// over the local part, and over nothing else. The whole text, the window's
// pieces of every size and the command's file scan agree.
TEST(PlusAddresses, WholeLocalPartAndNothingElse) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const struct {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"carol+tag@sub.example.net", {"carol+tag@sub.example.net"}},
      {"To: <carol+tag@sub.example.net>, dave@x.org", {"carol+tag@sub.example.net", "dave@x.org"}},
      {"a+b+c@x.com", {"a+b+c@x.com"}},
      {"x.+y@z.com", {"x.+y@z.com"}},
      {"first.last+news-2024@mail.example.co.uk", {"first.last+news-2024@mail.example.co.uk"}},
      // No local-part character before the "+": the match alone.
      {"+tag@x.com", {"tag@x.com"}},
      {"mail +tag@x.com", {"tag@x.com"}},
      {"a++b@x.com", {"b@x.com"}},
      {"\xE9\x82\xAE+b@x.com", {"b@x.com"}},
      // The extension never reaches into the previous address.
      {"a@b.com+c@d.com", {"a@b.com", "c@d.com"}},
      {"a@b.com,x+c@d.com", {"a@b.com", "x+c@d.com"}},
      // Everything else before a match still cuts it.
      {"o'neil@x.com", {"neil@x.com"}},
      {"\xE9\x82\xAE\xE7\xAE\xB1"
       "abc@x.com",
       {"abc@x.com"}},
      {"path/name@x.com", {"name@x.com"}},
      {"m\xC3\xBCller+x@x.de", {"ller+x@x.de"}},
      {"a+\nb@x.com", {"b@x.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::u16string text = CodePage("UTF-8").Decode(c.text);
    EXPECT_EQ(Lines(ExtractEmails(text)), c.addresses);
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      std::u16string joined;
      ExtractEmails(
          text,
          [&](std::u16string_view AMatch) {
            joined += AMatch;
            joined += u"\r\n";
          },
          piece);
      ASSERT_EQ(Lines(joined), c.addresses) << "pieces of " << piece;
    }
    EXPECT_EQ(CommandAddresses(c.text), c.addresses);
  }
}

}  // namespace
}  // namespace extract
