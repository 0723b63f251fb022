#include "sentrova/parser_state.h"

#include <functional>

namespace sentrova {

size_t PushKeyHash::operator()(const PushKey& key) const noexcept {
  const std::hash<std::string> hash;
  size_t h = hash(key.camera);
  for (const std::string* part : {&key.status, &key.detail}) {
    h ^= hash(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

ParserState& parserState() {
  // Never destroyed: scrape threads may still use it while the process ends.
  static ParserState& state = *new ParserState;
  return state;
}

namespace {
// Creates the state during program initialisation, before main runs.
[[maybe_unused]] ParserState& createdAtStartUp = parserState();
}  // namespace

void makeMap(const std::string& camera, CameraStatusMap& m) { m.try_emplace(camera); }

}  // namespace sentrova
