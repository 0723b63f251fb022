// A gathering at high cardinality and its encoding, per series: the
// parser state of CAMERAS cameras with five series each (an AI result,
// its count, the camera status, a trigger and a push notification) is
// filled directly, then the registry of the endpoint gathers it and the
// result is written as text and as protobuf, three times each.
//
// gathering_bench [CAMERAS [text|protobuf]] (default 100000, both formats)
//
// Prints per format the median time per series and the memory per series:
// the peak resident size during the first gathering and encoding minus the
// resident size before it (Linux: the peak is reset through
// /proc/self/clear_refs). Later rounds reuse the memory that the first one
// gave back to the allocator, so each format is measured in a process of
// its own.
// Only public interfaces are used, so that the same file builds against
// an older tree for a comparison.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "endpoint/metrics_registry.h"
#include "exposition/protobuf_format.h"
#include "exposition/text_format.h"
#include "sentrova/parser_state.h"

namespace {

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Fill(sentrova::ParserState& state, int cameras) {
  for (int i = 0; i < cameras; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Cam%06d", i);
    const std::string camera = name;
    state.aiMetrics[camera + "alert"] = sentrova::aidata{
        camera, double(50 + i % 900), "person", 1, std::to_string(40 + i % 60), "line of " + camera, "alert"};
    state.latestai[camera + "alert"] = "line of " + camera;  // exported once already
    state.camerastatus[camera]["status"] = 0.0;
    state.camerastatus[camera]["detail"] = std::string("object");
    state.triggerCount[camera] = 1;
    state.pushCount[sentrova::PushKey{camera, "sent", "phone"}] = 1;
  }
}

// Gathers and encodes three times; prints the median time and the memory
// of the first round.
int Measure(const metrics::Registry& constRegistry, bool text) {
  auto& registry = const_cast<metrics::Registry&>(constRegistry);
  std::vector<double> times;
  long bytes = 0;
  size_t series = 0;
  for (int round = 0; round < 3; ++round) {
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    size_t size = 0;
    {
      const metrics::GatherResult result = registry.Gather();
      const std::string body =
          text ? exposition::EncodeText(result.families) : exposition::EncodeDelimited(result.families);
      size = body.size();
      series = 0;
      for (const auto& family : result.families) series += family.samples.size();
    }
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (round == 0) bytes = (StatusKiB("VmHWM") - before) * 1024;
    if (size == 0) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-9s %9zu %10.2f %13.0f\n", text ? "text" : "protobuf", series, times[1] / series * 1e6,
              double(bytes) / series);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int cameras = argc > 1 ? std::stoi(argv[1]) : 100000;
  const std::string format = argc > 2 ? argv[2] : "";
  if (format.empty()) {
    // Each format in a fresh process of its own.
    std::printf("%-9s %9s %10s %13s\n", "format", "series", "us/series", "bytes/series");
    std::fflush(stdout);
    for (const char* each : {"text", "protobuf"}) {
      const std::string command = std::string(argv[0]) + " " + std::to_string(cameras) + " " + each;
      if (std::system(command.c_str()) != 0) return 1;
    }
    return 0;
  }
  Fill(sentrova::parserState(), cameras);
  // An empty log directory: the pass reads nothing and exports the state.
  char dir[] = "/tmp/sentrova-gathering-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const auto registry = endpoint::NewRegistry(std::string(dir) + "/");
  const int status = Measure(*registry, format == "text");
  std::fflush(stdout);
  rmdir(dir);
  return status;
}
