#include "TextDecode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace emailbench {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::u16string text;
};

TEST(DecodeAsTool, FollowsTheToolsLoadingRules) {
  using namespace std::string_literals;
  // Files without a byte-order mark are read in the locale's character set.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  ASSERT_EQ(LocaleCharset(), "UTF-8");
  const DecodeCase cases[] = {
      {"empty file", "", u""},
      {"plain ASCII", "a@b.cd", u"a@b.cd"},
      {"LF becomes CR LF", "a\nb", u"a\r\nb"},
      {"lone CR becomes CR LF", "a\rb", u"a\r\nb"},
      {"CR LF stays one break", "a\r\nb", u"a\r\nb"},
      {"LF CR is two breaks", "a\n\rb", u"a\r\n\r\nb"},
      {"trailing CR", "a\r", u"a\r\n"},
      {"text ends at NUL", "ab\0cd"s, u"ab"},
      {"break before NUL kept", "ab\n\0cd"s, u"ab\r\n"},
      {"UTF-8 BOM dropped", "\xEF\xBB\xBFx\xC3\xA9", u"x\u00E9"},
      {"UTF-8 without BOM", "\xE4\xB8\xAD", u"\u4E2D"},
      {"UTF-8 beyond BMP as a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"UTF-16LE BOM",
       "\xFF\xFE"
       "a\0\n\0b\0"s,
       u"a\r\nb"},
      {"UTF-16BE BOM",
       "\xFE\xFF"
       "\0a\0\r\0b"s,
       u"a\r\nb"},
      {"UTF-16LE ends at NUL",
       "\xFF\xFE"
       "a\0\0\0b\0"s,
       u"a"},
      {"UTF-16 odd trailing byte",
       "\xFF\xFE"
       "a\0b"s,
       u"a\uFFFD"},
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence resumes at next byte", "\xE4\xB8z", u"\uFFFDz"},
      {"overlong form rejected", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate rejected", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAsTool(c.bytes), c.text) << c.name;
}

// Long ASCII runs are widened sixteen bytes at a time: a byte that needs a
// closer look (CR, LF, NUL, a multi-byte sequence) at every position of a
// 40-byte run gives what it gives alone between plain letters.
TEST(DecodeAsTool, SpecialBytesAnywhereInLongRuns) {
  using namespace std::string_literals;
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const struct {
    std::string bytes;
    std::u16string text;  // empty: the text ends there
  } specials[] = {{"\r", u"\r\n"}, {"\n", u"\r\n"}, {"\0"s, u""}, {"\xC3\xA9", u"\u00E9"}, {"\x80", u"\uFFFD"}};
  for (const auto& special : specials) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
      const std::string bytes = letters.substr(0, at) + special.bytes + letters.substr(at);
      std::u16string text(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(at));
      if (!special.text.empty()) {
        text += special.text;
        text.append(letters.begin() + static_cast<std::ptrdiff_t>(at), letters.end());
      }
      EXPECT_EQ(DecodeAsTool(bytes), text) << "at " << at;
    }
  }
}

TEST(ToUtf8, RoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(u"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(ToUtf8(u"x\xDC00"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace emailbench
