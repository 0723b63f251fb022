/*
 * Keeps equal texts as one pooled copy and counts pushes under keys made of such copies. A push is
 * looked up by plain views first, so its texts go through the pool only when its key is new.
 */
#include "sentrova/parser_state.h"

#include <functional>

namespace sentrova {

SharedText TextPool::Intern(std::string_view text) {
  if (text.empty()) return {};
  if (const auto found = texts_.find(text); found != texts_.end()) return *found;
  // Sweeping after the insertion could drop the new text, which nobody but the pool holds yet.
  PruneWhenGrown();
  return *texts_.emplace(text).first;
}

SharedText TextPool::Adopt(const SharedText& text) {
  if (text.empty()) return {};
  if (const auto found = texts_.find(text.view()); found != texts_.end()) return *found;
  PruneWhenGrown();
  return *texts_.insert(text).first;
}

void TextPool::Assign(SharedText& slot, std::string_view text) {
  if (slot != text) slot = Intern(text);
}

void TextPool::PruneWhenGrown() {
  // If a sweep leaves 500 texts, the next waits until 2 x 500 + 1024 = 2024 are pooled, spreading
  // its cost over many insertions.
  if (texts_.size() < 2 * prunedSize_ + 1024) return;
  // A sole holder is the pool itself.
  std::erase_if(texts_, [](const SharedText& text) { return text.holders() == 1; });
  prunedSize_ = texts_.size();
}

size_t PushKeyHash::operator()(const PushKeyView& key) const noexcept {
  const std::hash<std::string_view> hash;
  size_t h = hash(key.camera);
  for (const std::string_view part : {key.status, key.detail}) {
    // Mixing in the running h makes the order of the parts count.
    h ^= hash(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

PushCountMap& appendCounterMap(PushCountMap& m, const PushKeyView& key, TextPool& pool) {
  if (const auto found = m.find(key); found != m.end()) {
    found->second += 1;
  } else {
    m.emplace(PushKey{pool.Intern(key.camera), pool.Intern(key.status), pool.Intern(key.detail)}, 1);
  }
  return m;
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

void makeMap(std::string_view camera, CameraStatusMap& m) { entryFor(m, camera); }

}  // namespace sentrova
