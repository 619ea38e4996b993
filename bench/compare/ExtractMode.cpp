// --extract: our extraction as a whole process, the window's reading and
// scanning, the counterpart of `rg -o`
// and `grep -oE` over a folder: prints "file:address" for every address.
#include <cstdio>
#include <filesystem>

#include "ExtractEmails.h"
#include "Harness.h"
#include "ReadText.h"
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
  std::string out;
  std::u16string text, found;
  for (const auto& path : files) {
    // As the window's job reads and scans a file: the piece reader and
    // decoder, then TEmailScanner over the text.
    if (ReadNormalText(path.c_str(), LocaleCodePage(), text, MaxFileBytes()).status != ReadStatus::kOk) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      return 2;
    }
    found.clear();
    ExtractEmails(text, [&](std::u16string_view match) {
      found += match;
      found += u"\r\n";
    });
    AppendLines(path, ToUtf8(found), out);
    if (out.size() > (1 << 20)) {
      if (!WriteAll(1, out)) return 2;
      out.clear();
    }
  }
  return WriteAll(1, out) ? 0 : 2;
}

}  // namespace emailbench
