// The input scans against plain loops that look at one unit at a time:
// every length around the vector blocks with the needle at every position,
// in buffers of exactly that size (so that a sanitizer build catches any
// read past the end), and random buffers with needles planted in them.
// Units above 255 and above 0x7FFF are in the alphabet: the prefix filter
// saturates units to bytes. Each test runs the widest loops the processor
// has, the SSE2 loops and the plain ones.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "MatchScan.h"
#include "MatchScanShort.h"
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

// The scanners for one needle (the literal sought; its first unit for the
// unit scans), with upper case as the other case of the ASCII letters.
struct Scanners {
  static std::u16string Upper(std::u16string s) {
    for (char16_t& c : s) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    return s;
  }
  explicit Scanners(const std::u16string& n) : needle(n), upper(Upper(n)) {
    exact.Assign(needle);
    caseless.Assign(needle, upper);
    small.Assign(set);
    for (char16_t c = 0x3000; c < 0x3010; ++c) many.push_back(c);
    large.Assign(many);
    // Four runs of consecutive units, the alphabet's first and last units
    // among them: the range scan.
    for (char16_t c = 0x3000; c < 0x3010; ++c) runs.push_back(c);
    for (char16_t c = needle[0]; c < needle[0] + 3; ++c) runs.push_back(c);
    runs.insert(runs.end(), {0, 1, 0xFFFF});
    ranged.Assign(runs);
    if (needle.size() >= PrefixSet::kMinLength) prefixes.Assign(prefixUnits, prefixOthers);
  }
  std::u16string needle, upper;
  LiteralScan exact, caseless;
  std::vector<char16_t> set = {needle[0], u'z', 0x100, 0x8001}, many = set, runs;
  UnitSet small, large, ranged;
  std::vector<std::u16string> prefixUnits = {u"zq", needle, u"\u0100\u8001x"},
                              prefixOthers = {u"", upper, u""};
  PrefixSet prefixes;
};

// Every scan on one buffer and range, against the plain loops.
void CompareScans(const Buffer& b, size_t from, const Scanners& s, const std::string& where) {
  const char16_t* f = b.begin() + from;
  const char16_t* to = b.end();
  const std::u16string& needle = s.needle;
  SCOPED_TRACE(where);
  EXPECT_EQ(FindUnit(f, to, needle[0]), PlainUnit(f, to, needle[0]));
  // The needle's first unit with its last or the filler at a distance.
  for (int32_t distance : {1, 2, 17}) {
    for (char16_t b : {needle.back(), u'a'}) {
      const char16_t* plain = f;
      while (plain < to && !(*plain == needle[0] && to - plain > distance && plain[distance] == b)) ++plain;
      EXPECT_EQ(FindUnitPair(f, to, needle[0], distance, b), plain) << "distance " << distance;
    }
  }
  EXPECT_EQ(FindLiteral(f, to, needle.data(), static_cast<int32_t>(needle.size())),
            PlainLiteral(f, to, needle));
  EXPECT_EQ(FindLiteralInShort(f, to, needle.data(), static_cast<int32_t>(needle.size())),
            PlainLiteral(f, to, needle));
  EXPECT_EQ(s.exact.Find(f, to), PlainLiteral(f, to, needle));
  EXPECT_EQ(s.caseless.Find(f, to), PlainLiteral(f, to, needle, s.upper));
  EXPECT_EQ(
      FindEitherCaseInShort(f, to, needle.data(), s.upper.data(), static_cast<int32_t>(needle.size()),
                            [&](const char16_t* a, const char16_t* b) { return s.caseless.Find(a, b); }),
      PlainLiteral(f, to, needle, s.upper));
  auto plainSet = [&](const std::vector<char16_t>& set) {
    for (const char16_t* p = f; p < to; ++p) {
      if (std::find(set.begin(), set.end(), *p) != set.end()) return p;
    }
    return to;
  };
  EXPECT_EQ(s.small.Find(f, to), plainSet(s.set));
  EXPECT_EQ(s.large.Find(f, to), plainSet(s.many));
  EXPECT_EQ(s.ranged.Find(f, to), plainSet(s.runs));

  // The terminator and the literal before it.
  const char16_t* found = nullptr;
  const char16_t* zero = FindZeroNoting(f, to, needle.data(), static_cast<int32_t>(needle.size()), found);
  EXPECT_EQ(zero, PlainUnit(f, to, 0));
  EXPECT_EQ(FindZero(f, to), zero);
  const char16_t* before = PlainLiteral(f, zero, needle);
  EXPECT_EQ(found, before == zero ? nullptr : before);

  if (needle.size() >= PrefixSet::kMinLength) {
    const char16_t* plain = PlainPrefixes(f, to, s.prefixUnits, s.prefixOthers);
    EXPECT_EQ(s.prefixes.Find(f, to), plain);
    // The short scan takes each unit's other case (the unit itself for a
    // case-sensitive prefix), one to four prefixes.
    std::vector<std::u16string> others = s.prefixOthers;
    for (size_t i = 0; i < others.size(); ++i) {
      if (others[i].empty()) others[i] = s.prefixUnits[i];
    }
    auto longScan = [&](const char16_t* a, const char16_t* b) { return s.prefixes.Find(a, b); };
    EXPECT_EQ(FindPrefixesInShort(f, to, s.prefixUnits.data(), others.data(), s.prefixUnits.size(), longScan),
              plain);
    EXPECT_EQ(
        FindPrefixesInShort(f, to, &s.prefixUnits[1], &others[1], 1,
                            [&](const char16_t* a, const char16_t* b) { return s.caseless.Find(a, b); }),
        PlainLiteral(f, to, needle, s.upper));
  }

  // The same passes copying what they read (Exec's copy): the same answers,
  // and every unit before the terminator copied.
  const auto units = static_cast<size_t>(to - f), kept = static_cast<size_t>(zero - f);
  auto copiedUpToZero = [&](const std::u16string& copy) {
    return std::u16string_view(copy).substr(0, kept) == std::u16string_view(f, kept);
  };
  {
    std::u16string copy(units, u'#');
    EXPECT_EQ(CopyToZero(f, to, copy.data()), zero);
    EXPECT_TRUE(copiedUpToZero(copy));
    copy.assign(units, u'#');
    EXPECT_EQ(CopyToZeroInShort(f, to, copy.data()), zero);
    EXPECT_TRUE(copiedUpToZero(copy));
    copy.assign(units, u'#');
    const char16_t* copyFound = nullptr;
    EXPECT_EQ(
        FindZeroNoting(f, to, needle.data(), static_cast<int32_t>(needle.size()), copyFound, copy.data()),
        zero);
    EXPECT_EQ(copyFound, found);
    EXPECT_TRUE(copiedUpToZero(copy));
    for (size_t cap : {size_t{0}, size_t{1}, size_t{64}}) {
      copy.assign(units, u'#');
      LiteralNotes notes;
      const char16_t* text = copy.data();
      EXPECT_EQ(notes.FindZero(text, text + units, s.caseless, cap, {f, copy.data()}), text + kept);
      EXPECT_TRUE(copiedUpToZero(copy)) << "cap " << cap;
      const char16_t* first = PlainLiteral(f, zero, needle, s.upper);
      EXPECT_EQ(notes.First(), first == zero ? nullptr : text + (first - f));
      auto scan = [&](const char16_t* from, const char16_t* end) { return s.caseless.Find(from, end); };
      EXPECT_EQ(notes.Find(text, scan), text + (first - f));
      if (needle.size() >= PrefixSet::kMinLength) {
        copy.assign(units, u'#');
        EXPECT_EQ(notes.FindZero(text, text + units, s.prefixes, cap, {f, copy.data()}), text + kept);
        EXPECT_TRUE(copiedUpToZero(copy));
      }
    }
  }

  // The terminator with the literal's occurrences before it noted: notes
  // that hold them all, and notes that ran full (they tell the first only;
  // a look-up then scans).
  for (const LiteralScan* literal : {&s.exact, &s.caseless}) {
    const std::u16string& others = literal == &s.exact ? std::u16string() : s.upper;
    for (size_t cap : {size_t{0}, size_t{1}, size_t{64}}) {
      LiteralNotes notes;
      EXPECT_EQ(notes.FindZero(f, to, *literal, cap), zero);
      EXPECT_TRUE(notes.Hold(f, zero, literal->Units().data(), literal->Others().data(), literal->Length()));
      const char16_t* first = PlainLiteral(f, zero, needle, others);
      EXPECT_EQ(notes.First(), first == zero ? nullptr : first);
      auto scan = [&](const char16_t* from, const char16_t* end) { return literal->Find(from, end); };
      // Full notes tell nothing but the first: a few starts do for them.
      for (const char16_t* p = f; p <= zero; p += cap > 1 || p == zero ? 1 : zero - p) {
        ASSERT_EQ(notes.Find(p, scan), PlainLiteral(p, zero, needle, others))
            << "from " << p - f << ", cap " << cap;
      }
    }
  }
  if (needle.size() >= PrefixSet::kMinLength) {  // the set of three prefixes, each filtered on its own
    ASSERT_TRUE(s.prefixes.Paired());
    for (size_t cap : {size_t{1}, size_t{64}}) {
      LiteralNotes notes;
      EXPECT_EQ(notes.FindZero(f, to, s.prefixes, cap), zero);
      EXPECT_TRUE(notes.Hold(f, zero, s.prefixes));
      const char16_t* first = PlainPrefixes(f, zero, s.prefixUnits, s.prefixOthers);
      EXPECT_EQ(notes.First(), first == zero ? nullptr : first);
      auto scan = [&](const char16_t* from, const char16_t* end) { return s.prefixes.Find(from, end); };
      for (const char16_t* p = f; p <= zero; p += cap > 1 || p == zero ? 1 : zero - p) {
        ASSERT_EQ(notes.Find(p, scan), PlainPrefixes(p, zero, s.prefixUnits, s.prefixOthers))
            << "from " << p - f;
      }
    }
  }
}

// Runs `body` at the scan levels, back at the widest afterwards.
template <class Body>
void AtLevels(std::initializer_list<ScanLevel> levels, const Body& body) {
  for (ScanLevel level : levels) {
    SCOPED_TRACE("scan level " + std::to_string(static_cast<int>(level)));
    SetScanLevel(level);
    body();
  }
  SetScanLevel(ScanLevel::kWidest);
}

// Lengths around the blocks of 8, 16 and 32 units, the needle (or a near
// miss of it) at every position, with and without a terminator; for the
// loops that have blocks.
TEST(ScanTest, EveryPositionAroundTheBlocks) {
  const std::u16string needles[] = {u"k", u"ky", u"kay", u"kqxyzkw", u"k\u0100\u8000"};
  AtLevels({ScanLevel::kWidest, ScanLevel::kSse2}, [&] {
    for (const std::u16string& needle : needles) {
      const Scanners scanners(needle);
      for (size_t length = 0; length <= 70; ++length) {
        const std::u16string plain(length, u'a');
        CompareScans(Buffer(plain), 0, scanners, "no needle, length " + std::to_string(length));
        for (size_t at = 0; at < length; ++at) {
          std::u16string text = plain;
          text.replace(at, std::min(needle.size(), length - at), needle, 0,
                       std::min(needle.size(), length - at));
          const std::string where = "length " + std::to_string(length) + ", needle at " + std::to_string(at);
          CompareScans(Buffer(text), 0, scanners, where);
          CompareScans(Buffer(text), at, scanners, where + ", from it");
          std::u16string near = text;
          near[at] = u'K';  // the other case, for the caseless scans
          CompareScans(Buffer(near), 0, scanners, where + ", other case");
          if (at + 1 < length) {
            std::u16string zero = text;
            zero[at + 1] = 0;
            CompareScans(Buffer(zero), 0, scanners, where + ", terminator after it");
          }
          text[at] = 0;
          CompareScans(Buffer(text), 0, scanners, where + ", terminator on it");
        }
      }
    }
  });
}

// Random buffers over a small alphabet, with needles and near misses planted
// at random, searched from random starts.
TEST(ScanTest, RandomBuffersWithPlantedNeedles) {
  const char16_t alphabet[] = {u'a', u'k', u'y', u'K', u'Y', u'z', u'q', 0x100, 0x8001, 0xFF6B, 0x16B, u'x'};
  AtLevels({ScanLevel::kWidest, ScanLevel::kSse2, ScanLevel::kPlain}, [&] {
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
      CompareScans(Buffer(text), length == 0 ? 0 : random.Below(length), Scanners(needle),
                   "round " + std::to_string(round));
    }
  });
}

// Random sets of literal prefixes (more than the filter's eight buckets,
// some sharing units and starts, some with a second case that is no case
// of the ASCII letters, some holding U+0000) and literals in two cases,
// over texts made of their units.
TEST(ScanTest, RandomPrefixSetsAndCaselessLiterals) {
  const char16_t alphabet[] = {u'a', u'b', u'A', u'B', u'-', 0x100, 0x1FF, 0x8000, 0xFFFF, 0x41, 0x141, 0};
  auto word = [&](Random& random, size_t length) {
    std::u16string w;
    for (size_t i = 0; i < length; ++i) w += alphabet[random.Below(std::size(alphabet))];
    return w;
  };
  AtLevels({ScanLevel::kWidest, ScanLevel::kSse2, ScanLevel::kPlain}, [&] {
    Random random(1308);
    for (int round = 0; round < 400; ++round) {
      std::vector<std::u16string> units, others;
      const size_t count = 1 + random.Below(20);
      for (size_t i = 0; i < count; ++i) {
        units.push_back(word(random, 2 + random.Below(4)));
        others.push_back(random.OneIn(2) ? std::u16string() : word(random, units.back().size()));
      }
      PrefixSet prefixes;
      prefixes.Assign(units, others);
      LiteralScan caseless;
      caseless.Assign(units[0], others[0]);
      std::u16string text = word(random, random.Below(300));
      for (int plant = 0; plant < 3 && !text.empty(); ++plant) {
        const size_t i = random.Below(static_cast<uint32_t>(count));
        const std::u16string& w = random.OneIn(2) && !others[i].empty() ? others[i] : units[i];
        const size_t at = random.Below(static_cast<uint32_t>(text.size()));
        text.replace(at, std::min(w.size(), text.size() - at), w, 0, std::min(w.size(), text.size() - at));
      }
      const Buffer b(text);
      const char16_t* from =
          b.begin() + (text.empty() ? 0 : random.Below(static_cast<uint32_t>(text.size())));
      SCOPED_TRACE("round " + std::to_string(round));
      EXPECT_EQ(prefixes.Find(from, b.end()), PlainPrefixes(from, b.end(), units, others));
      EXPECT_EQ(caseless.Find(from, b.end()), PlainLiteral(from, b.end(), units[0], others[0]));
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
