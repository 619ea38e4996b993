// The input scans against plain loops that look at one unit at a time:
// every length around the vector blocks with the needle at every position,
// in buffers of exactly that size (so that a sanitizer build catches any
// read past the end), and random buffers with needles planted in them.
// Units above 255 and above 0x7FFF are in the alphabet: the prefix filter
// saturates units to bytes. Each test runs the widest loops the processor
// has, the SSE2 loops and the plain ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MatchScan.h"
#include "testing/Random.h"

namespace regexpr {
namespace {

using testing::Random;

// The plain answers.
const char16_t* PlainUnit(const char16_t* from, const char16_t* to, char16_t c) {
  for (; from < to; ++from) {
    if (*from == c) return from;
  }
  return to;
}

bool PlainAt(const char16_t* at, const char16_t* to, const std::u16string& units,
             const std::u16string& others) {
  if (to - at < static_cast<ptrdiff_t>(units.size())) return false;
  for (size_t k = 0; k < units.size(); ++k) {
    if (at[k] != units[k] && (others.empty() || at[k] != others[k])) return false;
  }
  return true;
}

const char16_t* PlainLiteral(const char16_t* from, const char16_t* to, const std::u16string& units,
                             const std::u16string& others = {}) {
  for (const char16_t* p = from; p < to; ++p) {
    if (PlainAt(p, to, units, others)) return p;
  }
  return units.empty() ? from : to;
}

const char16_t* PlainPrefixes(const char16_t* from, const char16_t* to,
                              const std::vector<std::u16string>& units,
                              const std::vector<std::u16string>& others) {
  for (const char16_t* p = from; p < to; ++p) {
    for (size_t i = 0; i < units.size(); ++i) {
      if (PlainAt(p, to, units[i], others[i])) return p;
    }
  }
  return to;
}

// A buffer of exactly the text's size.
struct Buffer {
  explicit Buffer(const std::u16string& text) : size(text.size()), data(new char16_t[text.size()]) {
    std::copy(text.begin(), text.end(), data.get());
  }
  const char16_t* begin() const { return data.get(); }
  const char16_t* end() const { return data.get() + size; }
  size_t size;
  std::unique_ptr<char16_t[]> data;
};

// Every scan on one buffer and range, against the plain loops; `needle`
// is the literal sought (its first unit for the unit scans).
void CompareScans(const Buffer& b, size_t from, const std::u16string& needle, const std::string& where) {
  const char16_t* f = b.begin() + from;
  const char16_t* to = b.end();
  SCOPED_TRACE(where);
  EXPECT_EQ(FindUnit(f, to, needle[0]), PlainUnit(f, to, needle[0]));
  EXPECT_EQ(FindLiteral(f, to, needle.data(), static_cast<int32_t>(needle.size())),
            PlainLiteral(f, to, needle));
  LiteralScan exact;
  exact.Assign(needle);
  EXPECT_EQ(exact.Find(f, to), PlainLiteral(f, to, needle));
  // Upper case as the other case of the ASCII letters.
  std::u16string upper = needle;
  for (char16_t& c : upper) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  LiteralScan caseless;
  caseless.Assign(needle, upper);
  EXPECT_EQ(caseless.Find(f, to), PlainLiteral(f, to, needle, upper));

  const std::vector<char16_t> set = {needle[0], u'z', 0x100, 0x8001};
  UnitSet small, large;
  small.Assign(set);
  std::vector<char16_t> many = set;
  for (char16_t c = 0x3000; c < 0x3010; ++c) many.push_back(c);
  large.Assign(many);
  auto plainSet = [&](const std::vector<char16_t>& s) {
    for (const char16_t* p = f; p < to; ++p) {
      if (std::find(s.begin(), s.end(), *p) != s.end()) return p;
    }
    return to;
  };
  EXPECT_EQ(small.Find(f, to), plainSet(set));
  EXPECT_EQ(large.Find(f, to), plainSet(many));

  // The terminator and the literal before it.
  const char16_t* found = nullptr;
  const char16_t* zero = FindZeroNoting(f, to, needle.data(), static_cast<int32_t>(needle.size()), found);
  EXPECT_EQ(zero, PlainUnit(f, to, 0));
  const char16_t* before = PlainLiteral(f, zero, needle);
  EXPECT_EQ(found, before == zero ? nullptr : before);

  if (needle.size() >= PrefixSet::kMinLength) {
    const std::vector<std::u16string> units = {u"zq", needle, u"\u0100\u8001x"};
    const std::vector<std::u16string> others = {u"", upper, u""};
    PrefixSet prefixes;
    prefixes.Assign(units, others);
    EXPECT_EQ(prefixes.Find(f, to), PlainPrefixes(f, to, units, others));
  }
}

// Runs `body` at every scan level, back at the widest afterwards.
template <class Body>
void AtEveryLevel(const Body& body) {
  for (ScanLevel level : {ScanLevel::kWidest, ScanLevel::kSse2, ScanLevel::kPlain}) {
    SCOPED_TRACE("scan level " + std::to_string(static_cast<int>(level)));
    SetScanLevel(level);
    body();
  }
  SetScanLevel(ScanLevel::kWidest);
}

// Lengths around the blocks of 8, 16 and 32 units, the needle (or a near
// miss of it) at every position, with and without a terminator.
TEST(ScanTest, EveryPositionAroundTheBlocks) {
  const std::u16string needles[] = {u"k", u"ky", u"kay", u"kqxyzkw", u"k\u0100\u8000"};
  AtEveryLevel([&] {
    for (const std::u16string& needle : needles) {
      for (size_t length = 0; length <= 70; ++length) {
        const std::u16string plain(length, u'a');
        CompareScans(Buffer(plain), 0, needle, "no needle, length " + std::to_string(length));
        for (size_t at = 0; at < length; ++at) {
          std::u16string text = plain;
          text.replace(at, std::min(needle.size(), length - at), needle, 0,
                       std::min(needle.size(), length - at));
          const std::string where = "length " + std::to_string(length) + ", needle at " + std::to_string(at);
          CompareScans(Buffer(text), 0, needle, where);
          CompareScans(Buffer(text), at, needle, where + ", from it");
          std::u16string near = text;
          near[at] = u'K';  // the other case, for the caseless scans
          CompareScans(Buffer(near), 0, needle, where + ", other case");
          if (at + 1 < length) {
            std::u16string zero = text;
            zero[at + 1] = 0;
            CompareScans(Buffer(zero), 0, needle, where + ", terminator after it");
          }
          text[at] = 0;
          CompareScans(Buffer(text), 0, needle, where + ", terminator on it");
        }
      }
    }
  });
}

// Random buffers over a small alphabet, with needles and near misses planted
// at random, searched from random starts.
TEST(ScanTest, RandomBuffersWithPlantedNeedles) {
  const char16_t alphabet[] = {u'a', u'k', u'y', u'K', u'Y', u'z', u'q', 0x100, 0x8001, 0xFF6B, 0x16B, u'x'};
  AtEveryLevel([&] {
    Random random(1307);
    for (int round = 0; round < 3000; ++round) {
      std::u16string needle;
      const int needleLength = 1 + static_cast<int>(random.Below(6));
      for (int i = 0; i < needleLength; ++i) needle += alphabet[random.Below(std::size(alphabet))];
      if (needle[0] >= u'A' && needle[0] <= u'Z') needle[0] = static_cast<char16_t>(needle[0] + 32);
      std::u16string text;
      const size_t length = random.Below(200);
      for (size_t i = 0; i < length; ++i) text += alphabet[random.Below(std::size(alphabet))];
      for (int plant = static_cast<int>(random.Below(3)); plant > 0 && length > 0; --plant) {
        const size_t at = random.Below(length);
        std::u16string piece = needle.substr(0, random.OneIn(3) ? needle.size() - 1 : needle.size());
        text.replace(at, std::min(piece.size(), length - at), piece, 0, std::min(piece.size(), length - at));
      }
      if (random.OneIn(4) && length > 0) text[random.Below(length)] = 0;
      CompareScans(Buffer(text), length == 0 ? 0 : random.Below(length), needle,
                   "round " + std::to_string(round));
    }
  });
}

TEST(ScanTest, RarestUnitsAreFilteredOn) {
  EXPECT_LT(UnitRarity(u' '), UnitRarity(u'e'));
  EXPECT_LT(UnitRarity(u'e'), UnitRarity(u'Q'));
  EXPECT_LT(UnitRarity(u'Q'), UnitRarity(0x100));
}

}  // namespace
}  // namespace regexpr
