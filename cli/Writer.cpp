// Each record is appended to one buffer in its format and the buffer goes
// to standard output once it holds 64 KiB; a failed write ends the process
// with status 2 at once, named on standard error. With --count a file's addresses
// are only counted; with --unique a set of the addresses seen decides while
// it is small, after that an external sort of the later addresses, each kept
// once and then put back in the output's order at the end; with --sort the
// records go through an external sort by address that keeps equal addresses
// in their order of occurrence (and only the first with --unique).
#include "Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Output.h"

namespace emailextract {

namespace {

// Rough heap bytes of one address in an unordered_set: node, hash, bucket
// and the text when it does not fit in the string itself.
size_t SeenCost(const std::string& text) {
  return 80 + (text.size() > 15 ? text.size() + 1 : 0);
}

// Set once a record names a file with a line break in a format that writes
// it as it is (text, CSV): a line break then no longer ends a record for sure.
std::atomic<bool> gBreakInName{false};

void NoteName(const Options& o, const std::string& file) {
  if (o.format != Format::kJsonl && file.find_first_of("\r\n") != std::string::npos) gBreakInName = true;
}

// The decimal digits of `n`, without a temporary string.
void AppendDecimal(std::string& out, uint64_t n) {
  char digits[20];
  size_t i = sizeof digits;
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out.append(digits + i, sizeof digits - i);
}

// A buffer of this thread's for the entries of the A frame being made.
std::string& LeanScratch() {
  thread_local std::string scratch;
  return scratch;
}

void AppendNumber(std::string& out, uint64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
}

}  // namespace

Writer::Writer(const Options& o)
    : o_(o), eol_(o.crlf ? "\r\n" : "\n"), seen_limit_(ExternalSort::RunBytes() / 2) {
  if (o.sort && !o.count) sorted_ = std::make_unique<ExternalSort>(ExternalSort::RunBytes(), o.unique);
}

void Writer::Fail(const std::string& message) {
  Write();
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::_Exit(2);
}

void Writer::Header() {
  if (o_.format == Format::kCsv && !o_.frame) {
    out_ += o_.count ? "file,count" : "file,offset,address";
    out_ += eol_;
  }
}

void Writer::Addresses(const Task& task, std::vector<Address>& found) {
  for (Address& a : found) {
    if (sorted_) {
      ++any_;
      record_.clear();
      if (o_.frame) {
        // The file's number among the part's L frames and the offset.
        if (files_ == 0 || task.name != last_file_) {
          Write();
          out_ += 'L';
          out_ += task.name;
          out_ += '\0';
          last_file_ = task.name;
          ++files_;
        }
        AppendDecimal(record_, files_ - 1);
        record_ += ' ';
        AppendDecimal(record_, a.offset);
      } else {
        AppendRecord(record_, o_, task.name, a);
      }
      if (!sorted_->Add(a.text, record_)) Fail(sorted_->Error());
      continue;
    }
    if (o_.unique && !o_.count && !o_.frame) {  // a part of a run keeps its own set
      Unique(task.name, a);
      continue;
    }
    if (o_.unique && !seen_.insert(a.text).second) continue;
    ++any_;
    if (o_.count) {
      if (o_.frame && o_.unique) {
        // Each address the file adds; --merge counts those new to the run.
        out_ += 'R';
        out_ += a.text;
        out_ += '\0';
        out_ += "0";
        out_ += '\0';
        continue;
      }
      ++count_;
      continue;
    }
    Record(task.name, a);
  }
  MaybeFlush();
}

void Writer::Unique(const std::string& file, const Address& a) {
  if (later_ == nullptr) {
    if (!seen_.insert(a.text).second) return;
    ++any_;
    Record(file, a);
    seen_bytes_ += SeenCost(a.text);
    if (seen_bytes_ >= seen_limit_) later_ = std::make_unique<ExternalSort>(ExternalSort::RunBytes(), true);
    return;
  }
  if (seen_.count(a.text) != 0) return;
  ++any_;
  record_.clear();
  AppendNumber(record_, later_number_++);
  AppendRecord(record_, o_, file, a);
  if (!later_->Add(a.text, record_)) Fail(later_->Error());
}

void Writer::TaskDone(const Task& task) {
  if (o_.count && o_.frame) {
    if (task.message.empty() && count_ != 0) {
      out_ += 'N';
      out_ += std::to_string(count_);
      out_ += '\0';
    }
    count_ = 0;
  } else if (o_.count) {
    NoteName(o_, task.name);
    if (task.message.empty()) {
      switch (o_.format) {
        case Format::kText:
          if (!task.standard_input || o_.with_filename) {
            out_ += task.name;
            out_ += ':';
          }
          out_ += std::to_string(count_);
          break;
        case Format::kCsv:
          AppendCsvField(out_, task.name);
          out_ += ',';
          out_ += std::to_string(count_);
          break;
        case Format::kJsonl:
          out_ += "{\"file\":";
          AppendJsonString(out_, task.name);
          out_ += ",\"count\":";
          out_ += std::to_string(count_);
          out_ += '}';
          break;
      }
      out_ += eol_;
    }
    count_ = 0;
  }
  MaybeFlush();
}

void Writer::Finish() {
  auto emit = [&](std::string_view key, std::string_view record) {
    if (o_.frame && sorted_) {
      out_ += 'K';
      out_ += key;
      out_ += '\0';
      out_ += record;
      out_ += '\0';
    } else if (o_.frame) {
      Keyed(key, record);
    } else {
      out_ += record;
    }
    MaybeFlush();
  };
  if (sorted_ && !sorted_->Finish(emit)) Fail(sorted_->Error());
  if (later_) {
    // Each later address once, then back in the order of the output.
    seen_ = {};
    ExternalSort in_order(ExternalSort::RunBytes(), false);
    bool added = true;
    const bool read = later_->Finish([&](std::string_view, std::string_view record) {
      if (added) added = in_order.Add(record.substr(0, 8), record.substr(8));
    });
    if (!read) Fail(later_->Error());
    if (!added || !in_order.Finish(emit)) Fail(in_order.Error());
  }
  Flush();
}

void Writer::Formatted(std::string& records, uint64_t addresses) {
  any_ += addresses;
  count_ += addresses;
  if (out_.empty() && records.size() >= (1 << 16)) {
    Emit(records.data(), records.size());
    return;
  }
  out_ += records;
  MaybeFlush();
}

bool Writer::CopyFormatted(std::FILE* file) {
  Write();
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::string block;
  for (uint64_t size; std::fread(&size, sizeof size, 1, file) == 1;) {
    block.resize(size);
    if (std::fread(block.data(), 1, size, file) != size) return false;
    Emit(block.data(), block.size());
  }
  return !std::ferror(file);
}

void Writer::Flush() {
  Write();
}

void Writer::Write() {
  Emit(out_.data(), out_.size());
  out_.clear();
}

void Writer::Frame(const std::string& frame) {
  Write();
  WriteBytes(frame.data(), frame.size());
}

void Writer::Emit(const char* data, size_t size) {
  if (size == 0) return;
  if (FramesRecords() && !LeanFrames(o_)) {
    const std::string head = 'D' + std::to_string(size) + '\0';
    WriteBytes(head.data(), head.size());
  }
  WriteBytes(data, size);
}

void Writer::WriteBytes(const char* data, size_t size, char end) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing more can be printed: the run ends at once. A regular file
      // (a full disk, a size limit) is cut back to the end of the last
      // record of this block that got in whole (to the block's start when
      // record ends cannot be told from line breaks in names); the
      // position is the file's end after the part also when it is open
      // for appending.
      const int error = n < 0 ? errno : EIO;
      struct stat st {};
      if (done > 0 && ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        size_t keep = 0;
        if (end != '\n' || !gBreakInName) {
          const void* last = ::memrchr(data, end, done);
          if (last != nullptr) keep = static_cast<size_t>(static_cast<const char*>(last) - data) + 1;
        }
        const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
        const auto cut = static_cast<off_t>(done - keep);
        if (cut > 0 && at >= cut && at <= st.st_size && ::ftruncate(STDOUT_FILENO, at - cut) == 0)
          ::lseek(STDOUT_FILENO, at - cut, SEEK_SET);
      }
      std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(error));
      std::_Exit(2);
    }
    done += static_cast<size_t>(n);
  }
}

void Writer::Record(const std::string& file, const Address& a) {
  if (o_.frame && (o_.sort || o_.unique)) {
    record_.clear();
    AppendRecord(record_, o_, file, a);
    Keyed(a.text, record_);
    return;
  }
  AppendRecord(out_, o_, file, a);
}

void Writer::Keyed(std::string_view address, std::string_view record) {
  // The record after its address and size.
  out_ += 'R';
  out_ += address;
  out_ += '\0';
  out_ += std::to_string(record.size());
  out_ += '\0';
  out_ += record;
}

void Writer::AppendRecord(std::string& out, const Options& o, const std::string& file, uint64_t offset,
                          std::string_view address) {
  AppendRecordHead(out, o, file);
  AppendRecordTail(out, o, offset, address);
}

void Writer::AppendRecordHead(std::string& out, const Options& o, const std::string& file) {
  if (o.with_filename || o.format != Format::kText) NoteName(o, file);
  switch (o.format) {
    case Format::kText:
      if (o.with_filename) {
        out += file;
        out += ':';
      }
      break;
    case Format::kCsv:
      AppendCsvField(out, file);
      out += ',';
      break;
    case Format::kJsonl:
      out += "{\"file\":";
      AppendJsonString(out, file);
      out += ",\"offset\":";
      break;
  }
}

void Writer::AppendRecordTail(std::string& out, const Options& o, uint64_t offset, std::string_view address) {
  switch (o.format) {
    case Format::kText:
      out += address;
      break;
    case Format::kCsv:
      AppendDecimal(out, offset);
      out += ',';
      out += address;  // address characters need no quotes
      break;
    case Format::kJsonl:
      AppendDecimal(out, offset);
      out += ",\"address\":\"";
      out += address;  // address characters need no escapes
      out += "\"}";
      break;
  }
  out += o.crlf ? "\r\n" : "\n";
}

void Writer::AppendLeanFrame(std::string& out, const std::string& file, const std::vector<Address>& found) {
  if (found.empty()) return;
  std::string& entries = LeanScratch();
  entries.clear();
  uint64_t last = 0;
  for (const Address& a : found) {
    // Offsets grow within a file; a step back (never seen) is written signed.
    if (a.offset >= last) {
      AppendDecimal(entries, a.offset - last);
    } else {
      entries += '-';
      AppendDecimal(entries, last - a.offset);
    }
    entries += ' ';
    entries += a.text;
    entries += '\n';
    last = a.offset;
  }
  out += 'A';
  out += file;
  out += '\0';
  AppendDecimal(out, entries.size());
  out += '\0';
  out += entries;
}

void Writer::MaybeFlush() {
  if (out_.size() >= (1 << 16)) Write();
}

}  // namespace emailextract
