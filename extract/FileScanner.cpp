#include "FileScanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ExtractEmails.h"

namespace extract {

namespace {

// A code unit that may be part of an address (IsAddressChar, for units
// that may exceed 16 bits' range in a byte-wise view).
bool IsAddressUnit(unsigned c) {
  return c <= 0xFFFF && IsAddressChar(static_cast<char16_t>(c));
}

bool IsBreak(unsigned c) {
  return c == '\n' || c == '\r';
}

unsigned UnitAt(const char* p, size_t unit, bool big_endian) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (unit == 1) return b[0];
  return big_endian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
}

// Where a piece may end in data[0, size): just after the last line break,
// else just after the last unit that no address holds, else npos. In UTF-8
// and UTF-16 that may be inside a character (only units that are not address
// characters come of its parts); in another character set only a byte below
// 0x40 is taken, which every locale's set keeps a character of its own.
// Just after the last unit in data[0, size) that no address holds (taken as
// SplitPoint takes it), else npos.
size_t LastCut(const char* data, size_t size, size_t unit, bool big_endian, bool any_other_unit) {
  for (size_t i = size / unit; i > 0; --i) {
    const unsigned c = UnitAt(data + (i - 1) * unit, unit, big_endian);
    if (!IsAddressUnit(c) && (any_other_unit || c < 0x40)) return i * unit;
  }
  return std::string::npos;
}

size_t SplitPoint(const char* data, size_t size, size_t unit, bool big_endian, bool any_other_unit) {
  const size_t units = size / unit;
  for (size_t i = units; i > 0; --i) {
    if (IsBreak(UnitAt(data + (i - 1) * unit, unit, big_endian))) return i * unit;
  }
  return LastCut(data, size, unit, big_endian, any_other_unit);
}

// The end of the text in data[0, size): its first NUL unit, else size.
size_t TextEnd(const char* data, size_t size, size_t unit) {
  if (unit == 1) {
    const void* nul = std::memchr(data, 0, size);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size;
  }
  for (size_t i = 0; i + 1 < size; i += 2) {
    if (data[i] == 0 && data[i + 1] == 0) return i;
  }
  return size;
}

// Checks UTF-8 piece by piece; a character may be split between pieces.
class Utf8Check {
 public:
  // Checks p[0, n) at file offset `base`; false at the first byte that is
  // not UTF-8 (`bad_at` tells where).
  bool Feed(const char* p, size_t n, uint64_t base) {
    size_t i = 0;
    while (i < n) {
      if (need_ == 0) {
        while (i + 8 <= n) {  // ASCII eight bytes at a time
          uint64_t w;
          std::memcpy(&w, p + i, 8);
          if ((w & 0x8080808080808080ULL) != 0) break;
          i += 8;
        }
        if (i >= n) break;
        const auto b = static_cast<unsigned char>(p[i]);
        lead_at_ = base + i;
        ++i;
        if (b < 0x80) continue;
        const Utf8Lead lead = Utf8LeadOf(b);
        need_ = lead.need;
        lo_ = lead.lo;
        hi_ = lead.hi;
        if (need_ == 0) {
          bad_at = lead_at_;
          return false;
        }
      } else {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < lo_ || c > hi_) {
          bad_at = lead_at_;
          return false;
        }
        ++i;
        --need_;
        lo_ = 0x80;
        hi_ = 0xBF;
      }
    }
    return true;
  }
  // Whether a character is begun and not finished.
  bool Pending() const { return need_ != 0; }
  // At the text's end: false when a character is left unfinished.
  bool End() {
    if (need_ == 0) return true;
    bad_at = lead_at_;
    return false;
  }

  uint64_t bad_at = kNoOffset;

 private:
  unsigned need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
  uint64_t lead_at_ = 0;
};

// Reads up to `size` bytes at `offset` (fewer at the file's end); -1 on error.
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

// Reads `fd` on to its end: true when only NULs are left.
bool RestIsNul(int fd) {
  std::string block(64 << 10, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!std::all_of(block.data(), block.data() + n, [](char c) { return c == 0; })) return false;
  }
}

}  // namespace

FileScanner::FileScanner(ScanOptions options) : options_(std::move(options)) {
  if (options_.chunk_size < 16) options_.chunk_size = 16;
}

FileScanner::~FileScanner() = default;

bool FileScanner::ReadMore(int fd, size_t want, size_t& have, bool& eof, ScanResult& result) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer_.data() + have, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return false;
    }
    if (n == 0) {
      eof = true;
    } else {
      have += static_cast<size_t>(n);
      result.bytes += static_cast<uint64_t>(n);
      if (options_.bytes_read != nullptr) *options_.bytes_read += static_cast<uint64_t>(n);
    }
    return true;
  }
}

ScanResult FileScanner::Scan(int fd, const AddressSink& sink, const std::atomic<bool>* stop,
                             bool skip_binary) {
  ScanResult result;
  buffer_.resize(options_.chunk_size);
  size_t have = 0;
  bool eof = false;
  // Enough of the start for the byte-order mark, and for the binary check
  // when there is one.
  const size_t want = std::min(skip_binary ? kSniffSize : 3, buffer_.size());
  while (!eof && have < want) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      return result;
    }
    if (!ReadMore(fd, buffer_.size() - have, have, eof, result)) return result;
  }
  const DetectedEncoding d = DetectEncoding(std::string_view(buffer_.data(), have), options_.locale_utf8);
  if (skip_binary && LooksBinary(std::string_view(buffer_.data(), have))) {
    result.passed_over = true;
    return result;
  }
  Region region;
  region.from = d.mark_size;
  region.check_from = d.mark_size;
  return Run(fd, region, d, sink, stop, result, have, eof);
}

ScanResult FileScanner::ScanRange(int fd, uint64_t begin, uint64_t end, const AddressSink& sink,
                                  const std::atomic<bool>* stop, bool skip_binary) {
  ScanResult result;
  buffer_.resize(options_.chunk_size);
  std::string head(skip_binary ? kSniffSize : 3, '\0');
  const ssize_t head_size = ReadAt(fd, head.data(), head.size(), 0);
  if (head_size < 0) {
    result.error = errno;
    return result;
  }
  head.resize(static_cast<size_t>(head_size));
  const DetectedEncoding d = DetectEncoding(head, options_.locale_utf8);
  if (skip_binary && LooksBinary(head)) {
    result.passed_over = true;
    return result;
  }
  const size_t unit = d.encoding == TextEncoding::kUtf16LE || d.encoding == TextEncoding::kUtf16BE ? 2 : 1;
  const bool big_endian = d.encoding == TextEncoding::kUtf16BE;
  const bool any_split = d.encoding != TextEncoding::kCharset;
  Region region;
  region.ranged = true;
  region.begin = std::max<uint64_t>(begin, d.mark_size);
  region.end = end;
  if (region.begin >= end) return result;
  // The first unit that holds a byte of the range.
  const uint64_t first = d.mark_size + (region.begin - d.mark_size) / unit * unit;
  // Back to the last cut that the whole scan might take: just after a unit
  // that no address holds (or the text's start). Every cut gives the same
  // matches, so any such cut will do; a piece's worth back at most.
  region.from = first;
  std::string back;
  for (size_t window = 4096;; window *= 4) {
    const uint64_t lo = first - std::min<uint64_t>(first - d.mark_size, window / unit * unit);
    back.resize(static_cast<size_t>(first - lo));
    const ssize_t n = ReadAt(fd, back.data(), back.size(), lo);
    if (n < 0) {
      result.error = errno;
      return result;
    }
    back.resize(static_cast<size_t>(n));
    const size_t cut = LastCut(back.data(), back.size(), unit, big_endian, any_split);
    if (cut != std::string::npos) {
      region.from = lo + cut;
      // The text ended before the range: the unit before the cut is a NUL.
      if (UnitAt(back.data() + cut - unit, unit, big_endian) == 0) return result;
      break;
    }
    if (lo == d.mark_size) {
      region.from = lo;
      break;
    }
    if (window >= options_.chunk_size) {
      region.from = lo;
      result.cut_inside = true;  // the whole scan cuts this run of address characters elsewhere
      break;
    }
  }
  // UTF-8 is checked from the start of the character that holds `begin`.
  region.check_from = region.begin;
  if (d.encoding == TextEncoding::kUtf8 && region.begin > d.mark_size) {
    char lead[4];
    const uint64_t lo = std::max<uint64_t>(d.mark_size, region.begin - 3);
    const ssize_t n = ReadAt(fd, lead, static_cast<size_t>(region.begin - lo + 1), lo);
    if (n == static_cast<ssize_t>(region.begin - lo + 1)) {
      for (uint64_t at = region.begin; at > lo && (static_cast<unsigned char>(lead[at - lo]) & 0xC0) == 0x80;)
        region.check_from = --at;
    }
  }
  if (::lseek(fd, static_cast<off_t>(region.from), SEEK_SET) < 0) {
    result.error = errno;
    return result;
  }
  // The addresses of the range alone.
  const AddressSink in_range = [&](std::vector<Address>& found) {
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Address& a) { return a.offset < region.begin || a.offset >= end; }),
                found.end());
    return found.empty() || sink(found);
  };
  return Run(fd, region, d, in_range, stop, result, 0, false);
}

ScanResult FileScanner::Run(int fd, const Region& region, const DetectedEncoding& d, const AddressSink& sink,
                            const std::atomic<bool>* stop, ScanResult result, size_t have, bool eof) {
  const bool ranged = region.ranged;
  uint64_t consumed = ranged ? region.from : 0;                // file offset of buffer_[0]
  size_t start = static_cast<size_t>(region.from - consumed);  // first byte of buffer_ not yet scanned
  LineDecoder decoder(d.encoding, options_.charset);
  const size_t unit = d.encoding == TextEncoding::kUtf16LE || d.encoding == TextEncoding::kUtf16BE ? 2 : 1;
  const bool big_endian = d.encoding == TextEncoding::kUtf16BE;
  const bool any_split =
      d.encoding != TextEncoding::kCharset;  // any unit that is no address character may end a piece
  std::vector<Address> found;
  Utf8Check utf8;
  bool check_utf8 = d.encoding == TextEncoding::kUtf8;
  auto in_region = [&](uint64_t at) { return at >= region.begin && at < region.end; };
  bool preloaded = have > 0;
  if (check_utf8 && region.check_from < region.from) {
    // The bytes before the scan's start that the check still needs.
    std::string lead(static_cast<size_t>(region.from - region.check_from), '\0');
    if (ReadAt(fd, lead.data(), lead.size(), region.check_from) == static_cast<ssize_t>(lead.size()) &&
        !utf8.Feed(lead.data(), lead.size(), region.check_from)) {
      if (in_region(utf8.bad_at)) result.malformed_at = utf8.bad_at;
      check_utf8 = false;
    }
  }
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      return result;
    }
    // What Scan read first is scanned before anything more is read (a pipe
    // may give nothing more for a while).
    if (!eof && have < buffer_.size() && !std::exchange(preloaded, false)) {
      // A range reads little past its end: only on to the next cut.
      size_t want = buffer_.size() - have;
      if (ranged) {
        const uint64_t at = consumed + have;
        want = std::min<uint64_t>(want, (at < region.end ? region.end - at : 0) + 4096);
      }
      if (!ReadMore(fd, want, have, eof, result)) return result;
    }
    size_t end = have;
    if (!eof) {
      const size_t split = SplitPoint(buffer_.data() + start, have - start, unit, big_endian, any_split);
      if (split != std::string::npos) {
        end = start + split;
      } else if (have < buffer_.size()) {
        continue;  // read on until a line ends or the buffer is full
      } else {
        end = have - (have - start) % unit;
        if (!ranged || in_region(consumed + end)) result.cut_inside = true;
      }
    }
    const size_t text_end = start + TextEnd(buffer_.data() + start, end - start, unit);
    if (check_utf8) {
      // A range checks from the character that holds its first byte.
      const size_t from =
          static_cast<size_t>(std::max<uint64_t>(consumed + start, region.check_from) - consumed);
      if (from < text_end && !utf8.Feed(buffer_.data() + from, text_end - from, consumed + from)) {
        if (in_region(utf8.bad_at)) result.malformed_at = utf8.bad_at;
        check_utf8 = false;
      } else if ((text_end < end || eof) && !utf8.End()) {
        if (in_region(utf8.bad_at)) result.malformed_at = utf8.bad_at;
        check_utf8 = false;
      }
    }
    if (text_end < end && in_region(consumed + text_end)) {
      // NULs that only pad the file's end lose nothing: all bytes from the
      // first NUL to the end are NULs.
      const bool padding =
          std::all_of(buffer_.data() + text_end, buffer_.data() + have, [](char c) { return c == 0; }) &&
          (eof || RestIsNul(fd));
      if (!padding) result.nul_at = consumed + text_end;
      result.text_ended = true;
    }
    found.clear();
    sink_ = &sink;
    sink_stopped_ = false;
    ScanPiece(std::string_view(buffer_.data() + start, text_end - start), consumed + start, decoder, unit,
              big_endian, found);
    if (sink_stopped_ || (!found.empty() && !sink(found))) {
      result.stopped = true;
      return result;
    }
    if (text_end < end || (eof && end == have)) return result;  // a NUL ends the text
    if (ranged && consumed + end >= region.end) {
      // Past the range. A character that holds the range's last byte is
      // checked to its end.
      if (check_utf8 && utf8.Pending()) {
        std::string tail(3, '\0');
        const ssize_t n = ReadAt(fd, tail.data(), tail.size(), consumed + end);
        if (n >= 0 &&
            (!utf8.Feed(tail.data(), static_cast<size_t>(n), consumed + end) ||
             (utf8.Pending() && static_cast<size_t>(n) < tail.size() && !utf8.End())) &&
            in_region(utf8.bad_at))
          result.malformed_at = utf8.bad_at;
      }
      return result;
    }
    std::memmove(buffer_.data(), buffer_.data() + end, have - end);
    consumed += end;
    have -= end;
    start = 0;
  }
}

void FileScanner::ScanPiece(std::string_view piece, uint64_t base, LineDecoder& decoder, size_t unit,
                            bool big_endian, std::vector<Address>& out) {
  const char* p = piece.data();
  const size_t n = piece.size() / unit * unit;
  size_t done = 0;
  while (done < n) {
    // The next "@"; every match holds one, so lines without it are skipped.
    size_t at;
    if (unit == 1) {
      const void* hit = std::memchr(p + done, '@', n - done);
      if (hit == nullptr) return;
      at = static_cast<size_t>(static_cast<const char*>(hit) - p);
    } else {
      at = done;
      while (at < n && UnitAt(p + at, 2, big_endian) != '@') at += 2;
      if (at == n) return;
    }
    size_t line_start = at;
    while (line_start > done && !IsBreak(UnitAt(p + line_start - unit, unit, big_endian))) line_start -= unit;
    size_t line_end = at + unit;
    while (line_end < n && !IsBreak(UnitAt(p + line_end, unit, big_endian))) line_end += unit;
    // A trailing odd byte of UTF-16 text belongs to the last line.
    if (line_end == n) line_end = piece.size();
    ScanLine(piece.substr(line_start, line_end - line_start), base + line_start, decoder, unit == 1, out);
    if (sink_stopped_) return;
    done = line_end;
  }
}

void FileScanner::ScanLine(std::string_view line, uint64_t base, LineDecoder& decoder, bool bytes,
                           std::vector<Address>& out) {
  // Plain ASCII, the common case in byte character sets, is widened here:
  // each byte is its own character, so no offsets need recording.
  bool ascii = bytes;
  for (size_t i = 0; ascii && i < line.size(); ++i) ascii = static_cast<unsigned char>(line[i]) < 0x80;
  if (ascii) {
    text_.assign(line.begin(), line.end());
    offsets_.clear();
  } else {
    decoder.Decode(line, text_, offsets_);
  }
  // The window's scanner, over the line where it lies.
  scanner_.Scan(text_, [&](std::u16string_view AMatch) {
    if (sink_stopped_) return;
    const auto start = static_cast<size_t>(AMatch.data() - text_.data());
    std::string address(AMatch.size(), '\0');
    for (size_t i = 0; i < AMatch.size(); ++i) address[i] = static_cast<char>(AMatch[i]);
    out.push_back({base + (ascii ? start : offsets_[start]), std::move(address)});
    // Addresses go out in batches, so that a line full of them holds few.
    if (out.size() >= kBatch) {
      if (!(*sink_)(out)) {
        sink_stopped_ = true;
        return;
      }
      out.clear();
    }
  });
}

}  // namespace extract
