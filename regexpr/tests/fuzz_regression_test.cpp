// Cases found by the fuzz targets in fuzz/: each one failed before its fix.
#include <gtest/gtest.h>

#include <string>

#include "RegExpr.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::U8;

// Compiles `expr` (which may hold U+0000) and returns "CODE at POS", or
// "compiled".
std::string Compiled(const std::u16string& expr) {
  TRegExpr r;
  r.SetExpression(expr);
  try {
    r.Compile();
  } catch (const ERegExpr& e) {
    return std::to_string(e.ErrorCode) + " at " + std::to_string(e.CompilerErrorPos);
  }
  return "compiled";
}

// A class range whose end is a backslash at the end of the text used to step
// over the end: with a range start of U+0000 the parser read on past the
// terminator, so text after a U+0000 in the expression was compiled.
TEST(CompilerFuzzRegressionTest, ClassRangeEndingInABackslashAtTheEnd) {
  const struct {
    std::u16string expr;
    const char* expected;
  } cases[] = {
      {u"[a-\\", "110 at 4"},
      {u"[\\x{0}-\\", "110 at 8"},
      {std::u16string(u"[\\x00-\\\0]abc", 12), "110 at 7"},
      {std::u16string(u"[a-\\\0]", 6), "110 at 4"},
      {u"[a-\\x", "111 at 5"},
      {u"[A-\\]]", "compiled"},
  };
  for (const auto& c : cases) EXPECT_EQ(Compiled(c.expr), c.expected) << U8(c.expr);
}

}  // namespace
}  // namespace regexpr
