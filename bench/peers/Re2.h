// RE2 as a peer of the engine in the benchmarks: one compiled expression
// over bytes (UTF-8, or Latin-1 for ASCII text) and every match found as
// the engine's Exec/ExecNext loop finds them.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Flags.h"

namespace peers {

struct Re2Settings {
  Flags flags;
  bool latin1 = false;  // else UTF-8
  int64_t maxMem = 0;   // 0: RE2's default
};

class Re2 {
 public:
  // Compiles `pattern` (the modifiers as flags in front of it): an empty
  // string, or why it cannot.
  std::string Compile(std::string_view pattern, const Re2Settings& settings) {
    std::string flags;
    if (settings.flags.caseless) flags += 'i';
    if (settings.flags.multiline) flags += 'm';
    if (settings.flags.dotAll) flags += 's';
    RE2::Options options;
    options.set_log_errors(false);
    if (settings.latin1) options.set_encoding(RE2::Options::EncodingLatin1);
    if (settings.maxMem != 0) options.set_max_mem(settings.maxMem);
    re_ = std::make_unique<RE2>((flags.empty() ? "" : "(?" + flags + ")") + std::string(pattern), options);
    return re_->ok() ? std::string() : re_->error();
  }

  // Every match, leftmost-first, each search from where the last match
  // ended (one byte later after an empty match), as onMatch(start, end).
  template <class OnMatch>
  void ForEach(std::string_view text, OnMatch&& onMatch) const {
    const re2::StringPiece subject(text.data(), text.size());
    re2::StringPiece m;
    for (size_t start = 0; start <= text.size();) {
      if (!re_->Match(subject, start, text.size(), RE2::UNANCHORED, &m, 1)) break;
      const auto s = static_cast<size_t>(m.data() - text.data());
      const size_t e = s + m.size();
      onMatch(s, e);
      start = e + (s == e ? 1 : 0);
    }
  }

 private:
  std::unique_ptr<RE2> re_;
};

}  // namespace peers
