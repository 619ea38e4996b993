#include "TextDecode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace extract {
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
      {"truncated sequence: one U+FFFD per byte", "\xE4\xB8z", u"\uFFFD\uFFFDz"},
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
  } specials[] = {
      {"\r", u"\r\n"}, {"\n", u"\r\n"}, {"\0"s, u""}, {"\xC3\xA9", u"\u00E9"}, {"\x80", u"\uFFFD"}};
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

TEST(LocaleCharset, CountsTheCLocaleAsUtf8) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(LocaleCharset(), "UTF-8");
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_TRUE(IsUtf8Charset(LocaleCharset()));
}

TEST(DetectEncoding, ByteOrderMarkFirstThenLocale) {
  using E = TextEncoding;
  const struct {
    std::string bytes;
    bool utf8_locale;
    E encoding;
    size_t mark;
  } cases[] = {
      {"\xFF\xFE"
       "a",
       true, E::kUtf16LE, 2},
      {"\xFE\xFF", false, E::kUtf16BE, 2},
      {"\xEF\xBB\xBFx", false, E::kUtf8, 3},
      {"\xEF\xBB", false, E::kCharset, 0},
      {"abc", true, E::kUtf8, 0},
      {"", false, E::kCharset, 0},
  };
  for (const auto& c : cases) {
    const DetectedEncoding d = DetectEncoding(c.bytes, c.utf8_locale);
    EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
    EXPECT_EQ(d.mark_size, c.mark) << c.bytes;
  }
}

// A piece decodes to what DecodeAsTool makes of the same bytes, and every
// unit knows the offset of the first byte of its character.
TEST(Decoder, TextAndByteOffsets) {
  using namespace std::string_literals;
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const struct {
    const char* name;
    TextEncoding encoding;
    const char* charset;
    std::string bytes;
    std::u16string text;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {"UTF-8 ASCII", TextEncoding::kUtf8, "", "a@b", u"a@b", {0, 1, 2}},
      {"UTF-8 two and three bytes",
       TextEncoding::kUtf8,
       "",
       "\xC3\xA9x\xE4\xB8\xADy",
       u"\u00E9x\u4E2Dy",
       {0, 2, 3, 6}},
      {"UTF-8 pair shares its offset",
       TextEncoding::kUtf8,
       "",
       "\xF0\x9F\x98\x80z",
       u"\U0001F600z",
       {0, 0, 4}},
      {"UTF-8 malformed", TextEncoding::kUtf8, "", "\xE4\xB8z\x80", u"\uFFFD\uFFFDz\uFFFD", {0, 1, 2, 3}},
      {"UTF-16LE", TextEncoding::kUtf16LE, "", "a\0@\0"s, u"a@", {0, 2}},
      {"UTF-16BE odd byte", TextEncoding::kUtf16BE, "", "\0a\0"s, u"a\uFFFD", {0, 2}},
      {"Latin-1",
       TextEncoding::kCharset,
       "ISO-8859-1",
       "\xE9"
       "a@b",
       u"\u00E9a@b",
       {0, 1, 2, 3}},
      // 0x40 is a trail byte in GBK: the first '@' byte is half of a letter.
      {"GBK trail byte 0x40",
       TextEncoding::kCharset,
       "GBK",
       "\x81\x40x@y.cn",
       u"\u4E02x@y.cn",
       {0, 2, 3, 4, 5, 6, 7}},
      {"GBK undecodable bytes",
       TextEncoding::kCharset,
       "GBK",
       "\xFF\xFF"
       "a",
       u"\uFFFD\uFFFDa",
       {0, 1, 2}},
      {"GBK cut off at the end", TextEncoding::kCharset, "GBK", "a\x81", u"a\uFFFD", {0, 1}},
  };
  for (const auto& c : cases) {
    Decoder decoder(c.encoding, CodePage(*c.charset != '\0' ? c.charset : "UTF-8"));
    std::u16string text;
    std::vector<uint32_t> offsets;
    decoder.Decode(c.bytes, text, offsets);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(offsets, c.offsets) << c.name;
    // Without offsets, and into a sink: the same text.
    std::u16string plain;
    Decoder(c.encoding, CodePage(*c.charset != '\0' ? c.charset : "UTF-8")).Decode(c.bytes, plain);
    EXPECT_EQ(plain, c.text) << c.name;
  }
}

// The shift state goes on from one piece to the next, with or without
// offsets: the pieces decode as the whole text does, cut anywhere PieceEnd
// allows. ISO-2022-JP keeps its double-byte set across a line break.
TEST(Decoder, ShiftStateGoesOnAcrossPieces) {
  const CodePage jis("ISO-2022-JP");
  EXPECT_FALSE(jis.AsciiSafe());
  EXPECT_TRUE(CodePage("GBK").AsciiSafe());
  EXPECT_TRUE(CodePage("ISO-8859-1").AsciiSafe());
  EXPECT_TRUE(CodePage("UTF-8", false).AsciiSafe());
  const std::string bytes = "\x1b$B0!\n0@0.00\n\x1b(Bq@r.st\n";
  const std::u16string whole = jis.Decode(bytes);
  ASSERT_EQ(whole.substr(0, 3), u"\u4E9C\n\u7C9F");
  Decoder decoder(jis);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    if (decoder.PieceEnd(std::string_view(bytes).substr(0, cut)) != cut) continue;
    Decoder pieces(jis);
    std::u16string text;
    std::vector<uint32_t> offsets;
    pieces.Decode(std::string_view(bytes).substr(0, cut), text, offsets);
    pieces.Decode(std::string_view(bytes).substr(cut), text, offsets);
    EXPECT_EQ(text, whole) << "cut at " << cut;
  }
}

// UTF-8 checked in pieces cut anywhere finds the first bad byte the whole
// check finds.
TEST(Utf8Check, PiecesGiveTheWholeCheck) {
  const struct {
    std::string bytes;
    uint64_t bad_at;  // ~0: valid
  } cases[] = {
      {"ab\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", ~uint64_t{0}},
      {"ab\x80", 2},
      {"a\xE4\xB8z", 1},
      {"a\xE4\xB8", 1},
      {"\xC0\xAF", 0},
      {"x\xED\xA0\x80", 1},
      {"\xF4\x90\x80\x80", 0},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      Utf8Check check;
      const bool ok = check.Feed(std::string_view(c.bytes).substr(0, cut), 7) &&
                      check.Feed(std::string_view(c.bytes).substr(cut), 7 + cut) && check.End();
      EXPECT_EQ(ok, c.bad_at == ~uint64_t{0}) << c.bytes << " cut at " << cut;
      if (!ok) {
        EXPECT_EQ(check.BadAt(), 7 + c.bad_at) << c.bytes << " cut at " << cut;
      }
    }
  }
}

TEST(ToUtf8, RoundTripsAndReplacesLoneSurrogates) {
  EXPECT_EQ(ToUtf8(u"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(ToUtf8(u"x\xDC00"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace extract
