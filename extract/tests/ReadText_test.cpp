/*
 * Checks the file reader and the UTF-8 decoding under it by comparing two routes to the same text.
 * One test runs short byte sequences through two UTF-8 code pages that must agree. The others
 * write files into a temporary directory, read them back with ReadNormalText, and compare the text
 * with DecodeText on the same bytes, or the status with the refusal expected.
 */
#include "ReadText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TextDecode.h"

namespace extract {
namespace {

// UTF-8 decoded here gives what iconv gives byte for byte: every lead byte
// followed by every mix of bytes that can continue, end or break a sequence.
TEST(CodePage, Utf8DecodesAsIconvDoes) {
  const CodePage own("UTF-8");
  // The false argument yields a page without AsciiRuns; the two asserts below prove that the loop
  // compares two different decoders, not one with itself.
  const CodePage reference("UTF-8", false);
  ASSERT_TRUE(own.AsciiRuns());
  ASSERT_FALSE(reference.AsciiRuns());
  // Holds both sides of the limits for a second byte: after 0xED, 0x9F is valid but 0xA0 would
  // encode a surrogate; after 0xF4, 0x8F is valid but 0x90 passes U+10FFFF.
  const unsigned char follow[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xFF};
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned char a : follow) {
      for (unsigned char b : follow) {
        for (unsigned char c : follow) {
          const std::string bytes = {static_cast<char>(lead), static_cast<char>(a), static_cast<char>(b),
                                     static_cast<char>(c)};
          ASSERT_EQ(own.Decode(bytes), reference.Decode(bytes))
              << std::hex << lead << " " << +a << " " << +b << " " << +c;
          // Three bytes leave a four-byte lead such as 0xF0 cut off by the end of input.
          ASSERT_EQ(own.Decode(bytes.substr(0, 3)), reference.Decode(bytes.substr(0, 3)));
        }
      }
    }
  }
}

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char name[] = "/tmp/extract_test_XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Read in pieces, a file gives the text its whole bytes give, also where a
// character, a CR LF or a UTF-16 unit lies across the pieces' edges.
TEST(ReadText, PiecesGiveTheWholeText) {
  using namespace std::string_literals;
  const CodePage utf8("UTF-8");
  const CodePage gbk("GBK");
  const std::string big(5 << 20, 'x');
  // In the long UTF-8 case 0xE4 sits at offset 4194303 and its next byte at 4194304, so the
  // character straddles the 4 MiB mark. The s suffix keeps embedded NULs in the string.
  const struct {
    const char* name;
    std::string bytes;
    const CodePage& ansi;
  } cases[] = {
      {"empty", "", utf8},
      {"UTF-8 lines", "a@b.cd\nx\r\ny\rz", utf8},
      {"UTF-16LE mark", "\xFF\xFE" "a\0@\0b\0.\0c\0o\0\r\0"s, gbk},
      {"UTF-16BE odd byte", "\xFE\xFF\0a\0"s, utf8},
      {"UTF-8 mark under GBK", "\xEF\xBB\xBF\xE4\xB8\xAD", gbk},
      {"GBK and bad bytes", "\xD6\xD0\xFF\x81@x.cn", gbk},
      {"NUL cut", "a\nb\0c\n"s, utf8},
      {"long UTF-8 across pieces", big.substr(0, (4 << 20) - 1) + "\xE4\xB8\xAD\r\n" + big, utf8},
      {"long GBK across pieces", big.substr(0, (4 << 20) - 1) + "\xD6\xD0\r" + big.substr(0, 10) + "\xD6", gbk},
      {"long UTF-16 across pieces", "\xFF\xFE"s + std::string((4 << 20) - 1, '\0') + "a\0\r\0\n\0"s, utf8},
      {"long line without a break", std::string((4 << 20) + 10, '\xE4'), utf8},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Write("f", c.bytes);
    std::u16string text;
    const ReadOutcome outcome = ReadNormalText(path.c_str(), c.ansi, text, int64_t(1) << 40);
    EXPECT_EQ(outcome.status, ReadStatus::kOk) << c.name;
    // Size counts raw bytes, byte-order mark included.
    EXPECT_EQ(outcome.stamp.Size, static_cast<int64_t>(c.bytes.size())) << c.name;
    // A plain comparison keeps a failure from printing megabytes of text.
    EXPECT_TRUE(text == DecodeText(c.bytes, c.ansi)) << c.name;
  }
}

TEST(ReadText, RefusesWhatItCannotRead) {
  TempDir dir;
  const CodePage utf8("UTF-8");
  const std::string file = dir.Write("f", "0123456789");
  const std::string folder = dir.Path() + "/d";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string pipe = dir.Path() + "/p";
  // Nothing opens this pipe for writing, so a blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // The limit is inclusive: ten bytes pass at 10 and fail at 9.
  const struct {
    std::string path;
    int64_t limit;
    ReadStatus status;
  } cases[] = {
      {dir.Path() + "/missing", 100, ReadStatus::kOpenFailed},
      {folder, 100, ReadStatus::kReadFailed},
      {pipe, 100, ReadStatus::kReadFailed},
      {file, 9, ReadStatus::kTooLarge},
      {file, 10, ReadStatus::kOk},
  };
  for (const auto& c : cases) {
    std::u16string text;
    EXPECT_EQ(ReadNormalText(c.path.c_str(), utf8, text, c.limit).status, c.status) << c.path;
  }
}

}  // namespace
}  // namespace extract
