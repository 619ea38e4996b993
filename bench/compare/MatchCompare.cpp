// Comparing the "path:match" lists that the engines and tools write.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Harness.h"

namespace fs = std::filesystem;

namespace emailbench {

// Keeps the matches of a path in the order they were written, repeats included. A file that can't
// be opened gives an empty map.
MatchMap ReadMatches(const std::string& path) {
  MatchMap m;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The first colon ends the path, so a match may hold colons but a path must not.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    m[line.substr(0, colon)].push_back(line.substr(colon + 1));
  }
  return m;
}

namespace {

std::string Shorten(const std::string& s) {
  // 41 characters become 37 plus the dots, 40 again.
  return s.size() <= 40 ? s : s.substr(0, 37) + "...";
}

}  // namespace

// Order and repeats count; a path absent from a map equals one with no matches.
std::string Compare(const MatchMap& ref, const MatchMap& other, const std::vector<std::string>& files) {
  static const std::vector<std::string> none;
  for (const auto& f : files) {
    auto a = ref.find(f);
    auto b = other.find(f);
    const auto& va = a == ref.end() ? none : a->second;
    const auto& vb = b == other.end() ? none : b->second;
    if (va == vb) continue;
    size_t k = 0;
    while (k < va.size() && k < vb.size() && va[k] == vb[k]) ++k;
    // Counts from 1: a, b against a, c gives "#2: 'b' vs 'c'".
    std::string where = fs::path(f).filename().string() + " #" + std::to_string(k + 1) + ": ";
    std::string x = k < va.size() ? "'" + Shorten(va[k]) + "'" : "(none)";
    std::string y = k < vb.size() ? "'" + Shorten(vb[k]) + "'" : "(none)";
    return "NO (" + where + x + " vs " + y + ")";
  }
  // Extra paths in `ref` are ignored, so a whole-folder reference can be checked on a subset.
  for (const auto& [path, v] : other)
    if (std::find(files.begin(), files.end(), path) == files.end())
      return "NO (unexpected file " + path + ")";
  return "yes";
}

}  // namespace emailbench
