// Each record is appended to one buffer in its format and the buffer goes
// to standard output once it holds 64 KiB; a failed write ends the process
// with status 2 at once, named on standard error. With --count a file's addresses
// are only counted; with --unique a set of the addresses seen decides; with
// --sort the records are held and stably sorted at the end, so equal
// addresses keep their order of occurrence.
#include "Writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Output.h"

namespace emailextract {

void Writer::Header() {
  if (o_.format == Format::kCsv && !o_.frame) {
    out_ += o_.count ? "file,count" : "file,offset,address";
    out_ += eol_;
  }
}

void Writer::Addresses(const Task& task, std::vector<Address>& found) {
  for (Address& a : found) {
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
    if (o_.sort) {
      held_.push_back({task.name, std::move(a)});
      continue;
    }
    Record(task.name, a);
  }
  MaybeFlush();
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
  if (o_.sort) {
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.address.text < b.address.text; });
    for (const Held& h : held_) {
      Record(h.file, h.address);
      MaybeFlush();
    }
    held_.clear();
  }
  Flush();
}

void Writer::Formatted(std::string& records, uint64_t addresses) {
  any_ += addresses;
  count_ += addresses;
  if (out_.empty() && records.size() >= (1 << 16)) {
    WriteBytes(records.data(), records.size());
    return;
  }
  out_ += records;
  MaybeFlush();
}

bool Writer::CopyFormatted(std::FILE* file) {
  Write();
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::string block(1 << 20, '\0');
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file)) > 0) WriteBytes(block.data(), n);
  return !std::ferror(file);
}

void Writer::Flush() {
  Write();
}

void Writer::Write() {
  WriteBytes(out_.data(), out_.size());
  out_.clear();
}

void Writer::Frame(const std::string& frame) {
  Write();
  WriteAll(frame.data(), frame.size());
}

void Writer::WriteBytes(const char* data, size_t size) {
  if (size == 0) return;
  if (FramesRecords()) {
    const std::string head = 'D' + std::to_string(size) + '\0';
    WriteAll(head.data(), head.size());
  }
  WriteAll(data, size);
}

void Writer::WriteAll(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing more can be printed: the run ends at once.
      std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(n < 0 ? errno : EIO));
      std::_Exit(2);
    }
    done += static_cast<size_t>(n);
  }
}

void Writer::Record(const std::string& file, const Address& a) {
  if (o_.frame && (o_.sort || o_.unique)) {
    // Keyed: the record after its address and size.
    std::string record;
    AppendRecord(record, o_, file, a);
    out_ += 'R';
    out_ += a.text;
    out_ += '\0';
    out_ += std::to_string(record.size());
    out_ += '\0';
    out_ += record;
    return;
  }
  AppendRecord(out_, o_, file, a);
}

void Writer::AppendRecord(std::string& out, const Options& o, const std::string& file, const Address& a) {
  const char* eol = o.crlf ? "\r\n" : "\n";
  switch (o.format) {
    case Format::kText:
      if (o.with_filename) {
        out += file;
        out += ':';
      }
      out += a.text;
      break;
    case Format::kCsv:
      AppendCsvField(out, file);
      out += ',';
      out += std::to_string(a.offset);
      out += ',';
      out += a.text;  // address characters need no quotes
      break;
    case Format::kJsonl:
      out += "{\"file\":";
      AppendJsonString(out, file);
      out += ",\"offset\":";
      out += std::to_string(a.offset);
      out += ",\"address\":\"";
      out += a.text;  // address characters need no escapes
      out += "\"}";
      break;
  }
  out += eol;
}

void Writer::MaybeFlush() {
  if (out_.size() >= (1 << 16)) Write();
}

}  // namespace emailextract
