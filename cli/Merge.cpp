// The frames are read through a buffer of their own (standard input and,
// with --sort, one file per part); records are copied to the writer as they
// are, the addresses of A frames rendered by the writer's own rules. --unique
// keeps a set of the addresses seen, --sort merges the parts' sorted
// records with a heap, ties in the parts' order, which is the order of
// occurrence: the part that comes first in the run holds the earlier ones.
#include "Merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Writer.h"

namespace emailextract {
namespace {

// Reads a stream of frames.
class FrameReader {
 public:
  explicit FrameReader(int fd, size_t size = 1 << 20) : fd_(fd), buffer_(size, '\0') {}

  // The next byte, or -1 at the end.
  int Get() {
    if (at_ == have_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  // Appends the bytes up to `stop` to `out` and drops `stop`; false at the
  // end before it.
  bool Until(char stop, std::string& out) {
    for (;;) {
      if (at_ == have_ && !Fill()) return false;
      const char* from = buffer_.data() + at_;
      const void* hit = std::memchr(from, stop, have_ - at_);
      if (hit != nullptr) {
        const size_t n = static_cast<size_t>(static_cast<const char*>(hit) - from);
        out.append(from, n);
        at_ += n + 1;
        return true;
      }
      out.append(from, have_ - at_);
      at_ = have_;
    }
  }
  // Appends `n` bytes to `out`; false at the end before them.
  bool Exact(size_t n, std::string& out) {
    while (n > 0) {
      if (at_ == have_ && !Fill()) return false;
      const size_t take = std::min(n, have_ - at_);
      out.append(buffer_.data() + at_, take);
      at_ += take;
      n -= take;
    }
    return true;
  }
  // A decimal number ended by NUL.
  bool Number(uint64_t& n) {
    field_.clear();
    if (!Until('\0', field_) || field_.empty()) return false;
    char* end = nullptr;
    n = std::strtoull(field_.c_str(), &end, 10);
    return *end == '\0';
  }
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

 private:
  bool Fill() {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) return false;
      at_ = 0;
      have_ = static_cast<size_t>(n);
      return true;
    }
  }

  int fd_;
  std::string buffer_;
  std::string field_;
  size_t at_ = 0;
  size_t have_ = 0;
  int error_ = 0;
};

std::map<std::string, uint64_t> ParseFields(const std::string& text) {
  std::map<std::string, uint64_t> fields;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos)
      fields[item.substr(0, eq)] = std::strtoull(item.c_str() + eq + 1, nullptr, 10);
  }
  return fields;
}

// One part's file of frames (--sort): its keyed records in order.
struct Run {
  explicit Run(int fd) : reader(fd, 1 << 16) {}
  FrameReader reader;
  std::string key;
  std::string record;
  std::vector<std::string> heads;  // of the files its L frames name
  bool ok = true;                  // false when the file ends inside a frame
};

class Merger {
 public:
  Merger(const Options& o, const MergeHooks& hooks) : o_(o), hooks_(hooks), writer_(o) {}

  bool Run() {
    writer_.Header();
    FrameReader in(STDIN_FILENO);
    std::vector<std::string> heads;
    if (!Frames(in, false, heads))
      return Failed(in.failed() ? std::strerror(in.error()) : "not the machine form");
    if (!runs_.empty() && !MergeRuns()) return false;
    writer_.Finish();
    return true;
  }

 private:
  bool Failed(const std::string& what) {
    writer_.Flush();
    std::fprintf(stderr, "%s: --merge: %s\n", kProgram, what.c_str());
    return false;
  }

  // Takes the frames of `in` to its end; `run` for a part's file, whose
  // keyed records are left for MergeRuns. `heads` holds the first part of
  // the records of each file its L frames name.
  bool Frames(FrameReader& in, bool run, std::vector<std::string>& heads) {
    std::string a, b;
    for (;;) {
      const int letter = in.Get();
      if (letter < 0) return !in.failed();
      a.clear();
      b.clear();
      uint64_t n = 0;
      switch (letter) {
        case 'D':
          if (!in.Number(n) || !in.Exact(n, a)) return false;
          writer_.Formatted(a, 0);
          break;
        case 'A':
          if (!in.Until('\0', a) || !in.Number(n) || !in.Exact(n, b)) return false;
          if (!Render(a, b)) return false;
          break;
        case 'R':
          if (!in.Until('\0', a) || !in.Number(n) || !in.Exact(n, b)) return false;
          if (run) break;
          if (o_.unique && !seen_.insert(a).second) break;
          if (o_.count) {
            ++count_;
          } else {
            writer_.Formatted(b, 0);
          }
          break;
        case 'L':
          if (!in.Until('\0', a)) return false;
          heads.emplace_back();
          Writer::AppendRecordHead(heads.back(), o_, a);
          break;
        case 'K':
          if (!in.Until('\0', a) || !in.Until('\0', b)) return false;
          if (run) break;
          if (o_.unique && !seen_.insert(a).second) break;
          rendered_.clear();
          if (!RenderKeyed(heads, a, b, rendered_)) return false;
          writer_.Formatted(rendered_, 0);
          break;
        case 'N':
          if (!in.Number(n)) return false;
          count_ += n;
          break;
        case 'T':
          if (!in.Until('\0', a) || !in.Until('\n', b)) return false;
          FileDone(a, ParseFields(b));
          break;
        case 'M':
          if (!in.Number(n) || !in.Exact(n, a)) return false;
          writer_.Flush();
          std::fwrite(a.data(), 1, a.size(), stderr);
          std::fflush(stderr);
          break;
        case 'W':
          if (!in.Until('\n', a)) return false;
          hooks_.walk(ParseFields(a));
          break;
        case 'I': {
          // A part's file read in its place, then deleted.
          if (run || !in.Until('\0', a)) return false;
          const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return Failed(a + ": " + std::strerror(errno));
          FrameReader part(fd);
          std::vector<std::string> part_heads;
          const bool ok = Frames(part, false, part_heads);
          ::close(fd);
          ::unlink(a.c_str());
          if (!ok) return Failed(a + ": not the machine form");
          break;
        }
        case 'F': {
          if (run || !in.Until('\0', a)) return false;
          const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return Failed(a + ": " + std::strerror(errno));
          auto part = std::make_unique<struct Run>(fd);
          if (!Frames(part->reader, true, part->heads)) return Failed(a + ": not the machine form");
          ::lseek(fd, 0, SEEK_SET);
          part->reader = FrameReader(fd, 1 << 16);
          runs_.push_back(std::move(part));
          break;
        }
        default:
          return false;
      }
    }
  }

  // An A frame's entries, the addresses of `file`, as records; false when
  // they are not "OFFSET ADDRESS\n" each.
  bool Render(const std::string& file, const std::string& entries) {
    rendered_.clear();
    head_.clear();
    Writer::AppendRecordHead(head_, o_, file);
    uint64_t offset = 0;
    const char* at = entries.data();
    const char* end = at + entries.size();
    while (at != end) {
      const bool back = *at == '-';
      if (back) ++at;
      uint64_t step = 0;
      const char* digits = at;
      while (at != end && *at >= '0' && *at <= '9') step = step * 10 + static_cast<uint64_t>(*at++ - '0');
      if (at == digits || at == end || *at != ' ') return false;
      offset = back ? offset - step : offset + step;
      const char* address = ++at;
      const void* line_end = std::memchr(address, '\n', static_cast<size_t>(end - address));
      if (line_end == nullptr) return false;
      at = static_cast<const char*>(line_end);
      rendered_ += head_;
      Writer::AppendRecordTail(rendered_, o_, offset,
                               std::string_view(address, static_cast<size_t>(at - address)));
      ++at;
    }
    writer_.Formatted(rendered_, 0);
    return true;
  }

  // Appends the record of a K frame's `address` and "FILE OFFSET" `place`;
  // false when `place` is not that.
  bool RenderKeyed(const std::vector<std::string>& heads, const std::string& address,
                   const std::string& place, std::string& out) {
    char* end = nullptr;
    const uint64_t file = std::strtoull(place.c_str(), &end, 10);
    if (end == place.c_str() || *end != ' ' || file >= heads.size()) return false;
    const char* digits = end + 1;
    const uint64_t offset = std::strtoull(digits, &end, 10);
    if (end == digits || *end != '\0') return false;
    out += heads[file];
    Writer::AppendRecordTail(out, o_, offset, address);
    return true;
  }

  // A T frame: the notes of a file, or of one of its ranges.
  void FileDone(const std::string& name, const std::map<std::string, uint64_t>& f) {
    auto has = [&](const char* key) {
      const auto it = f.find(key);
      return it != f.end() && it->second != 0;
    };
    auto offset = [&](const char* key) {
      const auto it = f.find(key);
      return it != f.end() ? it->second : kNoOffset;
    };
    if (!pending_) {
      file_ = Task();
      file_.name = name;
      file_.standard_input = has("in");
      file_.skip = has("skip");
      file_.walked = has("walked");
    }
    if (has("err")) file_.message = name;
    ScanNotes& n = file_.notes;
    n.passed_over = n.passed_over || has("passed");
    n.is_output = n.is_output || has("output");
    // The first of each in the file: the earliest range tells.
    if (n.nul_at == kNoOffset) n.nul_at = offset("nul");
    if (n.malformed_at == kNoOffset) n.malformed_at = offset("bad");
    pending_ = has("more");
    if (pending_) return;
    if (!file_.skip && !n.passed_over && !n.is_output) {
      if (o_.count) {
        std::string none;
        writer_.Formatted(none, count_);
      }
      writer_.TaskDone(file_);
    }
    count_ = 0;
    hooks_.file_done(file_);
  }

  // Merges the parts' sorted records, ties in the parts' order.
  bool MergeRuns() {
    auto next = [&](struct Run& r) {
      for (;;) {
        const int letter = r.reader.Get();
        if (letter < 0) return false;
        std::string skip;
        uint64_t n = 0;
        bool ok = true;
        switch (letter) {
          case 'R':
            r.key.clear();
            r.record.clear();
            if (r.reader.Until('\0', r.key) && r.reader.Number(n) && r.reader.Exact(n, r.record)) return true;
            ok = false;
            break;
          case 'D':
            ok = r.reader.Number(n) && r.reader.Exact(n, skip);
            break;
          case 'A':
            ok = r.reader.Until('\0', skip) && r.reader.Number(n) && r.reader.Exact(n, skip);
            break;
          case 'K':
            r.key.clear();
            r.record.clear();
            if (r.reader.Until('\0', r.key) && r.reader.Until('\0', skip) &&
                RenderKeyed(r.heads, r.key, skip, r.record))
              return true;
            ok = false;
            break;
          case 'L':
            ok = r.reader.Until('\0', skip);
            break;
          case 'N':
            ok = r.reader.Number(n);
            break;
          case 'T':
            ok = r.reader.Until('\0', skip) && r.reader.Until('\n', skip);
            break;
          default:
            ok = false;
        }
        if (!ok) {
          r.ok = false;
          return false;
        }
      }
    };
    auto later = [&](size_t a, size_t b) {
      const int c = runs_[a]->key.compare(runs_[b]->key);
      return c > 0 || (c == 0 && a > b);
    };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
    for (size_t i = 0; i < runs_.size(); ++i) {
      if (next(*runs_[i])) heap.push(i);
    }
    std::string last;
    bool any = false;
    while (!heap.empty()) {
      const size_t i = heap.top();
      heap.pop();
      struct Run& r = *runs_[i];
      if (!(o_.unique && any && r.key == last)) {
        writer_.Formatted(r.record, 0);
        if (o_.unique) last = r.key;
        any = true;
      }
      if (next(r)) heap.push(i);
    }
    for (const auto& r : runs_) {
      if (!r->ok) return Failed("a part's file ends inside a frame");
    }
    return true;
  }

  const Options& o_;
  const MergeHooks& hooks_;
  Writer writer_;
  std::unordered_set<std::string> seen_;
  std::vector<std::unique_ptr<struct Run>> runs_;
  std::string rendered_;
  std::string head_;
  uint64_t count_ = 0;
  Task file_;
  bool pending_ = false;
};

}  // namespace

bool Merge(const Options& o, const MergeHooks& hooks) {
  Options out = o;
  out.frame = false;
  Merger merger(out, hooks);
  return merger.Run();
}

std::string NoteFields(const Task& task, bool more) {
  std::string f;
  auto flag = [&](const char* key, bool on) {
    if (!on) return;
    if (!f.empty()) f += ' ';
    f += key;
    f += "=1";
  };
  flag("in", task.standard_input);
  flag("err", !task.message.empty());
  flag("skip", task.skip);
  flag("walked", task.walked);
  flag("passed", task.notes.passed_over);
  flag("output", task.notes.is_output);
  flag("more", more);
  for (const auto& [key, at] :
       {std::pair{"nul", task.notes.nul_at}, std::pair{"bad", task.notes.malformed_at}}) {
    if (at == kNoOffset) continue;
    if (!f.empty()) f += ' ';
    f += key;
    f += '=';
    f += std::to_string(at);
  }
  return f;
}

}  // namespace emailextract
