// The pattern kinds of the pattern benchmark: each is this engine's
// expression with its modifiers; the peers get the same text under the same
// i, m and s (PCRE2 options, RE2 flags, Boost.Regex syntax options), or a
// text of their own where the dialects differ.
#pragma once

#include <string>
#include <vector>

namespace patternbench {

struct Kind {
  const char* id;         // for --kinds
  const char* label;      // the table's row
  const char* expr;       // this engine's expression
  const char* modifiers;  // this engine's modifier string (defaults: s and g on, i and m off)
  bool backReference;     // RE2 has none
};

inline const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"literal", "plain literal", "License", "", false},
      {"literal-i", "case-insensitive literal", "license", "i", false},
      {"names", "alternation of 10 names",
       "Linux|Debian|GNU|Python|Perl|Apache|FreeBSD|Microsoft|Google|Intel", "", false},
      {"words", "\\w+", R"re(\w+)re", "", false},
      {"ing", "\\b\\w+ing\\b", R"re(\b\w+ing\b)re", "", false},
      {"snake", "leading class repeat [a-z]+_[a-z]+", R"re([a-z]+_[a-z]+)re", "", false},
      {"caps", "capitalised pairs [A-Z][a-z]+ [A-Z][a-z]+", R"re([A-Z][a-z]+ [A-Z][a-z]+)re", "", false},
      {"date", "dates \\d{4}-\\d{2}-\\d{2}", R"re(\d{4}-\d{2}-\d{2})re", "", false},
      {"hex", "hex numbers 0x[0-9a-fA-F]+", R"re(0x[0-9a-fA-F]+)re", "", false},
      {"url", "URL-like, starting with a group", R"re((https?|ftp)://[^\s"'<>]+)re", "", false},
      {"quoted", "quoted strings", R"re("[^"\n]*")re", "", false},
      {"include", "^\\s*#include under m", R"re(^\s*#include)re", "m", false},
      {"error-line", "^.*error.*$ under m", R"re(^.*error.*$)re", "m-s", false},
      {"comment", "lazy block comments /\\*.*?\\*/", R"re(/\*.*?\*/)re", "", false},
      {"doubled", "back-reference \\b(\\w+)\\s+\\1\\b", R"re(\b(\w+)\s+\1\b)re", "", true},
      {"aab", "(a|aa)*b over ordinary text", R"re((a|aa)*b)re", "", false},
      {"absent", "a literal that never occurs", "Zanzibar-Quokka", "", false},
      {"email", "the e-mail pattern", R"re([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)re", "", false},
  };
  return kinds;
}

}  // namespace patternbench
