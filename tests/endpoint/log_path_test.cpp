#include "endpoint/log_path.h"

#include <gtest/gtest.h>

namespace endpoint {
namespace {

struct LogPathCase {
  const char* logpath;
  char separator;
  const char* prepared;
};

TEST(PrepareLogPath, FirstMatchingRuleDecides) {
  const LogPathCase cases[] = {
      {R"(C:\Sentrova\log\)", '\\', R"(C:\Sentrova\log\)"},
      {R"(C:\logs)", '\\', R"(C:\logs\)"},
      {"/srv/logs", '/', "/srv/logs/"},
      {"/srv/logs/", '/', "/srv/logs/"},
      {R"(C:\a/b/)", '\\', R"(C:\a/b/)"},
      // Both separators, ending with neither: the backslash rule comes first.
      {R"(C:\a/b)", '/', R"(C:\a/b\)"},
      // The separator in the value wins over the platform's.
      {"/srv/logs", '\\', "/srv/logs/"},
      {R"(C:\logs)", '/', R"(C:\logs\)"},
      // Neither separator: the platform's is appended; empty is the current directory.
      {"logs", '/', "logs/"},
      {"logs", '\\', R"(logs\)"},
      {"", '/', "./"},
      {"", '\\', R"(.\)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrepareLogPath(c.logpath, c.separator), c.prepared)
        << "logpath " << c.logpath << ", separator " << c.separator;
  }
}

}  // namespace
}  // namespace endpoint
