/*
 * Reads files through descriptors in pieces and hands their decoded text to a sink, under a size
 * limit derived from the memory available. ReadText opens a regular file, fills a PieceReader,
 * picks the decoder from the first bytes, then repeats: read, decode what is complete, drop it.
 * Undecoded bytes stay at the front of the reader's buffer and the next read lands behind them. A
 * reader must be given its descriptor by Start before it reads. Failures come back as a status or
 * false, not as exceptions of this code.
 */
#include "ReadText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "FileDescriptor.h"

namespace extract {

namespace {

// open is variadic, so its address does not fit the three-argument pointer in FileCalls; this
// wrapper does.
int SystemOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

// Zero or less means no limit was set, and MaxFileBytes falls back to the machine's.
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
    // For "0::/a" the colons are at 1 and 2: the controllers are empty, the path is "/a", and
    // "/sys/fs/cgroup/a/memory.max" joins the list.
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
    // The lowest limit wins. When sysconf could not tell the memory (a value of 0 or less), the
    // first limit found replaces it.
    if (value > 0 && (memory <= 0 || value < memory)) memory = value;
  }
  // With nothing known 1 GiB is assumed, which makes MaxFileBytes 128 MiB.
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

// Opens the regular file `path` for reading, or says in `outcome` why not.
// Without O_NONBLOCK, opening a named pipe would wait for a writer.
FileDescriptor OpenRegular(const char* path, const FileCalls& calls, struct stat& info,
                           ReadOutcome& outcome) {
  FileDescriptor fd(calls.Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
  if (fd.Get() < 0) {
    outcome.status = ReadStatus::kOpenFailed;
    outcome.error = errno;
  } else if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    // Checked on the open descriptor, not the path, so the file examined is the one that gets
    // read. `error` stays 0 here.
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
  // Worked out once, at the first call that finds no set limit; later changes to the control group
  // go unnoticed.
  static const int64_t machine = MachineMemory() / 8;
  return machine;
}

void SetMaxFileBytes(int64_t bytes) {
  gMaxFileBytes.store(bytes);
}

// The buffer and its capacity are left alone for reuse. Nothing seeks: `offset` only has to match
// where `fd` already stands.
void PieceReader::Start(int fd, uint64_t offset, ReadCall read, std::atomic<uint64_t>* counter) {
  fd_ = fd;
  read_ = read;
  counter_ = counter;
  held_ = 0;
  offset_ = offset;
  total_ = 0;
  eof_ = false;
  error_ = 0;
}

// Moves the held bytes to a new block, so views taken from Held() before are invalid afterwards.
void PieceReader::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  std::unique_ptr<char[]> larger(new char[bytes]);
  std::copy(data_.get(), data_.get() + held_, larger.get());
  data_ = std::move(larger);
  capacity_ = bytes;
}

// The end of the file shows only as a read of 0 bytes, which still returns true. `want` must
// therefore be above 0, or the file would seem to have ended.
bool PieceReader::ReadMore(std::size_t want) {
  if (capacity_ - held_ < want) Reserve(held_ + want);
  for (;;) {
    const ssize_t n = read_(fd_, data_.get() + held_, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      eof_ = true;
    } else {
      held_ += static_cast<std::size_t>(n);
      total_ += static_cast<uint64_t>(n);
      if (counter_ != nullptr) *counter_ += static_cast<uint64_t>(n);
    }
    return true;
  }
}

bool PieceReader::ReadUntil(std::size_t size) {
  while (!eof_ && held_ < size) {
    if (!ReadMore(size - held_)) return false;
  }
  return true;
}

// `n` must not exceed the bytes held. Copying forward is right for this overlap, since the target
// lies before the source.
void PieceReader::Drop(std::size_t n) {
  std::copy(data_.get() + n, data_.get() + held_, data_.get());
  held_ -= n;
  offset_ += n;
}

ssize_t ReadAt(int fd, char* data, size_t size, uint64_t offset) {
  size_t have = 0;
  while (have < size) {
    const ssize_t n = ::pread(fd, data + have, size - have, static_cast<off_t>(offset + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(have);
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
  // Taken before the first read, so a change made during reading shows as a difference from a
  // later stamp.
  outcome.stamp = StampOfInfo(info);
  sink.Opened(info.st_size);

  // Pieces of at most 4 MB: read, decoded and handed on one by one. The
  // bytes that do not decode on their own yet (the rest of a sequence, an
  // odd byte of UTF-16) wait for the next piece.
  const std::size_t piece = static_cast<std::size_t>(
      std::clamp<int64_t>(static_cast<int64_t>(info.st_size) + 1, 4096, 4 * 1024 * 1024));
  PieceReader reader;
  reader.Start(fd.Get(), 0, calls.Read);
  reader.Reserve(piece);
  std::optional<Decoder> decoder;
  bool open = true;  // the sink takes text
  while (!reader.Eof()) {
    if (!reader.ReadMore(piece)) {
      outcome.status = ReadStatus::kReadFailed;
      return outcome;
    }
    // The size was checked at opening, but the file may have grown since.
    if (static_cast<int64_t>(reader.Total()) > limit) {
      outcome.status = ReadStatus::kTooLarge;
      return outcome;
    }
    if (!decoder) {
      // The mark needs the first three bytes (or the whole file when it is
      // shorter).
      if (reader.Held().size() < 3 && !reader.Eof()) continue;
      // False makes a file without a mark decode with `ansi`, whatever that is.
      const DetectedEncoding encoding = DetectEncoding(reader.Held(), false);
      reader.Drop(encoding.mark_size);
      decoder.emplace(encoding.encoding, ansi);
    }
    const std::string_view view = reader.Held();
    // Of 4097 bytes of UTF-16, 4096 are ready and one waits. If nothing is ready the buffer grows
    // with the next read; at the end all that is held goes out.
    const std::size_t ready = reader.Eof() ? view.size() : decoder->PieceEnd(view);
    if (open && (ready > 0 || reader.Eof())) {
      open = decoder->Decode(view.substr(0, ready), sink);
      if (ready > 0) sink.Grown();
    }
    // Done even when the sink takes no more, or the unused bytes would pile up in memory.
    reader.Drop(ready);
  }
  return outcome;
}

bool ReadFileStart(const char* path, std::size_t size, std::string& bytes) {
  ReadOutcome outcome;
  struct stat info {};
  const FileDescriptor fd = OpenRegular(path, SystemFileCalls(), info, outcome);
  bytes.clear();
  if (outcome.status != ReadStatus::kOk) return false;
  PieceReader reader;
  reader.Start(fd.Get());
  if (!reader.ReadUntil(size)) return false;
  // A copy is needed because the reader's buffer goes away on return.
  bytes = reader.Held().substr(0, size);
  return true;
}

ReadOutcome ReadNormalText(const char* path, const CodePage& ansi, std::u16string& text, int64_t limit,
                           const FileCalls& calls) {
  NormalTextSink<FileTextSink> sink(text);
  text.clear();
  return ReadText(path, ansi, sink, limit, calls);
}

}  // namespace extract
