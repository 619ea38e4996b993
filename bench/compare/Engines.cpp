#include "Engines.h"

#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "ExtractEmails.h"
#include "ReadText.h"
#include "TextDecode.h"

namespace emailbench {

using namespace extract;

const char kPeerPattern[] = R"([_a-zA-Z0-9.-]+@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9-]+)+)";

namespace {

uint64_t CountLines(std::string_view s) {
  return static_cast<uint64_t>(std::count(s.begin(), s.end(), '\n'));
}

// Scanners whose results are UTF-8 result texts.
class NarrowResults : public Scanner {
 public:
  void Begin(size_t n) override { results_.resize(n); }
  std::string ResultUtf8(size_t i) const override { return results_[i]; }
  uint64_t Count() const override {
    uint64_t n = 0;
    for (const auto& r : results_) n += CountLines(r);
    return n;
  }

 protected:
  std::vector<std::string> results_;
};

class Ours : public Scanner {
 public:
  void Begin(size_t n) override { results_.resize(n); }
  // As the window's job scans a file's text: TEmailScanner up to its first
  // U+0000.
  void ScanText(const Texts& texts, size_t i) override {
    std::u16string& result = results_[i];
    result.clear();
    ExtractEmails(texts.wide[i], [&](std::u16string_view match) {
      result += match;
      result += u"\r\n";
    });
  }
  std::string ResultUtf8(size_t i) const override { return ToUtf8(results_[i]); }
  uint64_t Count() const override {
    uint64_t n = 0;
    for (const auto& r : results_) n += static_cast<uint64_t>(std::count(r.begin(), r.end(), u'\n'));
    return n;
  }

 private:
  std::vector<std::u16string> results_;
};

// PCRE2 on the UTF-8 text (8-bit library, no UTF mode: the pattern is
// ASCII and every other byte simply fails to match), with or without JIT.
class Pcre2Narrow : public NarrowResults {
 public:
  explicit Pcre2Narrow(bool jit) {
    int err = 0;
    PCRE2_SIZE off = 0;
    code_ = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(kPeerPattern), PCRE2_ZERO_TERMINATED, 0, &err, &off,
                            nullptr);
    if (code_ == nullptr) throw std::runtime_error("pcre2_compile failed");
    if (jit) {
      if (pcre2_jit_compile_8(code_, PCRE2_JIT_COMPLETE) != 0)
        throw std::runtime_error("pcre2 JIT unavailable");
      // A generous JIT stack, as a user handling large inputs would give it.
      stack_ = pcre2_jit_stack_create_8(32 * 1024, 512 * 1024 * 1024, nullptr);
      mcontext_ = pcre2_match_context_create_8(nullptr);
      pcre2_jit_stack_assign_8(mcontext_, nullptr, stack_);
    }
    data_ = pcre2_match_data_create_from_pattern_8(code_, nullptr);
  }
  ~Pcre2Narrow() override {
    pcre2_match_data_free_8(data_);
    pcre2_match_context_free_8(mcontext_);
    pcre2_jit_stack_free_8(stack_);
    pcre2_code_free_8(code_);
  }

  void ScanText(const Texts& texts, size_t i) override {
    const std::string& s = texts.narrow[i];
    std::string& out = results_[i];
    out.clear();
    auto subject = reinterpret_cast<PCRE2_SPTR8>(s.data());
    PCRE2_SIZE pos = 0;
    for (;;) {
      int rc = pcre2_match_8(code_, subject, s.size(), pos, 0, data_, mcontext_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        PCRE2_UCHAR8 msg[256];
        pcre2_get_error_message_8(rc, msg, sizeof msg);
        throw std::runtime_error(std::string("pcre2_match: ") + reinterpret_cast<char*>(msg));
      }
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_8(data_);
      out.append(s, ov[0], ov[1] - ov[0]);
      out += "\r\n";
      pos = ov[1];  // every match is at least five characters long
    }
  }

 private:
  pcre2_code_8* code_ = nullptr;
  pcre2_match_data_8* data_ = nullptr;
  pcre2_match_context_8* mcontext_ = nullptr;
  pcre2_jit_stack_8* stack_ = nullptr;
};

// PCRE2 with JIT on the very UTF-16 text our engine scans.
class Pcre2Wide : public Scanner {
 public:
  Pcre2Wide() {
    std::u16string pattern(kPeerPattern, kPeerPattern + std::strlen(kPeerPattern));
    int err = 0;
    PCRE2_SIZE off = 0;
    code_ = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.c_str()), pattern.size(), 0, &err, &off,
                             nullptr);
    if (code_ == nullptr) throw std::runtime_error("pcre2_compile failed");
    if (pcre2_jit_compile_16(code_, PCRE2_JIT_COMPLETE) != 0)
      throw std::runtime_error("pcre2 JIT unavailable");
    stack_ = pcre2_jit_stack_create_16(32 * 1024, 512 * 1024 * 1024, nullptr);
    mcontext_ = pcre2_match_context_create_16(nullptr);
    pcre2_jit_stack_assign_16(mcontext_, nullptr, stack_);
    data_ = pcre2_match_data_create_from_pattern_16(code_, nullptr);
  }
  ~Pcre2Wide() override {
    pcre2_match_data_free_16(data_);
    pcre2_match_context_free_16(mcontext_);
    pcre2_jit_stack_free_16(stack_);
    pcre2_code_free_16(code_);
  }

  void ScanText(const Texts& texts, size_t i) override {
    const std::u16string& s = texts.wide[i];
    std::u16string& out = results_[i];
    out.clear();
    auto subject = reinterpret_cast<PCRE2_SPTR16>(s.data());
    PCRE2_SIZE pos = 0;
    for (;;) {
      int rc = pcre2_match_16(code_, subject, s.size(), pos, 0, data_, mcontext_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) throw std::runtime_error("pcre2_match (16-bit) failed with code " + std::to_string(rc));
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(data_);
      out.append(s, ov[0], ov[1] - ov[0]);
      out += u"\r\n";
      pos = ov[1];
    }
  }
  void Begin(size_t n) override { results_.resize(n); }
  std::string ResultUtf8(size_t i) const override { return ToUtf8(results_[i]); }
  uint64_t Count() const override {
    uint64_t n = 0;
    for (const auto& r : results_) n += static_cast<uint64_t>(std::count(r.begin(), r.end(), u'\n'));
    return n;
  }

 private:
  pcre2_code_16* code_ = nullptr;
  pcre2_match_data_16* data_ = nullptr;
  pcre2_match_context_16* mcontext_ = nullptr;
  pcre2_jit_stack_16* stack_ = nullptr;
  std::vector<std::u16string> results_;
};

class Re2Scanner : public NarrowResults {
 public:
  Re2Scanner() : re_(kPeerPattern, Options()) {
    if (!re_.ok()) throw std::runtime_error("RE2: " + re_.error());
  }

  void ScanText(const Texts& texts, size_t i) override {
    const std::string& s = texts.narrow[i];
    std::string& out = results_[i];
    out.clear();
    re2::StringPiece m;
    size_t pos = 0;
    while (pos < s.size() && re_.Match(s, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
      out.append(m.data(), m.size());
      out += "\r\n";
      pos = static_cast<size_t>(m.data() - s.data()) + m.size();
    }
  }

 private:
  static RE2::Options Options() {
    RE2::Options o;
    o.set_log_errors(false);
    return o;
  }
  RE2 re_;
};

class StdRegexScanner : public NarrowResults {
 public:
  StdRegexScanner() : re_(kPeerPattern, std::regex::ECMAScript) {}

  void ScanText(const Texts& texts, size_t i) override {
    const std::string& s = texts.narrow[i];
    std::string& out = results_[i];
    out.clear();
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
  void Begin(size_t) override { count_ = 0; }
  bool HasMatches() const override { return false; }
  std::string ResultUtf8(size_t) const override { return {}; }
  uint64_t Count() const override { return count_; }

 protected:
  uint64_t count_ = 0;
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
    count_ += text_.size();
  }
};

// A plain loop over the decoded UTF-16 text counting "@".
class CountAtWide : public LimitBase {
 public:
  void ScanText(const Texts& texts, size_t i) override {
    uint64_t n = 0;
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
    while ((p = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(end - p)))) != nullptr) {
      ++count_;
      ++p;
    }
  }
};

}  // namespace

const std::vector<EngineInfo>& Engines() {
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

std::unique_ptr<Scanner> MakeScanner(std::string_view id) {
  if (id == "ours") return std::make_unique<Ours>();
  if (id == "pcre2-jit") return std::make_unique<Pcre2Narrow>(true);
  if (id == "pcre2-jit-16") return std::make_unique<Pcre2Wide>();
  if (id == "pcre2") return std::make_unique<Pcre2Narrow>(false);
  if (id == "re2") return std::make_unique<Re2Scanner>();
  if (id == "std-regex") return std::make_unique<StdRegexScanner>();
  if (id == "read") return std::make_unique<ReadFiles>();
  if (id == "read-decode") return std::make_unique<ReadAndDecode>();
  if (id == "scan-at-16") return std::make_unique<CountAtWide>();
  if (id == "memchr-at") return std::make_unique<MemchrAt>();
  return nullptr;
}

}  // namespace emailbench
