// The output of a run: the addresses of each task, in the order the writer
// is given them, as text ("ADDR" or "FILE:ADDR"), CSV (file, offset,
// address) or JSON lines, or one count a file with --count. --unique drops
// an address seen before, --sort holds every address to the end and writes
// them in byte order; both in a bounded amount of memory (ExternalSort).
// Output is gathered in a buffer and written to standard output in large
// blocks of whole records; Flush writes what is gathered, so that messages
// on standard error come in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ExternalSort.h"
#include "Options.h"
#include "Scan.h"
#include "Task.h"

namespace emailextract {

class Writer {
 public:
  explicit Writer(const Options& o);

  // The CSV header line, if any.
  void Header();
  // The addresses of `task`, in order; more may follow for the same task.
  void Addresses(const Task& task, std::vector<Address>& found);
  // Records that a worker formatted already (see FormatsInWorkers), standing
  // for `addresses` addresses; more may follow for the same task.
  void Formatted(std::string& records, uint64_t addresses);
  // The formatted records a worker put in a temporary file (blocks of whole
  // records, each after its length as a uint64_t), copied as they are.
  bool CopyFormatted(std::FILE* file);
  // The end of `task`: its count with --count.
  void TaskDone(const Task& task);
  // The end of the run: the held addresses with --sort, then all to stdout.
  void Finish();
  // Writes what is gathered to standard output. A write error is named on
  // standard error and ends the process with status 2.
  void Flush();
  // Writes `size` bytes of whole records, each ending with `end`, to
  // standard output, or names the error and ends the process with status 2;
  // a regular file then ends with the last whole record that got in.
  static void WriteBytes(const char* data, size_t size, char end = '\n');

  bool Found() const { return any_ > 0; }

  // The machine form (--frame), for a run cut into parts whose outputs one
  // --merge joins: a sequence of frames, each a letter, its fields and
  // nothing between frames:
  //   D<size>\0<records>           records in the output's form
  //   A<file>\0<size>\0<entries>    addresses of one file, for --merge to
  //                                 render: "OFFSET ADDRESS\n" each, the
  //                                 offset after the first one's as the
  //                                 distance from the one before (LeanFrames)
  //   R<address>\0<size>\0<record>  one record and its key (--unique, and
  //                                 --sort --count, where it is empty)
  //   L<file>\0                     the next file of this part's K frames
  //                                 (numbered from 0 in their order)
  //   K<address>\0<file> <offset>\0  one address with --sort (not --count),
  //                                 for --merge to render
  //   N<count>\0                    addresses to add to the file's count
  //   T<name>\0<fields>\n           the end of a file: space-separated
  //                                 key=value notes (see main)
  // No CSV header. Frame writes one frame as it is, after what is gathered.
  void Frame(const std::string& frame);

  // Whether workers may format the records themselves: each record depends
  // on its file and address alone (no --unique, no --sort).
  static bool FormatsInWorkers(const Options& o) { return !o.unique && !o.sort; }
  // Appends the record of `a` found in `file` (not for --count).
  static void AppendRecord(std::string& out, const Options& o, const std::string& file, const Address& a) {
    AppendRecord(out, o, file, a.offset, a.text);
  }
  static void AppendRecord(std::string& out, const Options& o, const std::string& file, uint64_t offset,
                           std::string_view address);
  // A record in two parts: what depends on its file alone, then the rest.
  static void AppendRecordHead(std::string& out, const Options& o, const std::string& file);
  static void AppendRecordTail(std::string& out, const Options& o, uint64_t offset, std::string_view address);

  // Whether --frame sends records as A frames: where each record repeats
  // its file's name or offset (CSV, JSON lines, -H), the offset and the
  // address alone are about half the bytes to move to --merge.
  static bool LeanFrames(const Options& o) {
    return o.frame && FormatsInWorkers(o) && !o.count && (o.format != Format::kText || o.with_filename);
  }
  // Appends one A frame holding `found`, addresses of `file` in order.
  static void AppendLeanFrame(std::string& out, const std::string& file, const std::vector<Address>& found);

 private:
  void Record(const std::string& file, const Address& a);
  // --frame with --sort or --unique: an R frame, the record with its key.
  void Keyed(std::string_view address, std::string_view record);
  void Unique(const std::string& file, const Address& a);
  void MaybeFlush();
  void Write();
  // Ends the run at once after a temporary file failed: what is gathered is
  // written, `message` named, status 2.
  [[noreturn]] void Fail(const std::string& message);
  // Writes what is gathered as it goes out: in D frames when --frame
  // passes records through (no key, no count) and they are not in A frames
  // already, else as it is.
  void Emit(const char* data, size_t size);
  // --frame without a key or a count: records go out in D frames.
  bool FramesRecords() const { return o_.frame && !o_.sort && !o_.unique && !o_.count; }

  const Options& o_;
  const char* eol_;
  std::string out_;
  std::string record_;
  // --unique: the addresses seen, until they hold seen_limit_ bytes; later
  // addresses not among them wait in later_ (each once, with its number in
  // the output's order) for the end.
  std::unordered_set<std::string> seen_;
  size_t seen_bytes_ = 0;
  size_t seen_limit_;
  std::unique_ptr<ExternalSort> later_;
  uint64_t later_number_ = 0;
  // --sort: the records by address.
  std::unique_ptr<ExternalSort> sorted_;
  // --frame --sort: the files named in L frames so far, the last of them.
  uint64_t files_ = 0;
  std::string last_file_;
  size_t any_ = 0;
  size_t count_ = 0;
};

}  // namespace emailextract
