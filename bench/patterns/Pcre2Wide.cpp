// PCRE2 with its JIT compiler on the 16-bit text, the same units ours
// searches (a translation unit of its own: the code unit width is chosen
// per inclusion of pcre2.h).
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <stdexcept>

#include "Searchers.h"

namespace patternbench {
namespace {

// The four handles are made by Prepare and reused by every search, so Prepare has to succeed
// before Whole or Lines is called.
class Pcre2Wide : public Searcher {
 public:
  // PCRE2's free functions ignore null, so this also works after a Prepare that stopped early.
  ~Pcre2Wide() override {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  std::string Prepare(const Kind& kind) override {
    const Flags f = Flags::Of(kind.modifiers);
    uint32_t options = PCRE2_DOLLAR_ENDONLY;  // $ outside m: the very end only, as ours
    if (f.i) options |= PCRE2_CASELESS;
    if (f.m) options |= PCRE2_MULTILINE;
    if (f.s) options |= PCRE2_DOTALL;
    const std::string expr = kind.expr;
    const std::u16string wide(expr.begin(), expr.end());
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(wide.data()), wide.size(), options, &error, &offset,
                          nullptr);
    if (code_ == nullptr) return "compile error " + std::to_string(error);
    // Without this return, pcre2_match would quietly fall back to the interpreter and the JIT
    // column would show the interpreter's speed.
    if (pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0) return "JIT compilation failed";
    // One offset pair is enough, since only the whole match is read. A pattern with groups then
    // makes pcre2_match return 0, which is why Search takes only negative codes as errors.
    data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    stack_ = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    // With a null callback the last argument is the stack itself. It takes effect through
    // context_, which each pcre2_match call must pass.
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    return {};
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.wide, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.wideLines.size(); ++i) Search(h.wideLines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(const std::u16string& text, uint64_t base, Sink& sink) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    for (size_t start = 0; start <= text.size();) {
      const int rc = pcre2_match(code_, subject, text.size(), start, 0, data_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) throw std::runtime_error("PCRE2 error " + std::to_string(rc));
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data_);
      sink.Add(base + v[0], base + v[1]);
      // An empty match would be found again forever without the extra unit. For a* on "baa":
      // (0,0), then (1,3), then (3,3), and start 4 ends the loop.
      start = v[1] + (v[0] == v[1] ? 1 : 0);
    }
  }
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

}  // namespace

std::unique_ptr<Searcher> MakePcre2Wide() {
  return std::make_unique<Pcre2Wide>();
}

}  // namespace patternbench
