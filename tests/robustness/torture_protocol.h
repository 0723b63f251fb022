#pragma once
// What the torture writer and the torture test agree on: the lines the
// writer prints on its standard output, and how a counted series is named.
//
// The writer prints, one per line:
//   "sync"                 it has finished every line so far and waits
//                          for a scrape that sees them; it goes on when
//                          it reads one line on its standard input
//   "expect <series>\t<n>" at the end: the series counted <n> times
//   "stat <name>\t<n>"     at the end: a figure of the run
//   "done"                 the last line

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace torture {

// A series as "<family>{<label>=<value>,...}", labels sorted by name; the
// values hold no "," "=" "}" or line breaks.
inline std::string SeriesKey(const std::string& family, std::vector<std::pair<std::string, std::string>> labels) {
  std::sort(labels.begin(), labels.end());
  std::string key = family + "{";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) key += ",";
    key += labels[i].first + "=" + labels[i].second;
  }
  return key + "}";
}

// The families whose samples count the writer's events, one per event.
inline const std::vector<std::string>& EventFamilies() {
  static const std::vector<std::string> families = {"sentrova_triggers", "sentrova_push_notifications",
                                                    "sentrova_logerror", "sentrova_logwarning", "sentrova_ai_count"};
  return families;
}

}  // namespace torture
