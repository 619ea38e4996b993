// The two tables of email_compare: the realistic folder (every engine and
// tool: MB/s, memory, whether it finds our matches) and the adversarial
// files at 1x, 2x and 4x (time per pass and its growth per doubling).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Engines.h"
#include "Harness.h"
#include "ReadText.h"
#include "TextDecode.h"

namespace fs = std::filesystem;

namespace emailbench {

using namespace extract;

namespace {

// One row of the realistic folder's table.
struct Row {
  std::string label;
  Outcome o;
  // Input bytes the runs covered, the numerator of MB/s. It must shrink along with the file list
  // when an engine is measured on a subset.
  double bytes = 0;
  std::string note;
  // Verdict of the match comparison; stays empty for rows that were not compared, such as failed
  // runs and limits.
  std::string same;
  bool count_shown = true;
};

// Prints a failure in the MB/s column and leaves the time, ratio and count blank. An `ours_mbs` of
// 0 means there is nothing to compare with, which also leaves the ratio blank.
void PrintRealRow(const Row& r, double ours_mbs) {
  std::string mbs, med, ratio, mem, count;
  if (r.o.ran) {
    double m = r.o.Median();
    // 50 MB at a median of 0.02 s is 2500 MB/s; one decimal is kept below 10.
    double v = r.bytes / kMB / m;
    mbs = Fixed(v, v < 10 ? 1 : 0);
    med = Fixed(m, 3);
    if (ours_mbs > 0) ratio = Sig3(ours_mbs / v) + "x";
    if (r.count_shown) count = std::to_string(r.o.count);
  } else {
    mbs = r.o.failure;
  }
  if (r.o.hwm_kb > 0) {
    mem = Fixed(r.o.hwm_kb / 1024.0, 0);
    // The child reports its peak once the texts are loaded, and the excess over that is the
    // engine's own. A peak of 30720 KB after a load peak of 20480 KB prints "30 (+10)". Whole
    // processes report no load peak, so they get no bracket.
    if (r.o.load_hwm_kb > 0)
      mem += " (+" + Fixed(std::max(0L, r.o.hwm_kb - r.o.load_hwm_kb) / 1024.0, 0) + ")";
  }
  std::printf("%s %s %s %s %s %s %s %s\n", Pad(r.label, 34).c_str(), Pad(mbs, 9, true).c_str(),
              Pad(med, 9, true).c_str(), Pad(r.o.ran ? std::to_string(r.o.runs.size()) : "", 4, true).c_str(),
              Pad(ratio, 8, true).c_str(), Pad(mem, 14, true).c_str(), Pad(count, 9, true).c_str(),
              r.same.c_str());
  if (!r.note.empty()) std::printf("%s   %s\n", std::string(34, ' ').c_str(), r.note.c_str());
}

}  // namespace

// Runs the in-process engines first, then the whole processes, and prints at the end. The matches
// of the first compared row serve as reference for the rows after it.
void RunReal(const Options& opt) {
  std::string dir = opt.corpus + "/real";
  std::vector<std::string> files = ListFiles(dir);
  if (files.empty()) {
    std::printf("no files in %s\n", dir.c_str());
    return;
  }
  double total = 0;
  for (const auto& f : files) total += static_cast<double>(FileSize(f));
  std::string list = WriteList(opt, "real", files);
  {
    // Once through every file, so that every engine and tool finds them in
    // the page cache.
    std::string bytes;
    for (const auto& f : files) ReadFileStart(f.c_str(), static_cast<size_t>(FileSize(f)), bytes);
  }
  std::fprintf(stderr, "realistic folder: %zu files, %.1f MB\n", files.size(), total / kMB);

  // Rows are held back until everything has run, because the ratio column needs our own speed
  // before the first row can be printed.
  std::vector<Row> scan_rows, process_rows, limit_rows;
  // Every engine's matches are compared with ours; should ours not finish,
  // with the first engine that did.
  MatchMap ref;
  std::string ref_label;
  // An empty `ref_label` means there is no reference yet, so the first row passed in becomes it.
  // The order of the calls therefore decides who is the reference, and callers pass only rows
  // whose run succeeded. `on` names the files that row was run over.
  auto check = [&](Row& row, const std::vector<std::string>& on) {
    MatchMap m = ReadMatches(row.o.out_path);
    if (ref_label.empty()) {
      ref = std::move(m);
      ref_label = row.label;
      row.same = row.label.rfind("ours:", 0) == 0 ? "(reference)" : "(reference: no result of ours)";
      return;
    }
    row.same = Compare(ref, m, on);
    // Names the reference when it isn't ours, since the column heading says "same as ours".
    if (ref_label.rfind("ours:", 0) != 0) row.same += " (vs " + ref_label + ")";
  };
  for (const auto& e : Engines()) {
    if (!Wanted(opt, e.id)) continue;
    std::fprintf(stderr, "  %s ...\n", e.label);
    Row row{e.label, RunChild(opt, e.id, list, opt.runs, opt.budget, opt.real_timeout, "real"), total, "",
            ""};
    if (std::string(e.id) == "std-regex" && !row.o.ran) {
      // std::regex recurses once per character it repeats over and
      // overflows the stack on long runs; measure it where it survives.
      std::vector<std::string> small;
      double small_bytes = 0;
      for (const auto& f : files)
        if (FileSize(f) <= opt.std_regex_cap) {
          small.push_back(f);
          small_bytes += static_cast<double>(FileSize(f));
        }
      // Copied before the second run overwrites `row.o`, because the note still has to give the
      // first failure.
      std::string why = row.o.failure;
      std::fprintf(stderr, "  %s on the whole folder: %s; again on files <= %llu KB\n", e.label, why.c_str(),
                   static_cast<unsigned long long>(opt.std_regex_cap / 1024));
      // The separate tag gives this run its own list and output file, apart from those of the
      // whole folder.
      row.o = RunChild(opt, e.id, WriteList(opt, "real-small", small), opt.runs, opt.budget, opt.real_timeout,
                       "real-small");
      row.bytes = small_bytes;
      row.note = "whole folder: " + why + "; figures for the " + std::to_string(small.size()) + " of " +
                 std::to_string(files.size()) + " files <= " + std::to_string(opt.std_regex_cap / 1024) +
                 " KB (" + Fixed(small_bytes / kMB, 1) + " MB)";
      // A run over the small files may be checked against a reference but must not become one: it
      // lacks the larger files' matches, and later rows would be reported as different.
      if (row.o.ran && !ref_label.empty()) check(row, small);
    } else if (row.o.ran && !e.limit) {
      check(row, files);
    }
    // Limit rows show a count only when their id contains "at"; for the others the column stays
    // blank.
    row.count_shown = !e.limit || std::string(e.id).find("at") != std::string::npos;
    (e.limit ? limit_rows : scan_rows).push_back(std::move(row));
  }

  // Whole processes over the folder, output to a file.
  struct Tool {
    // `name` becomes part of the output file's name, so it has to differ between tools. An empty
    // `argv` marks a tool that was not found.
    std::string label, name;
    std::vector<std::string> argv;
  };
  std::vector<Tool> tools;
  // Added ahead of the other tools, so that if no in-process engine has set the reference, our own
  // process is the first to get the chance.
  if (Wanted(opt, "ours-process"))
    tools.push_back({"ours: --extract (1 thread)", "ours-process", {opt.self, "--extract", dir}});
  std::string rg = FindTool("rg"), grep = FindTool("grep");
  if (Wanted(opt, "rg"))
    tools.push_back(
        {"rg -o (all cores)", "rg", rg.empty() ? std::vector<std::string>{} : RgCommand(rg, dir)});
  // The one id "grep" switches on both locale variants.
  if (Wanted(opt, "grep")) {
    tools.push_back(
        {"grep -oE", "grep", grep.empty() ? std::vector<std::string>{} : GrepCommand(grep, dir, false)});
    tools.push_back({"grep -oE (LC_ALL=C)", "grep-c",
                     grep.empty() ? std::vector<std::string>{} : GrepCommand(grep, dir, true)});
  }
  for (const auto& t : tools) {
    std::fprintf(stderr, "  %s ...\n", t.label.c_str());
    Row row{t.label, {}, total, "", ""};
    if (t.argv.empty()) {
      row.o.failure = "not installed";
    } else {
      row.o = RunProcess(opt, t.argv, opt.runs, opt.budget, opt.real_timeout, "real", t.name);
      if (row.o.ran) check(row, files);
    }
    process_rows.push_back(std::move(row));
  }

  // Speed of the first row that ran and whose label starts with `label`. The 0.0 for no such row
  // makes PrintRealRow leave the ratios blank.
  auto mbs_of = [](const std::vector<Row>& rows, const std::string& label) {
    for (const auto& r : rows)
      if (r.label.rfind(label, 0) == 0 && r.o.ran) return r.bytes / kMB / r.o.Median();
    return 0.0;
  };
  // Scans are set against our scan and processes against our process, so start-up and file reading
  // don't distort the ratio.
  double ours_scan = mbs_of(scan_rows, "ours:");
  double ours_proc = mbs_of(process_rows, "ours:");

  std::printf("\nRealistic folder: %zu files, %.1f MB (%s)\n", files.size(), total / kMB, dir.c_str());
  std::printf(
      "MB/s = input bytes / median time; \"ours/peer\" = our MB/s divided by the row's (above 1: we are "
      "faster);\n");
  std::printf(
      "peak MB = the process's peak resident memory (+ what the engine added on top of the loaded "
      "texts).\n\n");
  std::printf("%s %s %s %s %s %s %s %s\n", Pad("scan only, in-process", 34).c_str(),
              Pad("MB/s", 9, true).c_str(), Pad("median s", 9, true).c_str(), Pad("runs", 4, true).c_str(),
              Pad("ours/peer", 8, true).c_str(), Pad("peak MB", 14, true).c_str(),
              Pad("matches", 9, true).c_str(), "same as ours");
  for (const auto& r : scan_rows) PrintRealRow(r, r.label.rfind("ours:", 0) == 0 ? 0 : ours_scan);
  std::printf("\n%s\n", Pad("whole process over the folder", 34).c_str());
  for (const auto& r : process_rows) PrintRealRow(r, r.label.rfind("ours:", 0) == 0 ? 0 : ours_proc);
  std::printf("\n%s  (ours/peer: our scan-only MB/s against the limit's; matches: the '@' found)\n",
              Pad("physical limits", 34).c_str());
  for (const auto& r : limit_rows) PrintRealRow(r, ours_scan);
}

namespace {

// `process` chooses between RunProcess and RunChild; `id` also goes into the output file's name.
struct AdvEngine {
  std::string id, label;
  bool process;
};

}  // namespace

// Groups the files by name and size factor, then runs the engines over each group from the
// smallest size up. An engine that fails or exceeds the time limit at one size is not tried on the
// larger ones.
void RunAdversarial(const Options& opt) {
  std::string dir = opt.corpus + "/adversarial";
  std::vector<std::string> files = ListFiles(dir);
  // NAME-1x.ext, NAME-2x.ext, NAME-4x.ext
  std::map<std::string, std::map<int, std::string>> kinds;
  // The map sorts by name; this keeps the names in the order ListFiles gave them.
  std::vector<std::string> order;
  for (const auto& f : files) {
    std::string stem = fs::path(f).stem().string();
    size_t dash = stem.rfind('-');
    // Skips stems without a dash, without at least one character between dash and "x", or not
    // ending in "x".
    if (dash == std::string::npos || stem.size() < dash + 3 || stem.back() != 'x') continue;
    // The last dash separates the factor, so "long-run-2x" gives the name "long-run" and 2; atoi
    // stops at the "x".
    int factor = std::atoi(stem.c_str() + dash + 1);
    std::string name = stem.substr(0, dash);
    if (!kinds.count(name)) order.push_back(name);
    kinds[name][factor] = f;
  }
  std::string rg = FindTool("rg"), grep = FindTool("grep");
  std::vector<AdvEngine> engines;
  // Limits are left out here, as they don't look for matches that could be compared.
  for (const auto& e : Engines())
    if (!e.limit && Wanted(opt, e.id)) engines.push_back({e.id, e.label, false});
  if (!rg.empty() && Wanted(opt, "rg")) engines.push_back({"rg", "rg -o (process)", true});
  if (!grep.empty() && Wanted(opt, "grep")) {
    engines.push_back({"grep", "grep -oE (process)", true});
    engines.push_back({"grep-c", "grep -oE, LC_ALL=C (process)", true});
  }

  std::printf("\nAdversarial files (%s): milliseconds per pass (median) at 1x, 2x, 4x;\n", dir.c_str());
  std::printf("growth = time factor per doubling, (t4x/t1x)^(1/2) (1.0 to 2.0 is linear, 4.0 quadratic);\n");
  std::printf("+MB/in = memory the engine added at the largest size it finished, per MB of input;\n");
  std::printf("a pass over %.0f s is stopped and larger sizes are skipped.\n", opt.timeout);
  for (const auto& name : order) {
    // The map is ordered by factor, so the loops below go from the smallest file to the largest.
    const auto& sizes = kinds[name];
    std::string head = name + " (";
    for (const auto& [factor, f] : sizes)
      head += (factor == sizes.begin()->first ? "" : " / ") + Fixed(FileSize(f) / kMB, 2);
    head += " MB)";
    std::printf("\n%s %s %s %s %s %s %s %s\n", Pad(head, 40).c_str(), Pad("1x ms", 9, true).c_str(),
                Pad("2x ms", 9, true).c_str(), Pad("4x ms", 9, true).c_str(), Pad("growth", 7, true).c_str(),
                Pad("+MB/in", 7, true).c_str(), Pad("matches", 9, true).c_str(), "same as ours");
    // Per size: ours, or where ours did not finish the first engine that did.
    std::map<int, MatchMap> reference;
    std::map<int, std::string> reference_label;
    for (const auto& e : engines) {
      std::fprintf(stderr, "  %s: %s ...\n", name.c_str(), e.label.c_str());
      std::map<int, double> t;
      std::string failure, same;
      // Negative means not measured and prints as blank; whole processes stay that way.
      double mem_per_mb = -1;
      uint64_t count = 0;
      bool is_reference = false;
      std::string compared_with;  // a reference other than ours
      for (const auto& [factor, f] : sizes) {
        Outcome o;
        std::string tag = "adv-" + name + "-" + std::to_string(factor);
        if (e.process) {
          auto argv = e.id == "rg" ? RgCommand(rg, f) : GrepCommand(grep, f, e.id == "grep-c");
          // The budget is at most 2 seconds and is checked after a run, so even a slow tool gets
          // one complete run.
          o = RunProcess(opt, argv, 5, std::min(2.0, opt.timeout), opt.timeout, tag, e.id);
        } else {
          o = RunChild(opt, e.id, WriteList(opt, tag, {f}), 9, std::min(2.0, opt.timeout), opt.timeout, tag);
        }
        // Messages about the smallest size carry no prefix; later ones start with, for example,
        // "4x: ".
        std::string at = factor == sizes.begin()->first ? "" : std::to_string(factor) + "x: ";
        if (!o.ran) {
          // Nothing is stored for this size, so its column stays blank while the times of smaller
          // sizes are kept.
          failure = at + o.failure;
          break;
        }
        if (!o.failure.empty()) failure = at + o.failure;  // finished, but too slow to go on
        t[factor] = o.Median();
        count = o.count;
        // 6144 KB added on a 3 MB file gives 2.0. Each larger size overwrites the value, so the
        // largest one finished is what prints.
        if (!e.process && o.load_hwm_kb > 0)
          mem_per_mb = std::max(0L, o.hwm_kb - o.load_hwm_kb) / 1024.0 / (FileSize(f) / kMB);
        MatchMap m = ReadMatches(o.out_path);
        // The reference is chosen per size: an engine compared with ours at 1x can itself become
        // the reference at 4x if ours stopped earlier.
        if (!reference.count(factor)) {
          reference[factor] = std::move(m);
          reference_label[factor] = e.label;
          is_reference = true;
        } else {
          std::string c = Compare(reference[factor], m, {f});
          // Keeps the first difference, at the smallest size where one shows up.
          if (c != "yes" && same.empty()) same = std::to_string(factor) + "x: " + c;
          if (e.id != "ours" && reference_label[factor].rfind("ours:", 0) != 0)
            compared_with = reference_label[factor];
        }
        // Comes after the time and matches are recorded, so a pass that finished too late still
        // counts in the row.
        if (!failure.empty()) break;
      }
      std::string cols[3];
      int k = 0;
      // Other factors are run too but have no column.
      for (int factor : {1, 2, 4}) {
        auto it = t.find(factor);
        cols[k++] = it != t.end() ? Millis(it->second) : "";
      }
      std::string growth;
      // The time at the largest size that finished, since the map ends with the highest factor.
      double largest = t.empty() ? 0 : t.rbegin()->second;
      if (largest > 0 && largest < 0.0005)
        growth = "fast";  // under half a millisecond the noise outweighs the growth
      else if (t.count(1) && t.count(4) && t[1] > 0)
        growth = Fixed(std::sqrt(t[4] / t[1]), 2);
      else if (t.count(1) && t.count(2) && t[1] > 0)
        growth = Fixed(t[2] / t[1], 2);
      // Reached with `same` empty only when no comparison found a difference; an engine that
      // finished no size gets no verdict.
      if (same.empty() && !t.empty()) {
        if (e.id == "ours")
          same = "(reference)";
        else if (is_reference)
          same = "(reference where ours has no result)";
        else if (!compared_with.empty())
          same = "yes (vs " + compared_with + " where ours has no result)";
        else
          same = "yes";
      }
      std::printf("%s %s %s %s %s %s %s %s\n", Pad("  " + e.label, 40).c_str(), Pad(cols[0], 9, true).c_str(),
                  Pad(cols[1], 9, true).c_str(), Pad(cols[2], 9, true).c_str(), Pad(growth, 7, true).c_str(),
                  Pad(mem_per_mb >= 0 ? Fixed(mem_per_mb, 1) : "", 7, true).c_str(),
                  Pad(t.empty() ? "" : std::to_string(count), 9, true).c_str(), same.c_str());
      // The reason goes on a line of its own, so the row above can still show the sizes that did
      // finish.
      if (!failure.empty()) std::printf("%s   -> %s\n", std::string(40, ' ').c_str(), failure.c_str());
    }
  }
}

}  // namespace emailbench
