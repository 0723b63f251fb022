// loggen FILE SIZE [SEED]: adds SIZE bytes (a number with an optional K, M
// or G, powers of 1024) of generated server log lines to FILE, for
// demonstrations and measurements.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "loggen/log_generator.h"

namespace {

bool ParseSize(std::string_view text, uint64_t& bytes) {
  uint64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end == text.data()) return false;
  const std::string_view unit(end, text.data() + text.size() - end);
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (shift < 0) return false;
  bytes = number << shift;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t bytes = 0;
  uint64_t seed = 1;
  if (argc < 3 || argc > 4 || !ParseSize(argv[2], bytes) ||
      (argc == 4 && std::from_chars(argv[3], argv[3] + std::string_view(argv[3]).size(), seed).ec != std::errc())) {
    std::fprintf(stderr, "usage: loggen FILE SIZE[K|M|G] [SEED]\n");
    return 2;
  }
  loggen::LogGenerator generator(seed);
  const auto lines = loggen::AppendBytes(argv[1], generator, bytes);
  if (!lines.ok()) {
    std::fprintf(stderr, "loggen: %s\n", lines.status().message().c_str());
    return 1;
  }
  std::printf("%llu lines added to %s\n", static_cast<unsigned long long>(*lines), argv[1]);
  return 0;
}
