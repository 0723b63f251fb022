// The whole /metrics output, text and protobuf, compared byte for byte with
// outputs kept in tests/e2e/golden/. Each log is served from a directory
// whose newest file holds only its first two lines when the exporter
// starts; the rest is then appended, and two scrapes follow: one that
// classifies every appended line and one that finds nothing new. Only what
// differs from run to run is masked: the process_* families and the value
// of the collector-duration sample.
//
// SENTROVA_UPDATE_GOLDEN=1 in the environment writes the outputs instead
// of comparing them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/running_exporter.h"

namespace e2e {
namespace {

using testsupport::LogDir;
using testsupport::RunningExporter;
using testsupport::Scrape;

constexpr int64_t kTime = 1700000000;
constexpr std::string_view kDuration = "sentrova_collector_duration_seconds";

struct Format {
  const char* accept;
  const char* suffix;  // of the golden files
  bool text;
};
const Format kText{"text/plain", ".txt", true};
const Format kProtobuf{"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited",
                       ".pb", false};

std::string GoldenDir() { return std::string(SENTROVA_SOURCE_DIR) + "/tests/e2e/golden/"; }

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// ---- masking ----

std::string MaskText(std::string_view body) {
  std::string out;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    end = end == std::string_view::npos ? body.size() : end + 1;
    std::string_view line = body.substr(start, end - start);
    start = end;
    if (line.starts_with("process_") || line.starts_with("# HELP process_") || line.starts_with("# TYPE process_")) {
      continue;
    }
    if (line.starts_with(kDuration) && line.size() > kDuration.size() && line[kDuration.size()] == '{') {
      out.append(line.substr(0, line.rfind(' ') + 1));
      out += "MASKED\n";
      continue;
    }
    out.append(line);
  }
  return out;
}

// A reader of protobuf wire data; any malformed input ends it with ok false.
struct Wire {
  std::string& bytes;
  size_t at;
  size_t end;
  bool ok = true;

  bool More() const { return ok && at < end; }
  uint64_t Varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
      const auto byte = static_cast<uint8_t>(bytes[at++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok = false;
    return 0;
  }
  // Steps over the value of a field of wire type `wire`; for a
  // length-delimited one gives where its bytes begin and end.
  void Skip(uint64_t wire, size_t& begin, size_t& stop) {
    begin = at;
    if (wire == 0) {
      Varint();
    } else if (wire == 1) {
      at += 8;
    } else if (wire == 2) {
      const uint64_t length = Varint();
      begin = at;
      at += length;
    } else if (wire == 5) {
      at += 4;
    } else {
      ok = false;
    }
    if (at > end) ok = false;
    stop = at;
  }
};

// Zeroes the doubles of the value messages (Gauge, Counter, Untyped) of
// every Metric in the MetricFamily message bytes[begin, end).
bool ZeroValues(std::string& bytes, size_t begin, size_t end) {
  Wire family{bytes, begin, end};
  while (family.More()) {
    const uint64_t tag = family.Varint();
    size_t from = 0, to = 0;
    family.Skip(tag & 7, from, to);
    if (!family.ok || tag != ((4 << 3) | 2)) continue;
    Wire metric{bytes, from, to};
    while (metric.More()) {
      const uint64_t metricTag = metric.Varint();
      size_t valueFrom = 0, valueTo = 0;
      metric.Skip(metricTag & 7, valueFrom, valueTo);
      const uint64_t field = metricTag >> 3;
      if (!metric.ok || (metricTag & 7) != 2 || (field != 2 && field != 3 && field != 5)) continue;
      Wire value{bytes, valueFrom, valueTo};
      while (value.More()) {
        const uint64_t valueTag = value.Varint();
        size_t doubleFrom = 0, doubleTo = 0;
        value.Skip(valueTag & 7, doubleFrom, doubleTo);
        if (value.ok && valueTag == ((1 << 3) | 1)) bytes.replace(doubleFrom, 8, 8, '\0');
      }
      if (!value.ok) return false;
    }
    if (!metric.ok) return false;
  }
  return family.ok;
}

// The name (field 1) of the MetricFamily message bytes[begin, end).
std::string FamilyName(std::string& bytes, size_t begin, size_t end) {
  Wire family{bytes, begin, end};
  while (family.More()) {
    const uint64_t tag = family.Varint();
    size_t from = 0, to = 0;
    family.Skip(tag & 7, from, to);
    if (family.ok && tag == ((1 << 3) | 2)) return bytes.substr(from, to - from);
  }
  return "";
}

// The delimited stream without the process_* families, the duration
// zeroed; "malformed" when it does not read as such a stream.
std::string MaskProtobuf(std::string body) {
  std::string out;
  Wire stream{body, 0, body.size()};
  while (stream.More()) {
    const size_t prefixStart = stream.at;
    const uint64_t length = stream.Varint();
    const size_t begin = stream.at;
    stream.at += length;
    if (!stream.ok || stream.at > body.size()) return "malformed";
    const std::string name = FamilyName(body, begin, stream.at);
    if (name.starts_with("process_")) continue;
    if (name == kDuration && !ZeroValues(body, begin, stream.at)) return "malformed";
    out.append(body, prefixStart, stream.at - prefixStart);
  }
  return out;
}

// ---- the runs ----

struct Input {
  const char* name;                // names the golden files
  std::vector<std::string> files;  // in order of their modification times, the newest last
};

// A failing run names its input and files, not the bytes of the case.
void PrintTo(const Input& input, std::ostream* os) {
  *os << input.name;
  for (const std::string& file : input.files) *os << ' ' << std::filesystem::path(file).filename().string();
}

// Lines 1 and 2 of `content` and the rest.
std::pair<std::string, std::string> SplitAfterLineTwo(const std::string& content) {
  size_t cut = content.find('\n');
  cut = cut == std::string::npos ? content.size() : content.find('\n', cut + 1);
  cut = cut == std::string::npos ? content.size() : cut + 1;
  return {content.substr(0, cut), content.substr(cut)};
}

// The masked bodies of the two scrapes of `input`.
std::vector<std::string> Scrapes(const Input& input, const Format& format) {
  LogDir dir;
  int64_t time = kTime;
  std::string newest, rest;
  for (size_t i = 0; i < input.files.size(); ++i) {
    const std::string content = ReadFile(input.files[i]);
    EXPECT_FALSE(content.empty()) << input.files[i];
    newest = std::filesystem::path(input.files[i]).filename().string();
    if (i + 1 < input.files.size()) {
      dir.Write(newest, content, time++);
      continue;
    }
    auto [head, tail] = SplitAfterLineTwo(content);
    dir.Write(newest, head, time);
    rest = std::move(tail);
  }
  RunningExporter exporter(dir.path());
  dir.Append(newest, rest, time + 1);
  std::vector<std::string> bodies;
  for (int scrape = 0; scrape < 2; ++scrape) {
    const Scrape got = exporter.GetRaw(format.accept);
    EXPECT_EQ(got.status, 200);
    bodies.push_back(format.text ? MaskText(got.body) : MaskProtobuf(got.body));
  }
  return bodies;
}

const bool kUpdate = [] {
  const char* update = std::getenv("SENTROVA_UPDATE_GOLDEN");
  return update != nullptr && std::string_view(update) == "1";
}();

void Compare(const Input& input, const Format& format) {
  const std::vector<std::string> bodies = Scrapes(input, format);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const std::string path = GoldenDir() + input.name + "." + std::to_string(i + 1) + format.suffix;
    if (kUpdate) {
      std::ofstream(path, std::ios::binary) << bodies[i];
      continue;
    }
    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no golden output " << path;
    // On a difference the text outputs show the whole body; a protobuf
    // body is only told apart.
    if (format.text) {
      EXPECT_EQ(bodies[i], expected) << path;
    } else {
      EXPECT_TRUE(bodies[i] == expected) << path << " differs (" << bodies[i].size() << " bytes against "
                                         << expected.size() << ")";
    }
  }
}

class GoldenOutput : public testing::TestWithParam<Input> {};

TEST_P(GoldenOutput, Text) { Compare(GetParam(), kText); }
TEST_P(GoldenOutput, Protobuf) { Compare(GetParam(), kProtobuf); }

const std::string kExamples = std::string(SENTROVA_SOURCE_DIR) + "/examples/logs/";

INSTANTIATE_TEST_SUITE_P(Logs, GoldenOutput,
                         testing::Values(Input{"examples",
                                               {kExamples + "20230712_0.txt", kExamples + "20230713_0.txt",
                                                kExamples + "20230714_0.txt"}},
                                         Input{"generated", {GoldenDir() + "generated.log"}},
                                         Input{"edge_cases", {GoldenDir() + "edge_cases.log"}}),
                         [](const testing::TestParamInfo<Input>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace e2e
