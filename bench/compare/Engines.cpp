/*
 * Puts several ways of searching a text behind the Scanner interface, so that one timing loop can
 * drive them all. A caller looks up an id in the engine table, fills the Texts member its Input
 * names, makes the scanner, then calls Begin and ScanText for each text in every pass. The
 * matching engines write one result text per input, from which both the match count and the UTF-8
 * output are derived. The limits keep only a running count. Engine failures leave as exceptions,
 * which ChildMain turns into an error line.
 */
#include "Engines.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "ExtractEmails.h"
#include "Pcre2.h"
#include "Re2.h"
#include "ReadText.h"
#include "TextDecode.h"

namespace emailbench {

using namespace extract;

const char kPeerPattern[] = R"([_a-zA-Z0-9.-]+(\+[_a-zA-Z0-9.-]+)*@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9-]+)+)";

namespace {

// Scanners whose results are result texts in UTF-8 (char) or UTF-16
// (char16_t): every match followed by CR LF.
template <class Char>
class ResultTexts : public Scanner {
 public:
  // resize keeps the strings of the previous pass and their capacity. Old text is therefore still
  // there, and each ScanText has to clear its own entry before adding matches.
  void Begin(size_t n) override { results_.resize(n); }
  std::string ResultUtf8(size_t i) const override {
    if constexpr (sizeof(Char) == 1)
      return results_[i];
    else
      return ToUtf8(results_[i]);
  }
  uint64_t Count() const override {
    uint64_t n = 0;
    // Each match is followed by exactly one LF, so counting LFs counts matches, provided no match
    // contains one; the character classes of kPeerPattern exclude it.
    for (const auto& r : results_) n += static_cast<uint64_t>(std::count(r.begin(), r.end(), Char('\n')));
    return n;
  }

 protected:
  static void AddMatch(std::basic_string<Char>& out, std::basic_string_view<Char> match) {
    out += match;
    out += Char('\r');
    out += Char('\n');
  }
  std::vector<std::basic_string<Char>> results_;
};

using NarrowResults = ResultTexts<char>;

class Ours : public ResultTexts<char16_t> {
 public:
  // As the window's job scans a file's text: TEmailScanner up to its first
  // U+0000.
  void ScanText(const Texts& texts, size_t i) override {
    std::u16string& result = results_[i];
    result.clear();
    ExtractEmails(texts.wide[i], [&](std::u16string_view match) { AddMatch(result, match); });
  }
};

// PCRE2 on the UTF-8 text (8-bit library, no UTF mode: the pattern is
// ASCII and every other byte simply fails to match), with or without JIT;
// or with JIT on the very UTF-16 text our engine scans.
template <class Char>
class Pcre2Scanner : public ResultTexts<Char> {
 public:
  explicit Pcre2Scanner(bool jit) {
    // Built from a pointer range so that each char is converted to Char one by one; as the pattern
    // is ASCII, this yields valid UTF-16 too.
    const std::basic_string<Char> pattern(kPeerPattern, kPeerPattern + std::strlen(kPeerPattern));
    peers::Pcre2Settings settings;
    settings.dollarEndOnly = false;
    settings.jit = jit;
    // A generous JIT stack, as a user handling large inputs would give it.
    settings.jitStackBytes = size_t{512} << 20;
    settings.groups = 0;
    if (const std::string error = pcre2_.Compile(pattern, settings); !error.empty())
      throw std::runtime_error("pcre2: " + error);
  }

  void ScanText(const Texts& texts, size_t i) override {
    const std::basic_string_view<Char> s = Subject(texts, i);
    // The base class depends on Char, so its members are found only through this->.
    auto& out = this->results_[i];
    out.clear();
    // v[0] and v[1] bound the whole match, counted in units of Char: bytes for UTF-8, 16-bit units
    // for UTF-16. The match is a view into the subject, which AddMatch copies.
    const int rc = pcre2_.ForEach(
        s, [&](const PCRE2_SIZE* v, int) { this->AddMatch(out, s.substr(v[0], v[1] - v[0])); });
    // A negative code is an error, not an absence of matches. Throwing keeps a partly scanned text
    // from being reported as a finished pass.
    if (rc < 0) throw std::runtime_error("pcre2_match: " + peers::Pcre2<Char>::Message(rc));
  }

 private:
  static std::basic_string_view<Char> Subject(const Texts& texts, size_t i) {
    if constexpr (sizeof(Char) == 1)
      return texts.narrow[i];
    else
      return texts.wide[i];
  }
  peers::Pcre2<Char> pcre2_;
};

class Re2Scanner : public NarrowResults {
 public:
  Re2Scanner() {
    if (const std::string error = re_.Compile(kPeerPattern, {}); !error.empty())
      throw std::runtime_error("RE2: " + error);
  }

  void ScanText(const Texts& texts, size_t i) override {
    const std::string_view s = texts.narrow[i];
    std::string& out = results_[i];
    out.clear();
    re_.ForEach(s, [&](size_t start, size_t end) { AddMatch(out, s.substr(start, end - start)); });
  }

 private:
  peers::Re2 re_;
};

class StdRegexScanner : public NarrowResults {
 public:
  // A pattern the library rejects throws std::regex_error, a std::runtime_error like those of the
  // other engines.
  StdRegexScanner() : re_(kPeerPattern, std::regex::ECMAScript) {}

  void ScanText(const Texts& texts, size_t i) override {
    const std::string& s = texts.narrow[i];
    std::string& out = results_[i];
    out.clear();
    // Iterates over raw pointers into the text, so s must stay unchanged during the loop. The
    // default-constructed iterator marks the end.
    for (std::cregex_iterator it(s.data(), s.data() + s.size(), re_), end; it != end; ++it) {
      out.append((*it)[0].first, (*it)[0].second);
      out += "\r\n";
    }
  }

 private:
  std::regex re_;
};

// --- Physical limits ---

class LimitBase : public Scanner {
 public:
  // Resets the sum so that Count covers the last pass alone, not all passes so far.
  void Begin(size_t) override { count_ = 0; }
  bool HasMatches() const override { return false; }
  std::string ResultUtf8(size_t) const override { return {}; }
  uint64_t Count() const override { return count_; }

 protected:
  uint64_t count_ = 0;
  // Members instead of locals, so the buffers outlive a single ScanText call.
  std::string bytes_;
  std::u16string text_;
};

// Reading every file (from the page cache once the corpus is warm).
class ReadFiles : public LimitBase {
 public:
  void ScanText(const Texts& texts, size_t i) override {
    if (!ReadFileStart(texts.paths[i].c_str(), static_cast<size_t>(texts.sizes[i]), bytes_))
      throw std::runtime_error(texts.paths[i] + ": cannot be read");
    count_ += bytes_.size();
  }
};

// Reading every file and decoding it to UTF-16 as the tool does.
class ReadAndDecode : public LimitBase {
 public:
  void ScanText(const Texts& texts, size_t i) override {
    if (ReadNormalText(texts.paths[i].c_str(), LocaleCodePage(), text_, MaxFileBytes()).status !=
        ReadStatus::kOk)
      throw std::runtime_error(texts.paths[i] + ": cannot be read");
    // Counts UTF-16 code units, so a character outside the BMP adds 2.
    count_ += text_.size();
  }
};

// A plain loop over the decoded UTF-16 text counting "@".
class CountAtWide : public LimitBase {
 public:
  void ScanText(const Texts& texts, size_t i) override {
    uint64_t n = 0;
    // Adds the comparison itself, 0 or 1, for each unit. A surrogate half can never equal "@".
    for (char16_t c : texts.wide[i]) n += c == u'@';
    count_ += n;
  }
};

// memchr for "@" over the UTF-8 text.
class MemchrAt : public LimitBase {
 public:
  void ScanText(const Texts& texts, size_t i) override {
    const std::string& s = texts.narrow[i];
    const char* p = s.data();
    const char* end = p + s.size();
    // The search restarts just after each hit. For "a@b@" the hits are at offsets 1 and 3; then
    // the remaining length is 0, memchr returns null and the loop ends.
    while ((p = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(end - p)))) != nullptr) {
      ++count_;
      ++p;
    }
  }
};

}  // namespace

const std::vector<EngineInfo>& Engines() {
  // Built once, on the first call, so pointers from FindEngine stay valid. The Input must name the
  // member that the engine's ScanText reads, since ChildMain fills only that one; paths and sizes
  // are filled for all.
  static const std::vector<EngineInfo> engines = {
      {"ours", "ours: TEmailScanner, as the window and the command run it", Input::kWide, false},
      {"pcre2-jit", "PCRE2 JIT (UTF-8)", Input::kNarrow, false},
      {"pcre2-jit-16", "PCRE2 JIT (UTF-16)", Input::kWide, false},
      {"pcre2", "PCRE2 interpreter", Input::kNarrow, false},
      {"re2", "RE2", Input::kNarrow, false},
      {"std-regex", "std::regex", Input::kNarrow, false},
      {"read", "read files", Input::kPaths, true},
      {"read-decode", "read + decode to UTF-16", Input::kPaths, true},
      {"scan-at-16", "loop for '@' in UTF-16", Input::kWide, true},
      {"memchr-at", "memchr '@' in UTF-8", Input::kNarrow, true},
  };
  return engines;
}

const EngineInfo* FindEngine(std::string_view id) {
  for (const auto& e : Engines())
    if (id == e.id) return &e;
  return nullptr;
}

// The ids here must match those in Engines(). An unknown id gives null, so callers check it with
// FindEngine first, as ChildMain does. Constructors compile the pattern and may throw.
std::unique_ptr<Scanner> MakeScanner(std::string_view id) {
  if (id == "ours") return std::make_unique<Ours>();
  if (id == "pcre2-jit") return std::make_unique<Pcre2Scanner<char>>(true);
  if (id == "pcre2-jit-16") return std::make_unique<Pcre2Scanner<char16_t>>(true);
  if (id == "pcre2") return std::make_unique<Pcre2Scanner<char>>(false);
  if (id == "re2") return std::make_unique<Re2Scanner>();
  if (id == "std-regex") return std::make_unique<StdRegexScanner>();
  if (id == "read") return std::make_unique<ReadFiles>();
  if (id == "read-decode") return std::make_unique<ReadAndDecode>();
  if (id == "scan-at-16") return std::make_unique<CountAtWide>();
  if (id == "memchr-at") return std::make_unique<MemchrAt>();
  return nullptr;
}

}  // namespace emailbench
