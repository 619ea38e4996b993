// --extract: our extraction as a whole process, the counterpart of `rg -o`
// and `grep -oE` over a folder: prints "file:address" for every address.
#include <cstdio>
#include <filesystem>

#include "ExtractEmails.h"
#include "Harness.h"
#include "TextDecode.h"

namespace fs = std::filesystem;

namespace emailbench {

using namespace extract;

int ExtractMain(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (fs::is_directory(a)) {
      std::string dir = a;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      for (auto& f : ListFiles(dir)) files.push_back(std::move(f));
    } else {
      files.push_back(a);
    }
  }
  std::string bytes, error, out;
  for (const auto& path : files) {
    if (!ReadFileBytes(path, bytes, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    AppendLines(path, ToUtf8(ExtractEmails(DecodeAsTool(bytes))), out);
    if (out.size() > (1 << 20)) {
      if (!WriteAll(1, out)) return 2;
      out.clear();
    }
  }
  return WriteAll(1, out) ? 0 : 2;
}

}  // namespace emailbench
