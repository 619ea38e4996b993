// Formatting and file helpers shared by email_compare's files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Harness.h"

namespace fs = std::filesystem;

namespace emailbench {

std::string Fixed(double v, int prec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", prec, v);
  return buf;
}

std::string Sig3(double v) {
  char buf[64];
  // Three significant digits with trailing zeros dropped: 0.01234 gives 0.0123, 2.0 gives 2, and
  // 1234 turns into 1.23e+03.
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  // Directory iteration has no defined order; sorting makes the list the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  // A failed size query counts as 0 bytes instead of throwing.
  return ec ? 0 : static_cast<uint64_t>(n);
}

void AppendLines(const std::string& path, const std::string& result, std::string& out) {
  size_t pos = 0;
  while (pos < result.size()) {
    size_t end = result.find("\r\n", pos);
    // A last piece without CR LF runs to the end of the text; pos then lands past the size and
    // ends the loop.
    if (end == std::string::npos) end = result.size();
    out += path;
    out += ':';
    out.append(result, pos, end - pos);
    out += '\n';
    pos = end + 2;
  }
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    // write may take only part of the bytes, so each turn resumes after those already done.
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      // A signal came before anything was written: done is unchanged and the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string WriteList(const Options& opt, const std::string& tag, const std::vector<std::string>& files) {
  std::string path = opt.tmp + "/" + tag + ".list";
  std::ofstream out(path);
  for (const auto& f : files) out << f << '\n';
  return path;
}

std::string Millis(double seconds) {
  double ms = seconds * 1000;
  // Keeps about three digits: 0.00456 s gives 4.56, 0.0456 s gives 45.6 and 0.456 s gives 456.
  return Fixed(ms, ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

std::string Pad(const std::string& s, size_t w, bool right) {
  // Counts UTF-8 characters, not bytes, for the width.
  size_t chars = 0;
  // Continuation bytes have the form 10xxxxxx and add 0, so a two-byte character counts once.
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  if (chars >= w) return s;
  return right ? std::string(w - chars, ' ') + s : s + std::string(w - chars, ' ');
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first.empty() ? "?" : first;
}

bool Wanted(const Options& opt, const std::string& id) {
  return opt.only.empty() || std::find(opt.only.begin(), opt.only.end(), id) != opt.only.end();
}

}  // namespace emailbench
