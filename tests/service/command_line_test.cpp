/*
 * Checks the quoting of single arguments and the joining of several into one command line. Each
 * result is compared with its exact text and then split again, which must give back the pieces
 * that went in. The first check pins the form, the second that the form still means the same
 * arguments.
 */
#include "service/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include "service/fake_service_manager.h"

namespace service {
namespace {

using ::testing::ElementsAre;

struct QuoteCase {
  std::string piece;
  std::string quoted;
};

// Test names show the piece, not the bytes of the case.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << '[' << c.piece << ']'; }

class QuoteArgumentTest : public ::testing::TestWithParam<QuoteCase> {};

// ElementsAre with one element also demands that the piece stays a single argument: the empty one
// must not vanish, and one with a blank must not fall apart.
TEST_P(QuoteArgumentTest, QuotesAndSplitsBack) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(QuoteArgument(c.piece), c.quoted);
  EXPECT_THAT(testing::SplitCommandLine(QuoteArgument(c.piece)), ElementsAre(c.piece));
}

// Backslashes are doubled only before a quote, the closing one included. So a\"b becomes a\\\"b,
// one backslash doubled plus one for the quote, while a path without blanks keeps its single
// trailing backslash.
INSTANTIATE_TEST_SUITE_P(Pieces, QuoteArgumentTest,
                         ::testing::Values(QuoteCase{"", R"("")"},                                   //
                                           QuoteCase{"/metrics", "/metrics"},                        //
                                           QuoteCase{":2112", ":2112"},                              //
                                           QuoteCase{R"(C:\Sentrova\log\)", R"(C:\Sentrova\log\)"},  //
                                           QuoteCase{R"(C:\Program Files\log\)", R"("C:\Program Files\log\\")"},
                                           QuoteCase{R"(C:\a b\\)", R"("C:\a b\\\\")"},  //
                                           QuoteCase{"a\tb", "\"a\tb\""},                //
                                           QuoteCase{" ", R"(" ")"},                     //
                                           QuoteCase{R"(say "hi")", R"("say \"hi\"")"},  //
                                           QuoteCase{R"(")", R"(\")"},                   //
                                           QuoteCase{R"(a\"b)", R"(a\\\"b)"},            //
                                           QuoteCase{R"(a\\"b c)", R"("a\\\\\"b c")"},   //
                                           QuoteCase{R"(x\y\)", R"(x\y\)"}));

// The trailing backslash of the second piece is doubled; otherwise it would escape the closing
// quote and /metrics would run into the same argument.
TEST(JoinCommandLineTest, JoinsQuotedPiecesWithSingleBlanks) {
  const std::string line = JoinCommandLine({R"(C:\Program Files\x.exe)", R"(D:\my logs\)", "/metrics", ""});
  EXPECT_EQ(line, R"("C:\Program Files\x.exe" "D:\my logs\\" /metrics "")");
  EXPECT_THAT(testing::SplitCommandLine(line),
              ElementsAre(R"(C:\Program Files\x.exe)", R"(D:\my logs\)", "/metrics", ""));
}

}  // namespace
}  // namespace service
