#pragma once
// The memory of the log analysis: counters, tables and resume position kept
// between scrapes. One process-wide instance exists from start-up to the end
// of the process; the scrape pass holds `mutex` exclusively for its whole
// run and hands the state to the classifier, which takes no lock itself.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/shared_text.h"
#include "sentrova/bytes.h"
#include "sentrova/read_position.h"

namespace sentrova {

using common::SharedText;

// Hashes every kind of text alike, so that a table keyed by one kind of
// text is searched with a std::string_view, without a key built for the
// search.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return HashText(text); }
  size_t operator()(const std::string& text) const noexcept { return HashText(text); }
  size_t operator()(const SharedText& text) const noexcept { return HashText(text.view()); }
};

// Compares every kind of text alike, inlined.
struct TextEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const noexcept {
    return SameText(View(a), View(b));
  }

 private:
  static std::string_view View(std::string_view text) { return text; }
  static std::string_view View(const std::string& text) { return text; }
  static std::string_view View(const SharedText& text) { return text.view(); }
};

// The texts that several tables share, each kept once: camera names, AI
// objects and details, status and push texts. A table takes its copy of a
// text from here, and the samples of a gathering copy the table's, so that
// a camera's name is one allocation however many tables and samples hold it.
class TextPool {
 public:
  // The pooled text equal to `text`, added when new.
  SharedText Intern(std::string_view text);
  // The same for a text made elsewhere: `text` itself is pooled when new.
  SharedText Adopt(const SharedText& text);
  // Sets `slot` to the pooled `text` unless it holds that text already,
  // which costs no look-up.
  void Assign(SharedText& slot, std::string_view text);
  size_t size() const { return texts_.size(); }

 private:
  // Drops the texts that only the pool still holds, once the pool has
  // doubled since it was last pruned: a value that no table keeps any more
  // (a camera's earlier detail text) does not stay for good.
  void PruneWhenGrown();

  std::unordered_set<SharedText, TextHash, TextEqual> texts_;
  size_t prunedSize_ = 0;
};

// A table of counts keyed by text.
using CounterMap = std::unordered_map<SharedText, double, TextHash, TextEqual>;

// A value of a camera's status table. It keeps its type: "status" holds a
// number and "detail" a text, and the export checks which one it finds.
using StatusValue = std::variant<double, SharedText>;

// A table of a few values by name, in one small array. A camera's status
// table holds two values and a folder's figures three: a hash table for
// each camera or folder cost several times the values themselves, and a
// hashing of the name on every line.
template <typename Value>
class SmallTable {
 public:
  using key_type = std::string;
  using mapped_type = Value;
  using value_type = std::pair<std::string, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  SmallTable() = default;
  SmallTable(std::initializer_list<value_type> values) {
    for (const value_type& value : values) (*this)[value.first] = value.second;
  }

  // The value under `key`, added value-initialised if missing.
  Value& operator[](std::string_view key) {
    if (const iterator found = find(key); found != end()) return found->second;
    return entries_.emplace_back(std::string(key), Value{}).second;
  }
  iterator find(std::string_view key) {
    return std::find_if(begin(), end(), [key](const value_type& entry) { return SameText(entry.first, key); });
  }
  const_iterator find(std::string_view key) const {
    return std::find_if(begin(), end(), [key](const value_type& entry) { return SameText(entry.first, key); });
  }
  size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // The same names with the same values, in any order.
  bool operator==(const SmallTable& other) const {
    return size() == other.size() && std::all_of(begin(), end(), [&other](const value_type& entry) {
             const const_iterator found = other.find(entry.first);
             return found != other.end() && found->second == entry.second;
           });
  }

 private:
  std::vector<value_type> entries_;
};

// Camera name to its status table ("status" and "detail").
using CameraStatusMap = std::unordered_map<SharedText, SmallTable<StatusValue>, TextHash, TextEqual>;

// Folder name to its storage figures ("diskfree", "sizePercent", "hourPercent").
using DiskStatsMap = std::unordered_map<SharedText, SmallTable<double>, TextHash, TextEqual>;

// The three texts of a push notification, kept apart so that a "|" inside
// any of them can never make two notifications share a key.
struct PushKey {
  SharedText camera;
  SharedText status;
  SharedText detail;

  bool operator==(const PushKey&) const = default;
};

// The texts of a push notification as a line holds them, to find its count
// without making a key.
struct PushKeyView {
  std::string_view camera;
  std::string_view status;
  std::string_view detail;
};

struct PushKeyHash {
  using is_transparent = void;
  size_t operator()(const PushKeyView& key) const noexcept;
  size_t operator()(const PushKey& key) const noexcept {
    return (*this)(PushKeyView{key.camera, key.status, key.detail});
  }
};

struct PushKeyEqual {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.camera == b.camera && a.status == b.status && a.detail == b.detail;
  }
};

using PushCountMap = std::unordered_map<PushKey, double, PushKeyHash, PushKeyEqual>;

// One AI analysis result.
struct aidata {
  SharedText camera;
  double duration = 0;    // analysis time in milliseconds
  SharedText object;      // object label, or the cancel word
  double alertcount = 0;  // results recorded under this key so far, this one included
  SharedText detail;      // confidence figure or other detail text
  std::string latest;     // the log line, as read, that produced this result
  SharedText type;        // "alert" or "canceled", as the classifier found it
};

struct ParserState {
  // Counters: each only grows, by 1 per recognised line.
  double timeoutcount = 0;
  double restartCount = 0;
  double aiErrorCount = 0;
  double aiRestartingCount = 0;
  double aiRestartedCount = 0;
  double servererrorcount = 0;
  double notrespondingcount = 0;
  double errorMetricsTotal = 0;
  double warningMetricsTotal = 0;
  double parseErrorsTotal = 0;

  // Tables: nothing is ever removed, except that the scrape pass replaces
  // `parseErrors` by an empty table at its start.
  CounterMap triggerCount;    // camera -> trigger lines
  PushCountMap pushCount;     // camera, status, detail -> push lines
  CounterMap errorMetrics;    // error text -> occurrences
  CounterMap warningMetrics;  // warning text -> occurrences
  CounterMap parseErrors;     // raw line -> unparsable occurrences in this pass
  CounterMap profileCount;    // profile -> 1 for the last one activated, else 0
  std::unordered_map<std::string, aidata, TextHash, TextEqual>
      aiMetrics;                 // camera + "alert"/"canceled" -> latest result
  DiskStatsMap diskStats;        // folder -> storage figures
  CameraStatusMap camerastatus;  // camera -> "status", "detail"
  std::unordered_map<std::string, std::string, TextHash, TextEqual> latestai;  // camera + type -> line last exported

  // The texts the tables above share.
  TextPool texts;

  // Resume position of the scrape pass.
  std::string lastLogFile;      // name of the log file the last pass opened
  int64_t lastLogFileTime = 0;  // its modification time when a pass last chose it
  std::string lastLogLine;      // marker: the line last handed to the classifier
  ReadPosition readPosition;    // where reading goes on in lastLogFile
  // Whether a newest entry that is a FIFO, a device or a socket has been
  // reported since a regular file was last the newest entry.
  bool irregularNewestReported = false;

  // Guards all of the above; only the exclusive side is used.
  std::shared_mutex mutex;
};

// The process-wide state, created empty at start-up.
ParserState& parserState();

// Gives `camera` an empty status table in `m` unless it has one already.
void makeMap(std::string_view camera, CameraStatusMap& m);

// The value under `key` in `m`, added value-initialised when missing: one
// look-up when present, and the key made only when new.
template <typename Map>
typename Map::mapped_type& entryFor(Map& m, std::string_view key) {
  if (const auto found = m.find(key); found != m.end()) return found->second;
  return m.try_emplace(SharedText(key)).first->second;
}

// The same with a new key taken from `pool`.
template <typename Map>
typename Map::mapped_type& entryFor(Map& m, std::string_view key, TextPool& pool) {
  if (const auto found = m.find(key); found != m.end()) return found->second;
  return m.try_emplace(pool.Intern(key)).first->second;
}

// Sets `value` to the pooled `text` unless it holds that text already.
inline void assignText(StatusValue& value, std::string_view text, TextPool& pool) {
  const SharedText* held = std::get_if<SharedText>(&value);
  if (held == nullptr || *held != text) value = pool.Intern(text);
}

// Adds 1 to the count of `key` in `m` (1 for a new key) and returns `m`.
template <typename Map, typename Key>
Map& appendCounterMap(Map& m, Key&& key) {
  m[std::forward<Key>(key)] += 1;
  return m;
}

// The same for a key given as a view: the key is copied only when new.
inline CounterMap& appendCounterMap(CounterMap& m, std::string_view key) {
  entryFor(m, key) += 1;
  return m;
}

// The same with a new key taken from `pool`.
inline CounterMap& appendCounterMap(CounterMap& m, std::string_view key, TextPool& pool) {
  entryFor(m, key, pool) += 1;
  return m;
}

// The same for a push notification: its texts are taken from `pool` when new.
PushCountMap& appendCounterMap(PushCountMap& m, const PushKeyView& key, TextPool& pool);

}  // namespace sentrova
