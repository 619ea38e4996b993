#include "FileScanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ExtractEmails.h"
#include "TextDecode.h"

using namespace extract;

namespace extract {
namespace {

using namespace std::string_literals;

// A real file holding `bytes`, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/scanner_test_XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string path_;
};

struct Scanned {
  std::vector<Address> addresses;
  ScanResult result;
};

Scanned ScanBytes(const std::string& bytes, size_t chunk, const ScanOptions& base = {},
                  bool skip_binary = false) {
  TempFile file(bytes);
  ScanOptions options = base;
  options.chunk_size = chunk;
  FileScanner scanner(options);
  Scanned s;
  s.result = scanner.Scan(
      file.fd(),
      [&](std::vector<Address>& found) {
        for (auto& a : found) s.addresses.push_back(std::move(a));
        return true;
      },
      nullptr, skip_binary);
  return s;
}

// The window's result for the same bytes: ExtractEmails over the decoded text.
std::vector<std::string> WindowResult(const std::string& bytes) {
  const std::u16string result = ExtractEmails(extract::DecodeAsTool(bytes));
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t crlf; (crlf = result.find(u"\r\n", from)) != std::u16string::npos; from = crlf + 2) {
    lines.push_back(extract::ToUtf8(result.substr(from, crlf - from)));
  }
  return lines;
}

std::vector<std::string> Texts(const std::vector<Address>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.text);
  return out;
}

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};

// Random UTF-8 texts, scanned in pieces of many sizes, give the window's
// matches, and every offset points at the address's bytes.
TEST_F(ScannerTest, PiecesGiveTheWholeTextsMatches) {
  const std::vector<std::string> atoms = {"a",
                                          "b",
                                          "x",
                                          "1",
                                          "_",
                                          "-",
                                          ".",
                                          ".",
                                          "@",
                                          "@",
                                          " ",
                                          ",",
                                          "\n",
                                          "\r",
                                          "\r\n",
                                          "\xC3\xA9",
                                          "\xE4\xB8\xAD",
                                          "\x80",
                                          "\xF0\x9F\x98\x80",
                                          "ab@cd.ef",
                                          "q@r.st.uv",
                                          "+",
                                          "c+d",
                                          "\xEF\xBB\xBF"};
  std::mt19937 random(7);
  int compared_in_pieces = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) bytes += atoms[random() % atoms.size()];
    const std::vector<std::string> expected = WindowResult(bytes);
    for (size_t chunk : {16, 17, 23, 64, 4096}) {
      const Scanned s = ScanBytes(bytes, chunk);
      ASSERT_EQ(s.result.error, 0);
      if (s.result.cut_inside) continue;  // a run of address characters was longer than the piece
      if (chunk < bytes.size()) ++compared_in_pieces;
      ASSERT_EQ(Texts(s.addresses), expected) << "round " << round << " chunk " << chunk;
      for (const auto& a : s.addresses) ASSERT_EQ(bytes.substr(a.offset, a.text.size()), a.text);
    }
  }
  // Most texts were really cut into pieces.
  EXPECT_GT(compared_in_pieces, 300) << compared_in_pieces;
}

TEST_F(ScannerTest, EncodingsAndOffsets) {
  ScanOptions gbk;
  gbk.locale_utf8 = false;
  gbk.charset = "GBK";
  ScanOptions jis = gbk;
  jis.charset = "ISO-2022-JP";
  const struct {
    const char* name;
    std::string bytes;
    ScanOptions options;
    std::vector<std::pair<uint64_t, std::string>> expected;
  } cases[] = {
      {"UTF-8 mark counts",
       "\xEF\xBB\xBF"
       "a@b.cd\n\xC3\xA9x@y.org",
       {},
       {{3, "a@b.cd"}, {12, "x@y.org"}}},
      {"UTF-16LE",
       "\xFF\xFE"
       "a\0@\0b\0.\0c\0\n\0x\0@\0y\0.\0z\0"s,
       {},
       {{2, "a@b.c"}, {14, "x@y.z"}}},
      {"UTF-16BE, lone CR",
       "\xFE\xFF"
       "\0\r\0a\0@\0b\0.\0c"s,
       {},
       {{4, "a@b.c"}}},
      {"UTF-16LE stops at NUL",
       "\xFF\xFE"
       "a\0@\0b\0.\0c\0\0\0x\0@\0y\0.\0z\0"s,
       {},
       {{2, "a@b.c"}}},
      {"UTF-8 stops at NUL", "a@b.c\0x@y.z"s, {}, {{0, "a@b.c"}}},
      {"UTF-16 text is not read as UTF-8 without a mark", "a\0@\0b\0.\0c\0"s, {}, {}},
      // 0x81 0x40 is one GBK letter: the "@" byte in it is no "@".
      {"GBK",
       "\x81\x40"
       "b.cd x\x81\x40y.z\nu@v.w",
       gbk,
       {{14, "u@v.w"}}},
      {"GBK letter before an address",
       "\xB0\xA1"
       "a@b.cd",
       gbk,
       {{2, "a@b.cd"}}},
      // The double-byte set goes on past the line break, as in the window:
      // "0@0.00" there are three letters.
      {"ISO-2022-JP keeps its shift state across lines",
       "\x1b$B0!\n0@0.00\n\x1b(Bq@r.st\n",
       jis,
       {{16, "q@r.st"}}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {16, 4096}) {
      const Scanned s = ScanBytes(c.bytes, chunk, c.options);
      std::vector<std::pair<uint64_t, std::string>> got;
      for (const auto& a : s.addresses) got.emplace_back(a.offset, a.text);
      EXPECT_EQ(got, c.expected) << c.name << ", chunk " << chunk;
    }
  }
}

// A line far longer than a piece is cut where no address can be, so the
// matches stay those of the whole line; only an endless run of address
// characters is cut inside, and that is reported.
TEST_F(ScannerTest, LongLines) {
  std::string line;
  for (int i = 0; i < 200; ++i)
    line += "user" + std::to_string(i) + "@host" + std::to_string(i) + ".example, ";
  const Scanned s = ScanBytes(line, 64);
  EXPECT_FALSE(s.result.cut_inside);
  EXPECT_EQ(Texts(s.addresses), WindowResult(line));
  EXPECT_EQ(s.addresses.size(), 200u);

  // In UTF-8 a piece may end inside a character: its parts are no address
  // characters either.
  std::string accented;
  for (int i = 0; i < 50; ++i) accented += "\xC3\xA9u" + std::to_string(i) + "@h.example\xE4\xB8\xAD";
  const Scanned pieces = ScanBytes(accented, 21);
  EXPECT_FALSE(pieces.result.cut_inside);
  EXPECT_EQ(Texts(pieces.addresses), WindowResult(accented));
  EXPECT_EQ(pieces.addresses.size(), 50u);

  const std::string run = std::string(100, 'a') + "@b.cd";
  const Scanned cut = ScanBytes(run, 32);
  EXPECT_TRUE(cut.result.cut_inside);
}

TEST_F(ScannerTest, StopsWhenAsked) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "a@b.cd\n";
  TempFile file(bytes);
  ScanOptions options;
  options.chunk_size = 16;
  FileScanner scanner(options);
  std::atomic<bool> stop{false};
  int pieces = 0;
  const ScanResult r = scanner.Scan(
      file.fd(),
      [&](std::vector<Address>&) {
        if (++pieces == 3) stop = true;
        return true;
      },
      &stop);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(pieces, 3);

  // The sink can end the scan as well.
  ::lseek(file.fd(), 0, SEEK_SET);
  EXPECT_TRUE(scanner.Scan(file.fd(), [](std::vector<Address>&) { return false; }).stopped);
}

// One line full of addresses reaches the sink in batches, in order, and a
// sink that says stop ends the scan within the line.
TEST_F(ScannerTest, LineFullOfAddressesGoesOutInBatches) {
  std::string line;
  for (int i = 0; i < 10000; ++i) line += "u" + std::to_string(i) + "@h.io ";
  TempFile file(line);
  FileScanner scanner({});
  std::vector<size_t> batches;
  size_t next = 0;
  bool in_order = true;
  scanner.Scan(file.fd(), [&](std::vector<Address>& found) {
    batches.push_back(found.size());
    for (const auto& a : found) in_order = in_order && a.text == "u" + std::to_string(next++) + "@h.io";
    return true;
  });
  EXPECT_TRUE(in_order);
  EXPECT_EQ(next, 10000u);
  EXPECT_EQ(batches, (std::vector<size_t>{4096, 4096, 1808}));

  ::lseek(file.fd(), 0, SEEK_SET);
  int calls = 0;
  EXPECT_TRUE(scanner.Scan(file.fd(), [&](std::vector<Address>&) { return ++calls < 2; }).stopped);
  EXPECT_EQ(calls, 2);
}

// What is not read as text is told: where a NUL ends the text before the
// file's end, where UTF-8 text stops being UTF-8 (also when the pieces cut
// its characters apart), and a file that looks binary is passed over only
// when asked and without a byte-order mark.
TEST_F(ScannerTest, TellsWhatIsNotReadAsText) {
  std::string accented;  // valid UTF-8 whose characters pieces of 16 to 40 bytes cut apart
  for (int i = 0; i < 60; ++i)
    accented += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 a" + std::to_string(i) + "@b.cd ";
  const std::string utf16_mark = "\xFF\xFE" + "a\0@\0b\0.\0c\0d\0"s;
  struct Case {
    std::string bytes;
    uint64_t nul_at;
    uint64_t malformed_at;
  };
  const std::vector<Case> cases = {
      {accented, kNoOffset, kNoOffset},
      {"a@b.cd\n\0after@x.org"s, 7, kNoOffset},
      {"a@b.cd\n\0\0\0"s, kNoOffset, kNoOffset},  // NULs that pad the end lose nothing
      {"caf\xE9 a@b.cd", kNoOffset, 3},
      {accented + "\xE4\xB8", kNoOffset, accented.size()},  // a character cut off at the end
      {"x\xED\xA0\x80y", kNoOffset, 1},                     // a surrogate is not UTF-8
      {"a\0@\0b\0.\0c\0d\0"s, 1, kNoOffset},                // UTF-16 without its mark
      {utf16_mark, kNoOffset, kNoOffset},
  };
  for (size_t chunk : {16, 23, 40, 4096}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE("case " + std::to_string(i) + ", chunk " + std::to_string(chunk));
      const Scanned s = ScanBytes(cases[i].bytes, chunk);
      EXPECT_EQ(s.result.nul_at, cases[i].nul_at);
      EXPECT_EQ(s.result.malformed_at, cases[i].malformed_at);
    }
  }
  EXPECT_EQ(ScanBytes(accented, 4096).addresses.size(), 60u);

  EXPECT_TRUE(ScanBytes("\x89PNG\0 a@b.cd"s, 4096, {}, true).result.passed_over);
  const Scanned marked = ScanBytes(utf16_mark, 4096, {}, true);
  EXPECT_FALSE(marked.result.passed_over);
  EXPECT_EQ(marked.addresses.size(), 1u);
  EXPECT_FALSE(ScanBytes("\x89PNG\0 a@b.cd"s, 4096).result.passed_over);  // not asked: read up to the NUL
}

// A file cut into two or three ranges at every position: the ranges, joined
// as the Dask driver joins them (none after one whose text ended), give the
// whole scan's addresses, offsets and notes, in every character set.
TEST_F(ScannerTest, RangesJoinToTheWholeScan) {
  ScanOptions gbk;
  gbk.locale_utf8 = false;
  gbk.charset = "GBK";
  ScanOptions jis = gbk;
  jis.charset = "ISO-2022-JP";
  const struct {
    const char* name;
    std::string bytes;
    ScanOptions options;
  } cases[] = {
      {"ASCII", "x a@b.cc,x.y@z-q.org\nfoo\r\nbar@baz.com;.@d.ee.a@b.cc.@d.ee u@v.w", {}},
      {"plus", "carol+tag@sub.example.net a+b+c@x.com +t@x.io x.+y@z.com a@b.com+c@d.com", {}},
      {"NUL", "a@b.cc x@y.zz\0q@r.ss\nt@u.vv"s, {}},
      {"NUL padding", "a@b.cc x@y.zz\0\0\0"s, {}},
      {"UTF-8 mark, accents, bad bytes",
       "\xEF\xBB\xBF\xC3\xA9m@n.oo \xE4\xB8\xAD\xE4\xB8\xADp@q.rr\xFFs@t.uu \xE4\xB8",
       {}},
      {"UTF-16LE",
       "\xFF\xFE"
       "a\0@\0b\0.\0c\0 \0x\0@\0y\0.\0z\0\n\0q\0@\0r\0.\0s\0"s,
       {}},
      {"UTF-16BE, NUL",
       "\xFE\xFF"
       "\0a\0@\0b\0.\0c\0 \0\0\0x\0@\0y\0.\0z"s,
       {}},
      {"GBK",
       "\x81\x40"
       "b.cd x\x81\x40y.z\nu@v.w \xB0\xA1"
       "a@b.cd,\xD6\xD0k@l.mm",
       gbk},
  };
  auto whole = [](const std::string& bytes, const ScanOptions& options, size_t chunk) {
    ScanOptions o = options;
    o.chunk_size = chunk;
    TempFile file(bytes);
    FileScanner scanner(o);
    std::vector<std::pair<uint64_t, std::string>> got;
    const ScanResult r = scanner.Scan(file.fd(), [&](std::vector<Address>& found) {
      for (const auto& a : found) got.emplace_back(a.offset, a.text);
      return true;
    });
    return std::tuple{got, r.nul_at, r.malformed_at};
  };
  auto ranged = [](const std::string& bytes, const ScanOptions& options, size_t chunk,
                   const std::vector<uint64_t>& cuts) {
    ScanOptions o = options;
    o.chunk_size = chunk;
    TempFile file(bytes);
    FileScanner scanner(o);
    std::vector<std::pair<uint64_t, std::string>> got;
    uint64_t nul_at = kNoOffset, malformed_at = kNoOffset;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      const ScanResult r =
          scanner.ScanRange(file.fd(), cuts[i], cuts[i + 1], [&](std::vector<Address>& found) {
            for (const auto& a : found) got.emplace_back(a.offset, a.text);
            return true;
          });
      EXPECT_EQ(r.error, 0);
      if (nul_at == kNoOffset) nul_at = r.nul_at;
      if (malformed_at == kNoOffset) malformed_at = r.malformed_at;
      if (r.text_ended) break;
    }
    return std::tuple{got, nul_at, malformed_at};
  };
  for (const auto& c : cases) {
    const uint64_t size = c.bytes.size();
    for (size_t chunk : {16, 4096}) {
      const auto expected = whole(c.bytes, c.options, chunk);
      for (uint64_t p = 0; p <= size; ++p) {
        SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk) + ", cut at " +
                     std::to_string(p));
        ASSERT_EQ(ranged(c.bytes, c.options, chunk, {0, p, kNoOffset}), expected);
        ASSERT_EQ(ranged(c.bytes, c.options, chunk, {0, p / 2, p, size}), expected);
      }
    }
  }
}

TEST_F(ScannerTest, ReadErrorIsReported) {
  const int fd = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  FileScanner scanner({});
  EXPECT_EQ(scanner.Scan(fd, [](std::vector<Address>&) { return true; }).error, EISDIR);
  ::close(fd);
}

}  // namespace
}  // namespace extract
