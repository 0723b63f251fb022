/*
 * Checks the JSON text of DebugVarsJson byte by byte: the escaping of the command line, and the
 * memory figures with and without a readable source.
 */
#include "endpoint/debug_vars.h"

#include <gtest/gtest.h>

namespace endpoint {
namespace {

TEST(DebugVarsJson, EscapesArgumentsAndListsMemoryFigures) {
  const platform::ProcessMemory memory{12345678, 3.5e9};
  const std::vector<std::string> cmdline = {
      "/usr/bin/sentrova_exporter",
      R"(--logpath=C:\logs\ "quoted")",
      "tab\tline\nbell\x07",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",  // é € and a four-byte character stay
      "bad\xff end\xc3",                            // invalid bytes become U+FFFD
      "\xed\xa0\x80 \xc0\xaf",                      // a surrogate and an overlong form too
  };
  // Every invalid byte becomes its own U+FFFD: the three of the surrogate give three, the two of
  // the overlong form two. The 3.5e9 must appear as plain digits, without an exponent.
  EXPECT_EQ(DebugVarsJson(cmdline, memory),
            "{\n"
            R"("cmdline": ["/usr/bin/sentrova_exporter", "--logpath=C:\\logs\\ \"quoted\"", )"
            R"("tab\u0009line\u000abell\u0007", "caf)"
            "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"
            R"(", )"
            R"("bad\ufffd end\ufffd", "\ufffd\ufffd\ufffd \ufffd\ufffd"],)"
            "\n"
            R"("memstats": {"resident_bytes": 12345678, "virtual_bytes": 3500000000})"
            "\n"
            "}\n");
}

// A failed reading still yields valid JSON with the memstats key present.
TEST(DebugVarsJson, MemstatsIsEmptyWhenTheFiguresCannotBeRead) {
  EXPECT_EQ(DebugVarsJson({"prog"}, common::Status::Error("no /proc")),
            "{\n\"cmdline\": [\"prog\"],\n\"memstats\": {}\n}\n");
}

}  // namespace
}  // namespace endpoint
