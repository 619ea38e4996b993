// Finding the addresses of one file, piece by piece, with bounded memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ExtractEmails.h"
#include "ReadText.h"
#include "TextDecode.h"

namespace extract {

inline constexpr uint64_t kNoOffset = ~uint64_t{0};

struct Address {
  // Offset in the file of the first byte of the address's first character
  // (for UTF-16 the first byte of its code unit; the byte-order mark counts).
  uint64_t offset;
  std::string text;  // the match; always ASCII
};

struct ScanOptions {
  // The character set of files without a byte-order mark: UTF-8 when
  // `locale_utf8`, else `charset` (an iconv name).
  bool locale_utf8 = true;
  std::string charset = "UTF-8";
  // At most this many bytes of a file are held at once.
  size_t chunk_size = 4 << 20;
  // Counts the bytes read as they are read (for the progress line), if set.
  std::atomic<uint64_t>* bytes_read = nullptr;
};

// Takes the next addresses of a file (at most a few thousand at a time), in
// order of occurrence; it may take them over. False stops the scan.
using AddressSink = std::function<bool(std::vector<Address>&)>;

struct ScanResult {
  int error = 0;                      // errno of a failed read, else 0
  uint64_t bytes = 0;                 // bytes read
  bool stopped = false;               // the stop flag or the sink ended the scan
  bool cut_inside = false;            // a run of address characters longer than a piece was cut
  bool passed_over = false;           // `skip_binary` and the first block looked binary: nothing scanned
  uint64_t nul_at = kNoOffset;        // offset of the NUL that ended the text before the file's end
  uint64_t malformed_at = kNoOffset;  // first offset of bytes that are not UTF-8 (in UTF-8 text)
  bool text_ended = false;            // ScanRange: the text ends (at a NUL) inside the range
};

// Scans files as the tool reads them (byte-order mark, else the locale's
// character set; the text ends at its first NUL) and finds every match of
// EmailPattern with the window's TEmailScanner (each match extended over a
// "+" local part as AddressStart tells). A file is read in pieces of at most
// `chunk_size` bytes that end at a line break: no match spans a line
// break, so the pieces give the matches of the whole text. A line longer
// than a piece is cut after a character that no address holds, which
// leaves the matches unchanged as well (no match holds such a character, and
// the expression looks neither behind nor ahead). Only a piece made of
// address characters alone (letters, digits, "_", "-", ".", "@", "+") is cut
// inside, and `cut_inside` tells: matches that touch the cut may differ.
// Only lines that hold an "@" are decoded and searched (every line in a
// character set where a byte below 0x80 may be part of another character). The scan also tells
// what it did not read as text: a NUL before the file's end, and in UTF-8
// text the first bytes that are not UTF-8. One scanner serves one thread.
class FileScanner {
 public:
  explicit FileScanner(ScanOptions options);
  ~FileScanner();
  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  // Reads `fd` to its end (or its first NUL) and passes the addresses of
  // every piece to `sink`. `stop`, when set, ends the scan between reads.
  // With `skip_binary`, a file without a byte-order mark whose first
  // kSniffSize bytes hold a NUL is not scanned (`passed_over`).
  ScanResult Scan(int fd, const AddressSink& sink, const std::atomic<bool>* stop = nullptr,
                  bool skip_binary = false);

  // The part of a whole-file Scan of the regular file `fd` that falls in
  // the bytes [begin, end): the addresses that start there, the NUL that
  // ends the text and the first bytes not UTF-8 when they lie there, with
  // the file's offsets and the rules of the file's start (byte-order mark,
  // binary check). The ranges of a cut file thus give the whole file's scan
  // in order; a range after one whose text ended gives nothing the whole
  // scan would. The scan starts at the last cut before `begin` that Scan
  // might use and reads on to the first one after `end`.
  ScanResult ScanRange(int fd, uint64_t begin, uint64_t end, const AddressSink& sink,
                       const std::atomic<bool>* stop = nullptr, bool skip_binary = false);

 private:
  // Where one scan reads and what it reports (see ScanRange).
  struct Region {
    bool ranged = false;       // ScanRange's: reading starts at `from`
    uint64_t from = 0;         // offset of the first byte read
    uint64_t begin = 0;        // addresses and notes from here...
    uint64_t end = kNoOffset;  // ...to here
    uint64_t check_from = 0;   // the UTF-8 check starts here (a character's start)
  };
  // Scans from region.from, where reader_ holds what was read from there.
  ScanResult Run(int fd, const Region& region, const DetectedEncoding& detected, const AddressSink& sink,
                 const std::atomic<bool>* stop, ScanResult result);

  void ScanPiece(std::string_view piece, uint64_t base, Decoder& decoder, size_t unit, bool big_endian,
                 std::vector<Address>& out);
  void ScanLine(std::string_view line, uint64_t base, Decoder& decoder, bool ascii_safe,
                std::vector<Address>& out);

  static constexpr size_t kBatch = 4096;  // addresses passed to the sink at once, at most

  ScanOptions options_;
  std::unique_ptr<CodePage> charset_;  // for kCharset
  TEmailScanner scanner_;
  PieceReader reader_;
  std::u16string text_;
  std::vector<uint32_t> offsets_;
  const AddressSink* sink_ = nullptr;  // the running scan's
  bool sink_stopped_ = false;
};

}  // namespace extract
