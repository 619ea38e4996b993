#include "ReadText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "FileDescriptor.h"

namespace extract {

namespace {

int SystemOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

std::atomic<int64_t> gMaxFileBytes{0};

// The first number in a file such as /sys/fs/cgroup/memory.max; -1 when
// there is none ("max", no such file).
int64_t NumberInFile(const std::string& path) {
  std::ifstream file(path);
  long long value = -1;
  if (!(file >> value)) return -1;
  return value > 0 ? value : -1;
}

int64_t MachineMemory() {
  int64_t memory = static_cast<int64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGE_SIZE);
  // The memory limits of this process's own control group (cgroup v2
  // "0::/path", v1 "N:memory:/path") and of the root.
  std::vector<std::string> limits = {"/sys/fs/cgroup/memory.max",
                                     "/sys/fs/cgroup/memory/memory.limit_in_bytes"};
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) limits.push_back("/sys/fs/cgroup" + path + "/memory.max");
    if (controllers == "memory") limits.push_back("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
  }
  for (const std::string& limit : limits) {
    const int64_t value = NumberInFile(limit);
    if (value > 0 && (memory <= 0 || value < memory)) memory = value;
  }
  return memory > 0 ? memory : int64_t(1) << 30;
}

FileStamp StampOfInfo(const struct stat& info) {
  FileStamp stamp;
  stamp.Device = info.st_dev;
  stamp.Inode = info.st_ino;
  stamp.Size = info.st_size;
  stamp.ModifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.ChangedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return stamp;
}

// The length of the longest prefix of `bytes` that decodes on its own as it
// would within the whole text: a byte below 0x40 is a character of its own
// in every code page a file may be in (UTF-8 and the double-byte sets use
// larger bytes only, in a sequence's lead and trail), so a piece can end
// after one.
std::size_t DecodablePrefix(std::string_view bytes) {
  for (std::size_t i = bytes.size(); i > 0; --i) {
    if (static_cast<unsigned char>(bytes[i - 1]) < 0x40) return i;
  }
  return 0;
}

// Opens the regular file `path` for reading, or says in `outcome` why not.
// Without O_NONBLOCK, opening a named pipe would wait for a writer.
FileDescriptor OpenRegular(const char* path, const FileCalls& calls, struct stat& info,
                           ReadOutcome& outcome) {
  FileDescriptor fd(calls.Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (fd.Get() < 0) {
    outcome.status = ReadStatus::kOpenFailed;
    outcome.error = errno;
  } else if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome.status = ReadStatus::kReadFailed;
  }
  return fd;
}

}  // namespace

FileCalls SystemFileCalls() {
  return {SystemOpen, ::read};
}

FileStamp StampOf(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return {};
  return StampOfInfo(info);
}

int64_t MaxFileBytes() {
  const int64_t set = gMaxFileBytes.load();
  if (set > 0) return set;
  static const int64_t machine = MachineMemory() / 8;
  return machine;
}

void SetMaxFileBytes(int64_t bytes) {
  gMaxFileBytes.store(bytes);
}

ReadOutcome ReadText(const char* path, const CodePage& ansi, FileTextSink& sink, int64_t limit,
                     const FileCalls& calls) {
  ReadOutcome outcome;
  struct stat info {};
  const FileDescriptor fd = OpenRegular(path, calls, info, outcome);
  if (outcome.status != ReadStatus::kOk) return outcome;
  if (info.st_size > limit) {
    outcome.status = ReadStatus::kTooLarge;
    return outcome;
  }
  outcome.stamp = StampOfInfo(info);
  sink.Opened(info.st_size);

  // Pieces of at most 4 MB: read, decoded and handed on one by one. The
  // bytes that do not decode on their own yet (the rest of a sequence, an
  // odd byte of UTF-16) wait for the next piece.
  const std::size_t piece = static_cast<std::size_t>(
      std::clamp<int64_t>(static_cast<int64_t>(info.st_size) + 1, 4096, 4 * 1024 * 1024));
  std::unique_ptr<char[]> bytes(new char[piece]);
  std::size_t room = piece;
  std::size_t held = 0;  // bytes in `bytes` not decoded yet
  int64_t total = 0;     // bytes read
  bool detected = false;
  DetectedEncoding encoding{TextEncoding::kCharset, 0};
  std::unique_ptr<Decoder> decoder;
  std::u16string units;
  bool open = true;  // the sink takes text
  bool end = false;
  while (!end) {
    if (room < held + piece) {
      // A piece that could not be decoded yet (no byte that ends one).
      std::unique_ptr<char[]> larger(new char[held + piece]);
      std::copy(bytes.get(), bytes.get() + held, larger.get());
      bytes = std::move(larger);
      room = held + piece;
    }
    const ssize_t n = calls.Read(fd.Get(), bytes.get() + held, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      outcome.status = ReadStatus::kReadFailed;
      return outcome;
    }
    end = n == 0;
    total += n;
    if (total > limit) {
      outcome.status = ReadStatus::kTooLarge;
      return outcome;
    }
    held += static_cast<std::size_t>(n);
    std::string_view view(bytes.get(), held);
    if (!detected) {
      // The mark needs the first three bytes (or the whole file when it is
      // shorter).
      if (held < 3 && !end) continue;
      encoding = DetectEncoding(view, false);
      view.remove_prefix(encoding.mark_size);
      if (encoding.encoding == TextEncoding::kUtf8) {
        static const CodePage utf8("UTF-8");
        decoder = std::make_unique<Decoder>(utf8);
      } else if (encoding.encoding == TextEncoding::kCharset) {
        decoder = std::make_unique<Decoder>(ansi);
      }
      detected = true;
    }
    const bool utf16 =
        encoding.encoding == TextEncoding::kUtf16LE || encoding.encoding == TextEncoding::kUtf16BE;
    std::size_t ready = view.size();
    if (!end) ready = utf16 ? ready - ready % 2 : DecodablePrefix(view);
    if (open && (ready > 0 || end)) {
      if (utf16) {
        units.clear();
        DecodeUtf16(view.substr(0, ready), encoding.encoding == TextEncoding::kUtf16BE, units);
        open = units.empty() || sink.Text(units);
      } else {
        open = decoder->Decode(view.substr(0, ready), sink);
      }
      if (ready > 0) sink.Grown();
    }
    const std::size_t rest = view.size() - ready;
    std::copy(view.end() - rest, view.end(), bytes.get());
    held = rest;
  }
  return outcome;
}

bool ReadFileStart(const char* path, std::size_t size, std::string& bytes) {
  ReadOutcome outcome;
  struct stat info {};
  const FileDescriptor fd = OpenRegular(path, SystemFileCalls(), info, outcome);
  bytes.assign(size, '\0');
  std::size_t have = 0;
  while (outcome.status == ReadStatus::kOk && have < size) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + have, size - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return outcome.status == ReadStatus::kOk;
}

ReadOutcome ReadNormalText(const char* path, const CodePage& ansi, std::u16string& text, int64_t limit,
                           const FileCalls& calls) {
  struct Sink : FileTextSink {
    LineBreaks breaks;
    std::u16string& text;
    explicit Sink(std::u16string& t) : text(t) {}
    bool Ascii(std::string_view b) override { return breaks.AddAscii(b, text); }
    bool Text(std::u16string_view u) override { return breaks.Add(u, text); }
  } sink(text);
  text.clear();
  return ReadText(path, ansi, sink, limit, calls);
}

}  // namespace extract
