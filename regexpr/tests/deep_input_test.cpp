// Matches that cover very long inputs through loops on complex operands:
// the interpreter keeps its choices on the heap, so they run on a thread
// with a small stack and give the whole input with the right groups.
#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <string>

#include "Matcher.h"
#include "RegExpr.h"
#include "match_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::Registers;

constexpr size_t kTenMB = 10u << 20;
constexpr size_t kSmallStack = 256u << 10;

// Runs `body` on a new thread whose stack holds kSmallStack bytes and
// passes on what it throws.
template <typename F>
void RunOnSmallStack(F body) {
  struct Job {
    F* body;
    std::exception_ptr error;
  } job{&body, nullptr};
  auto entry = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    try {
      (*j->body)();
    } catch (...) {
      j->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, entry, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (job.error) std::rethrow_exception(job.error);
}

// "abab..." of the given length.
std::u16string Repeated(const std::u16string& unit, size_t length) {
  std::u16string s;
  s.reserve(length);
  while (s.size() < length) s += unit;
  s.resize(length);
  return s;
}

// A pseudo-random mix of "a" and "b" of the given length, then "c".
std::u16string MixEndingInC(size_t length) {
  std::u16string s(length, u'a');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) & 1) c = u'b';
  }
  return s + u'c';
}

std::string Pos(size_t start, size_t length) {
  return std::to_string(start) + ":" + std::to_string(length);
}

// Registers of `expr` on `input`, computed on the small-stack thread.
std::string MatchOnSmallStack(const char16_t* expr, const std::u16string& input) {
  std::string result;
  RunOnSmallStack([&] {
    TRegExpr r;
    r.SetExpression(expr);
    r.Exec(input);
    result = Registers(r);
  });
  return result;
}

TEST(DeepInputTest, StarOverAGroup) {
  const std::u16string input = Repeated(u"ab", kTenMB);
  EXPECT_EQ(MatchOnSmallStack(u"(ab)*", input), Pos(1, kTenMB) + " " + Pos(kTenMB - 1, 2));
}

TEST(DeepInputTest, StarOverAlternatives) {
  const std::u16string input = MixEndingInC(kTenMB);
  const size_t last = input.size() - 1;  // 1-based position of the last a or b
  EXPECT_EQ(MatchOnSmallStack(u"(a|b)*c", input), Pos(1, input.size()) + " " + Pos(last, 1));
}

TEST(DeepInputTest, PlusOverNestedGroups) {
  const std::u16string input = MixEndingInC(kTenMB);
  const size_t last = input.size() - 1;
  const size_t lastA = input.find_last_of(u'a') + 1;
  EXPECT_EQ(MatchOnSmallStack(u"((a)|b)+", input), Pos(1, last) + " " + Pos(last, 1) + " " + Pos(lastA, 1));
}

TEST(DeepInputTest, CountedLoopsGreedyAndNonGreedy) {
  const std::u16string input = MixEndingInC(kTenMB);
  const size_t last = input.size() - 1;
  EXPECT_EQ(MatchOnSmallStack(u"(a|b){2,}c", input), Pos(1, input.size()) + " " + Pos(last, 1));
  EXPECT_EQ(MatchOnSmallStack(u"(a|b)*?c", input), Pos(1, input.size()) + " " + Pos(last, 1));
}

TEST(DeepInputTest, FailureUnwindsEveryPass) {
  // The loop takes the whole input, then every pass is given back, one by
  // one, before the only attempt fails.
  const std::u16string input = MixEndingInC(kTenMB);
  EXPECT_EQ(MatchOnSmallStack(u"^(a|b)*[de]", input), "none");
}

// Objects made one after the other on a thread take over the large input
// buffer and stack blocks of the ones before: nothing of the old text may
// show through, whether the new input is shorter or just as long.
TEST(DeepInputTest, BuffersOfEarlierObjectsHoldNoStaleText) {
  const std::u16string long1(1u << 20, u'a');
  {
    TRegExpr r;
    r.SetExpression(u"(a|b)*c");
    EXPECT_FALSE(r.Exec(long1));  // fills the stack too
  }
  {
    TRegExpr r;
    r.SetExpression(u"a");
    EXPECT_FALSE(r.Exec(u"xyz"));
    r.SetExpression(u"z$");
    ASSERT_TRUE(r.Exec(u"xyz"));
    EXPECT_EQ(Registers(r), "3:1");
  }
  {
    TRegExpr r;
    r.SetExpression(u"a");
    EXPECT_FALSE(r.Exec(std::u16string(1u << 20, u'b')));
    r.SetExpression(u"(b|c)*$");
    ASSERT_TRUE(r.Exec(std::u16string(1u << 19, u'b')));
    EXPECT_EQ(r.MatchLength(0), 1 << 19);
  }
}

// The stack that one long match needs: the e-mail pattern over a 1 MB
// address of many short labels. A pass of the loop of dotted labels keeps
// only what a failure would have to undo or try next (the group's two
// registers and the loop's choice), since the label repeat's successor
// always matches and the loop's body cannot match the empty string.
TEST(DeepInputTest, LongAddressStackPerPass) {
  std::u16string input = u"postmaster@host";
  while (input.size() < (1u << 20)) input += u".ab";
  TRegExpr r;
  r.SetExpression(uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)");
  ASSERT_TRUE(r.Exec(input));
  EXPECT_EQ(static_cast<size_t>(r.MatchLength(0)), input.size());
  // 7 values of 4 bytes per pass of 3 units, and blocks of 256 KiB.
  const size_t passes = (input.size() - 15) / 3;
  EXPECT_LE(Matcher::Data(r).stackBytes, passes * 7 * 4 + (256u << 10));
}

}  // namespace
}  // namespace regexpr
