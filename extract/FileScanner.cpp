#include "FileScanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "ExtractEmails.h"

namespace extract {

namespace {

bool IsBreak(unsigned c) {
  return c == '\n' || c == '\r';
}

unsigned UnitAt(const char* p, size_t unit, bool big_endian) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  if (unit == 1) return b[0];
  return big_endian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
}

// Which units a piece may end after, besides a line break: any that no
// address holds (UTF-8, UTF-16: only units that are not address characters
// come of a character's parts); in another character set only a byte below
// 0x40 that no address holds, which every locale's set keeps a character of
// its own; none in a set where a byte below 0x80 may be part of another
// character.
enum class CutAfter { kAnyOtherUnit, kLowByte, kNone };

CutAfter CutRule(const DetectedEncoding& d, const CodePage& charset) {
  if (d.encoding != TextEncoding::kCharset) return CutAfter::kAnyOtherUnit;
  return charset.AsciiSafe() ? CutAfter::kLowByte : CutAfter::kNone;
}

// Just after the last unit in data[0, size) that `rule` and LastCut's rule
// allow a cut after, else npos.
size_t CutAfterUnit(const char* data, size_t size, size_t unit, bool big_endian, CutAfter rule) {
  if (rule == CutAfter::kNone) return std::string::npos;
  const size_t cut = LastCut(size / unit, [&](size_t i) -> char16_t {
    const unsigned c = UnitAt(data + i * unit, unit, big_endian);
    // A byte that may be part of another character's sequence: no cut after it.
    return rule == CutAfter::kAnyOtherUnit || c < 0x40 ? static_cast<char16_t>(c) : u'@';
  });
  return cut == 0 ? std::string::npos : cut * unit;
}

// Where a piece may end in data[0, size): just after the last line break,
// else where CutAfterUnit allows, else npos.
size_t SplitPoint(const char* data, size_t size, size_t unit, bool big_endian, CutAfter rule) {
  const size_t units = size / unit;
  for (size_t i = units; i > 0; --i) {
    if (IsBreak(UnitAt(data + (i - 1) * unit, unit, big_endian))) return i * unit;
  }
  return CutAfterUnit(data, size, unit, big_endian, rule);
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

// Reads `fd` on to its end: true when only NULs are left.
bool RestIsNul(int fd) {
  PieceReader rest;
  rest.Start(fd);
  while (!rest.Eof()) {
    if (!rest.ReadMore(64 << 10)) return false;
    const std::string_view block = rest.Held();
    if (block.find_first_not_of('\0') != std::string_view::npos) return false;
    rest.Drop(block.size());
  }
  return true;
}

}  // namespace

FileScanner::FileScanner(ScanOptions options) : options_(std::move(options)) {
  if (options_.chunk_size < 16) options_.chunk_size = 16;
  // A set iconv cannot use both ways is read as UTF-8.
  try {
    charset_ = std::make_unique<CodePage>(options_.charset);
  } catch (const std::invalid_argument&) {
    charset_ = std::make_unique<CodePage>("UTF-8");
  }
}

FileScanner::~FileScanner() = default;

ScanResult FileScanner::Scan(int fd, const AddressSink& sink, const std::atomic<bool>* stop,
                             bool skip_binary) {
  ScanResult result;
  reader_.Start(fd, 0, ::read, options_.bytes_read);
  reader_.Reserve(options_.chunk_size);
  // Enough of the start for the byte-order mark, and for the binary check
  // when there is one.
  const size_t want = std::min(skip_binary ? kSniffSize : 3, options_.chunk_size);
  while (!reader_.Eof() && reader_.Held().size() < want) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      result.bytes = reader_.Total();
      return result;
    }
    if (!reader_.ReadMore(options_.chunk_size - reader_.Held().size())) {
      result.error = reader_.Error();
      result.bytes = reader_.Total();
      return result;
    }
  }
  const DetectedEncoding d = DetectEncoding(reader_.Held(), options_.locale_utf8);
  if (skip_binary && LooksBinary(reader_.Held())) {
    result.passed_over = true;
    result.bytes = reader_.Total();
    return result;
  }
  Region region;
  region.from = d.mark_size;
  region.check_from = d.mark_size;
  return Run(fd, region, d, sink, stop, result);
}

ScanResult FileScanner::ScanRange(int fd, uint64_t begin, uint64_t end, const AddressSink& sink,
                                  const std::atomic<bool>* stop, bool skip_binary) {
  ScanResult result;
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
  const CutAfter cut_rule = CutRule(d, *charset_);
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
    const size_t cut = CutAfterUnit(back.data(), back.size(), unit, big_endian, cut_rule);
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
  reader_.Start(fd, region.from, ::read, options_.bytes_read);
  reader_.Reserve(options_.chunk_size);
  // The addresses of the range alone.
  const AddressSink in_range = [&](std::vector<Address>& found) {
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Address& a) { return a.offset < region.begin || a.offset >= end; }),
                found.end());
    return found.empty() || sink(found);
  };
  return Run(fd, region, d, in_range, stop, result);
}

ScanResult FileScanner::Run(int fd, const Region& region, const DetectedEncoding& d, const AddressSink& sink,
                            const std::atomic<bool>* stop, ScanResult result) {
  const bool ranged = region.ranged;
  reader_.Drop(static_cast<size_t>(region.from - reader_.Offset()));  // the byte-order mark
  Decoder decoder(d.encoding, *charset_);
  const size_t unit = d.encoding == TextEncoding::kUtf16LE || d.encoding == TextEncoding::kUtf16BE ? 2 : 1;
  const bool big_endian = d.encoding == TextEncoding::kUtf16BE;
  const CutAfter cut_rule = CutRule(d, *charset_);
  const size_t capacity = options_.chunk_size;
  std::vector<Address> found;
  Utf8Check utf8;
  bool check_utf8 = d.encoding == TextEncoding::kUtf8;
  auto in_region = [&](uint64_t at) { return at >= region.begin && at < region.end; };
  auto done = [&](ScanResult& r) -> ScanResult& {
    r.bytes += reader_.Total();
    return r;
  };
  bool preloaded = !reader_.Held().empty();
  if (check_utf8 && region.check_from < region.from) {
    // The bytes before the scan's start that the check still needs.
    std::string lead(static_cast<size_t>(region.from - region.check_from), '\0');
    if (ReadAt(fd, lead.data(), lead.size(), region.check_from) == static_cast<ssize_t>(lead.size()) &&
        !utf8.Feed(lead, region.check_from)) {
      if (in_region(utf8.BadAt())) result.malformed_at = utf8.BadAt();
      check_utf8 = false;
    }
  }
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      result.stopped = true;
      return done(result);
    }
    // What Scan read first is scanned before anything more is read (a pipe
    // may give nothing more for a while).
    if (!reader_.Eof() && reader_.Held().size() < capacity && !std::exchange(preloaded, false)) {
      // A range reads little past its end: only on to the next cut.
      size_t want = capacity - reader_.Held().size();
      if (ranged) {
        const uint64_t at = reader_.Offset() + reader_.Held().size();
        want = std::min<uint64_t>(want, (at < region.end ? region.end - at : 0) + 4096);
      }
      if (!reader_.ReadMore(want)) {
        result.error = reader_.Error();
        return done(result);
      }
    }
    const std::string_view held = reader_.Held();
    const uint64_t consumed = reader_.Offset();  // file offset of held[0]
    const bool eof = reader_.Eof();
    size_t end = held.size();
    if (!eof) {
      const size_t split = SplitPoint(held.data(), held.size(), unit, big_endian, cut_rule);
      if (split != std::string::npos) {
        end = split;
      } else if (held.size() < capacity) {
        continue;  // read on until a line ends or the buffer is full
      } else {
        end = held.size() - held.size() % unit;
        if (!ranged || in_region(consumed + end)) result.cut_inside = true;
      }
    }
    const size_t text_end = TextEnd(held.data(), end, unit);
    if (check_utf8) {
      // A range checks from the character that holds its first byte.
      const size_t from = static_cast<size_t>(std::max<uint64_t>(consumed, region.check_from) - consumed);
      if (from < text_end && !utf8.Feed(held.substr(from, text_end - from), consumed + from)) {
        if (in_region(utf8.BadAt())) result.malformed_at = utf8.BadAt();
        check_utf8 = false;
      } else if ((text_end < end || eof) && !utf8.End()) {
        if (in_region(utf8.BadAt())) result.malformed_at = utf8.BadAt();
        check_utf8 = false;
      }
    }
    if (text_end < end && in_region(consumed + text_end)) {
      // NULs that only pad the file's end lose nothing: all bytes from the
      // first NUL to the end are NULs.
      const bool padding =
          held.find_first_not_of('\0', text_end) == std::string_view::npos && (eof || RestIsNul(fd));
      if (!padding) result.nul_at = consumed + text_end;
      result.text_ended = true;
    }
    found.clear();
    sink_ = &sink;
    sink_stopped_ = false;
    ScanPiece(held.substr(0, text_end), consumed, decoder, unit, big_endian, found);
    if (sink_stopped_ || (!found.empty() && !sink(found))) {
      result.stopped = true;
      return done(result);
    }
    if (text_end < end || (eof && end == held.size())) return done(result);  // a NUL ends the text
    if (ranged && consumed + end >= region.end) {
      // Past the range. A character that holds the range's last byte is
      // checked to its end.
      if (check_utf8 && utf8.Pending()) {
        std::string tail(3, '\0');
        const ssize_t n = ReadAt(fd, tail.data(), tail.size(), consumed + end);
        if (n >= 0 &&
            (!utf8.Feed(std::string_view(tail.data(), static_cast<size_t>(n)), consumed + end) ||
             (utf8.Pending() && static_cast<size_t>(n) < tail.size() && !utf8.End())) &&
            in_region(utf8.BadAt()))
          result.malformed_at = utf8.BadAt();
      }
      return done(result);
    }
    reader_.Drop(end);
  }
}

void FileScanner::ScanPiece(std::string_view piece, uint64_t base, Decoder& decoder, size_t unit,
                            bool big_endian, std::vector<Address>& out) {
  if (unit == 1 && !decoder.AsciiSafe()) {
    // A byte that looks like "@" or a line break may be part of another
    // character, and the shift state runs on through the lines: the whole
    // piece is decoded in order.
    ScanLine(piece, base, decoder, false, out);
    return;
  }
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

void FileScanner::ScanLine(std::string_view line, uint64_t base, Decoder& decoder, bool ascii_safe,
                           std::vector<Address>& out) {
  // Plain ASCII, the common case, is widened here where every byte below
  // 0x80 is its own character: no offsets need recording.
  bool ascii = ascii_safe;
  for (size_t i = 0; ascii && i < line.size(); ++i) ascii = static_cast<unsigned char>(line[i]) < 0x80;
  text_.clear();
  offsets_.clear();
  if (ascii) {
    text_.assign(line.begin(), line.end());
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
