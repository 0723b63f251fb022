/*
 * Checks the delimited, text and compact protobuf layouts, using protoc as an independent judge.
 * Families from Fixture are encoded, SplitDelimited cuts the delimited stream into messages, and
 * protoc decodes them. The two text layouts then go through protoc the other way and must yield
 * the same bytes. A last test pins the exact spacing, which protoc does not care about. The tests
 * need protoc on the path and a writable temporary directory.
 */
#include "exposition/protobuf_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "metrics/compact_text.h"

namespace exposition {
namespace {

using metrics::CompactText;
using metrics::MetricFamily;
using metrics::ValueType;

// Binary mode keeps each byte as it is. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs protoc on our test copy of the exposition messages with `mode`
// "--decode" or "--encode", feeding it `input`; returns its output.
std::string Protoc(const std::string& mode, const std::string& input) {
  // Test cases run as processes side by side: the files are this process's.
  const std::string base = testing::TempDir() + "/protoc_" + std::to_string(getpid());
  const std::string in = base + ".in", out = base + ".out";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc opens it.
  std::ofstream(in, std::ios::binary) << input;
  // The shell does the redirection and the paths are not quoted, so they must hold no spaces or
  // other characters special to the shell.
  const std::string command = std::string("protoc --proto_path=") + SENTROVA_SOURCE_DIR + "/tests/metrics " + mode +
                              "=io.prometheus.client.MetricFamily metric_family.proto <" + in + " >" + out;
  // Does not stop on failure, so the temporary files are still removed below.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string output = ReadFile(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return output;
}

// Splits a stream of messages each preceded by its length as a varint.
std::vector<std::string> SplitDelimited(const std::string& stream) {
  std::vector<std::string> messages;
  size_t pos = 0;
  while (pos < stream.size()) {
    uint64_t length = 0;
    // A varint carries seven bits per byte, lowest group first, and a byte below 0x80 ends it. The
    // bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
    for (int shift = 0;; shift += 7) {
      // If the stream ends inside a length, at() throws and the test fails instead of reading past
      // the end.
      const auto byte = static_cast<uint8_t>(stream.at(pos++));
      length |= uint64_t(byte & 0x7F) << shift;
      if (byte < 0x80) break;
    }
    EXPECT_LE(pos + length, stream.size());
    messages.push_back(stream.substr(pos, length));
    pos += length;
  }
  return messages;
}

// Gathers the awkward inputs: a counter at zero, a family without samples, quotes, backslashes,
// control and non-ASCII bytes, an empty label value, samples without labels, infinity and NaN, and
// a family of twelve samples whose length needs a second prefix byte.
std::vector<MetricFamily> Fixture() {
  const double inf = std::numeric_limits<double>::infinity();
  MetricFamily many{"sentrova_triggers", "Count of triggers", ValueType::Gauge, {}};
  for (int i = 0; i < 12; ++i) many.samples.push_back({{{"camera", "Cam" + std::to_string(i)}}, double(i)});
  return {
      {"sentrova_exporter_errors", "sentrova_exporter errors", ValueType::Counter, {{{{"function", "Sentrova"}}, 0}}},
      {"sentrova_empty", "left out", ValueType::Gauge, {}},
      {"sentrova_odd",
       "caf\xc3\xa9 \"q\" \\ \n",
       ValueType::Untyped,
       {{{{"a", "x\"\\\n\t\x01"}, {"b", ""}}, 1e6}, {{{"a", "2"}}, -inf}, {{}, std::nan("")}, {{}, 0.1}}},
      many,
  };
}

TEST(ProtobufFormatTest, DelimitedStreamDecodesWithProtoc) {
  const std::vector<std::string> messages = SplitDelimited(EncodeDelimited(Fixture()));
  ASSERT_EQ(messages.size(), 3u);  // the empty family is left out
  // protoc prints only the fields it finds, so "value: 0" here and the empty label value in the
  // next message show that the encoder writes such values out instead of skipping them.
  EXPECT_EQ(Protoc("--decode", messages[0]),
            "name: \"sentrova_exporter_errors\"\n"
            "help: \"sentrova_exporter errors\"\n"
            "type: COUNTER\n"
            "metric {\n"
            "  label {\n"
            "    name: \"function\"\n"
            "    value: \"Sentrova\"\n"
            "  }\n"
            "  counter {\n"
            "    value: 0\n"
            "  }\n"
            "}\n");
  // protoc prints bytes outside printable ASCII in octal: C3 A9 becomes \303\251 and 01 becomes
  // \001. The other backslashes are doubled once more for the C++ literal.
  EXPECT_EQ(Protoc("--decode", messages[1]),
            "name: \"sentrova_odd\"\n"
            "help: \"caf\\303\\251 \\\"q\\\" \\\\ \\n\"\n"
            "type: UNTYPED\n"
            "metric {\n"
            "  label {\n"
            "    name: \"a\"\n"
            "    value: \"x\\\"\\\\\\n\\t\\001\"\n"
            "  }\n"
            "  label {\n"
            "    name: \"b\"\n"
            "    value: \"\"\n"
            "  }\n"
            "  untyped {\n"
            "    value: 1000000\n"
            "  }\n"
            "}\n"
            "metric {\n"
            "  label {\n"
            "    name: \"a\"\n"
            "    value: \"2\"\n"
            "  }\n"
            "  untyped {\n"
            "    value: -inf\n"
            "  }\n"
            "}\n"
            "metric {\n"
            "  untyped {\n"
            "    value: nan\n"
            "  }\n"
            "}\n"
            "metric {\n"
            "  untyped {\n"
            "    value: 0.1\n"
            "  }\n"
            "}\n");
  // Longer than 127 bytes: the length prefix takes two bytes.
  ASSERT_GT(messages[2].size(), 127u);
  const std::string many = Protoc("--decode", messages[2]);
  EXPECT_NE(many.find("type: GAUGE\n"), std::string::npos);
  // Cam11 is the last of the twelve samples, so finding it complete shows that the message was not
  // cut short.
  EXPECT_NE(many.find("    value: \"Cam11\"\n  }\n  gauge {\n    value: 11\n  }\n}\n"), std::string::npos) << many;
}

TEST(ProtobufFormatTest, TextLayoutsEncodeToTheSameMessages) {
  const std::vector<MetricFamily> families = Fixture();
  const std::vector<std::string> messages = SplitDelimited(EncodeDelimited(families));
  // Advances only for families with samples. The stream leaves the empty one out, so counting it
  // would compare each later family with the wrong message.
  size_t message = 0;
  for (const MetricFamily& family : families) {
    if (family.samples.empty()) continue;
    // Each family is encoded alone, because protoc reads one message per run. Comparing bytes also
    // covers NaN, which as a number is unequal even to itself.
    EXPECT_EQ(Protoc("--encode", EncodeProtoText({family})), messages[message]) << family.name;
    EXPECT_EQ(Protoc("--encode", EncodeCompactText({family})), messages[message]) << family.name;
    ++message;
  }
}

TEST(ProtobufFormatTest, TextLayouts) {
  const std::vector<MetricFamily> families = {
      {"up", "Up.", ValueType::Gauge, {{{{"job", "a"}}, 1}}},
      {"gone", "", ValueType::Gauge, {}},
      {"n", "", ValueType::Counter, {{{}, -0.0}}},
  };
  // A blank line follows every message, the last one included, and the family without samples
  // leaves no trace. Negative zero keeps its sign here, whereas the plain text exposition writes
  // it as 0.
  EXPECT_EQ(EncodeProtoText(families),
            "name: \"up\"\n"
            "help: \"Up.\"\n"
            "type: GAUGE\n"
            "metric: <\n"
            "  label: <\n"
            "    name: \"job\"\n"
            "    value: \"a\"\n"
            "  >\n"
            "  gauge: <\n"
            "    value: 1\n"
            "  >\n"
            ">\n"
            "\n"
            "name: \"n\"\n"
            "help: \"\"\n"
            "type: COUNTER\n"
            "metric: <\n"
            "  counter: <\n"
            "    value: -0\n"
            "  >\n"
            ">\n"
            "\n");
  // One line per family, with a space left between the last bracket and the line end.
  EXPECT_EQ(EncodeCompactText(families),
            "name:\"up\" help:\"Up.\" type:GAUGE metric:<label:<name:\"job\" value:\"a\" > gauge:<value:1 > > \n"
            "name:\"n\" help:\"\" type:COUNTER metric:<counter:<value:-0 > > \n");
  // Writes only what stands between the brackets of metric:<...>. The type is passed separately
  // because it picks the field name, here gauge.
  EXPECT_EQ(CompactText({{{"camera", "Cam1"}}, 1}, ValueType::Gauge),
            "label:<name:\"camera\" value:\"Cam1\" > gauge:<value:1 > ");
}

}  // namespace
}  // namespace exposition
