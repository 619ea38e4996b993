// Reading a file's text in pieces, by the file's exact name bytes: the
// byte-order mark, the locale's code page, the limit on what is read.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "TextDecode.h"

namespace extract {

// The system calls behind ReadText. Tests replace them to make a file fail
// where the machine cannot make it fail for real.
struct FileCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, size_t count);
};
FileCalls SystemFileCalls();

// What identifies a file's state: a file read ahead is still the one a
// later read would give while its stamp is unchanged.
struct FileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = -1;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file of that name now; Size -1 when it cannot be had.
FileStamp StampOf(const char* path);

// Reads a file's bytes in pieces into a buffer that keeps, at its start,
// the bytes not used yet: one read(2) at a time, retried when a signal
// interrupts it, counted. The one read loop of the window's reader, the
// command's scan and the binary test. One reader serves one thread; its
// buffer is kept from one file to the next.
class PieceReader {
 public:
  using ReadCall = ssize_t (*)(int fd, void* buffer, size_t count);

  // Starts reading `fd` at its current position, which is `offset` in the
  // file; `counter`, when set, counts the bytes as they are read.
  void Start(int fd, uint64_t offset = 0, ReadCall read = ::read, std::atomic<uint64_t>* counter = nullptr);
  // Room for `bytes` bytes held.
  void Reserve(std::size_t bytes);
  std::size_t Capacity() const { return capacity_; }

  // One read of at most `want` bytes after those held (the buffer grows
  // when it lacks room); false after an error (Error() tells it).
  bool ReadMore(std::size_t want);
  // Reads until `size` bytes are held or the file ends; false after an error.
  bool ReadUntil(std::size_t size);
  // The bytes held, not used yet.
  std::string_view Held() const { return {data_.get(), held_}; }
  // The first `n` bytes held are used.
  void Drop(std::size_t n);

  uint64_t Offset() const { return offset_; }  // file offset of the first byte held
  uint64_t Total() const { return total_; }    // bytes read since Start
  bool Eof() const { return eof_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  ReadCall read_ = ::read;
  std::atomic<uint64_t>* counter_ = nullptr;
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  uint64_t offset_ = 0;
  uint64_t total_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// Reads up to `size` bytes at `offset` of `fd` without moving its position
// (fewer at the file's end), retried when a signal interrupts it; -1 on
// error.
ssize_t ReadAt(int fd, char* data, size_t size, uint64_t offset);

// The largest file, in bytes, that ReadText reads: an eighth of the memory
// this process may use (the machine's physical memory, or the control
// group's limit when that is lower). A pane holds a text in 16-bit units
// and the results beside it, so reading takes about three times a file's
// size at most; an eighth leaves room for other texts and a second job.
int64_t MaxFileBytes();
// Sets the limit (tests); 0 goes back to the machine's.
void SetMaxFileBytes(int64_t bytes);

enum class ReadStatus {
  kOk,
  kOpenFailed,  // `error` tells why
  kReadFailed,  // not a regular file, or a read failed
  kTooLarge,    // larger than the limit, or grew past it while read
};

struct ReadOutcome {
  ReadStatus status = ReadStatus::kOk;
  int error = 0;
  FileStamp stamp;
};

// Where ReadText's text goes: Opened() with the file's size once it is
// open, then the sink's pieces in order and, after each piece read from the
// file, Grown().
class FileTextSink : public TextSink {
 public:
  virtual void Opened(int64_t /*size*/) {}
  virtual void Grown() {}

 protected:
  ~FileTextSink() = default;
};

// Reads the regular file `path` (exact bytes; relative to the current
// directory) in pieces of at most 4 MB and decodes it: FF FE UTF-16
// little-endian, FE FF UTF-16 big-endian, EF BB BF UTF-8, anything else
// with `ansi`; the mark is not part of the text, an odd byte at the end of
// UTF-16 becomes U+FFFD. The file's bytes are never held whole. Once the
// sink stops taking text the rest is still read (a read error or growth past
// the limit still counts). Named pipes and devices are refused at once.
ReadOutcome ReadText(const char* path, const CodePage& ansi, FileTextSink& sink, int64_t limit,
                     const FileCalls& calls = SystemFileCalls());

// The first `size` bytes of the regular file `path` (all of it when it is
// shorter), opened as ReadText opens it; false when it cannot be opened or
// read or is no regular file.
bool ReadFileStart(const char* path, std::size_t size, std::string& bytes);

// The same, into text whose every line break is CR LF, cut at its first
// U+0000.
ReadOutcome ReadNormalText(const char* path, const CodePage& ansi, std::u16string& text, int64_t limit,
                           const FileCalls& calls = SystemFileCalls());

}  // namespace extract
