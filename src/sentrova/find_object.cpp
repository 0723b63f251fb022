#include "sentrova/find_object.h"

#include <initializer_list>

#include "sentrova/disk_stats.h"
#include "sentrova/pattern.h"

namespace sentrova {
namespace {

// The line patterns. Every detail of them decides which texts become
// labels, so they stay exactly as they are.
constexpr std::string_view kTriggerPattern =
    R"re((?P<camera>[^\s\\]*)(\s*(?P<motion>EXTERNAL|MOTION|DIO|Triggered|Re-triggered)))re";
constexpr std::string_view kPushPattern = R"re((?P<camera>[^\s\\]*)(\s*Push:\s)(?P<status>.+)(\sto\s)(?P<detail>.+))re";
constexpr std::string_view kFullAiPattern =
    R"re((?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*)(%|\])(\s)(\[.+\]\s|)(?P<duration>[0-9]*)ms)re";
constexpr std::string_view kShortAiPattern =
    R"re((?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*))re";
constexpr std::string_view kSignalPattern = R"re((?P<camera>[^\s\\]*)(\s*Signal:\s)(?P<status>.+))re";
constexpr std::string_view kProfilePattern = R"re((App)(\s*Current profile:\s)(?P<profile>.+))re";
constexpr std::string_view kErrorPattern = R"re(.*\s\s\s(?P<error>.*))re";
constexpr std::string_view kWarningPattern = R"re(.*\s\s\s(?P<warning>.*))re";

static_assert(kFullAiPattern.size() == 191);
static_assert(kShortAiPattern.size() == 148);
static_assert(kFullAiPattern.starts_with(kShortAiPattern));

struct LinePatterns {
  Pattern trigger{kTriggerPattern};
  Pattern push{kPushPattern};
  Pattern fullAi{kFullAiPattern};
  Pattern shortAi{kShortAiPattern};
  Pattern signal{kSignalPattern};
  Pattern profile{kProfilePattern};
  Pattern error{kErrorPattern};
  Pattern warning{kWarningPattern};
};

const LinePatterns& Patterns() {
  // Never destroyed: scrape threads may still match while the process ends.
  static const LinePatterns& patterns = *new LinePatterns;
  return patterns;
}

bool Contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

bool ContainsAny(std::string_view line, std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (Contains(line, text)) return true;
  }
  return false;
}

// The text of group `name` of a match of `pattern`.
std::string GroupText(const Pattern& pattern, const Groups& groups, const std::string& name) {
  return std::string(groups[pattern.Index(name)]);
}

void RecordParseError(ParserState& state, std::string_view line) {
  appendCounterMap(state.parseErrors, std::string(line));
  state.parseErrorsTotal += 1;
}

void SetCameraStatus(ParserState& state, const std::string& camera, double status, std::string detail) {
  makeMap(camera, state.camerastatus);
  auto& inner = state.camerastatus[camera];
  inner["status"] = status;
  inner["detail"] = std::move(detail);
}

void RecordTrigger(ParserState& state, std::string_view line) {
  const Pattern& pattern = Patterns().trigger;
  Groups groups;
  if (!pattern.Search(line, groups)) return RecordParseError(state, line);
  const std::string camera = GroupText(pattern, groups, "camera");
  appendCounterMap(state.triggerCount, camera);
  SetCameraStatus(state, camera, 0, "trigger");
}

void RecordPush(ParserState& state, std::string_view line) {
  const Pattern& pattern = Patterns().push;
  Groups groups;
  if (!pattern.Search(line, groups)) return RecordParseError(state, line);
  appendCounterMap(state.pushCount, PushKey{GroupText(pattern, groups, "camera"), GroupText(pattern, groups, "status"),
                                            GroupText(pattern, groups, "detail")});
}

FindObjectResult ClassifyAiResult(ParserState& state, std::string_view line) {
  const std::string newLine = NormaliseWhiteSpace(line);
  const LinePatterns& patterns = Patterns();
  Groups groups;
  if (patterns.fullAi.Search(newLine, groups)) {
    FindObjectResult result;
    result.match.assign(groups.begin(), groups.end());
    result.r = &patterns.fullAi.re();
    result.matchType = Contains(newLine, "cancelled") || Contains(newLine, "canceled") ? "canceled" : "alert";
    return result;
  }
  // A result without its duration is not finished yet: nothing to record.
  if (!patterns.shortAi.Search(newLine, groups)) RecordParseError(state, line);
  return {};
}

void RecordSignal(ParserState& state, std::string_view line) {
  const Pattern& pattern = Patterns().signal;
  Groups groups;
  if (!pattern.Search(line, groups)) return RecordParseError(state, line);
  std::string status = GroupText(pattern, groups, "status");
  const bool up = Contains(status, "restored") || line.starts_with("4");
  SetCameraStatus(state, GroupText(pattern, groups, "camera"), up ? 0 : 1, std::move(status));
}

void RecordProfile(ParserState& state, std::string_view line) {
  const Pattern& pattern = Patterns().profile;
  Groups groups;
  if (!pattern.Search(line, groups)) return RecordParseError(state, line);
  for (auto& [profile, active] : state.profileCount) active = 0;
  state.profileCount[GroupText(pattern, groups, "profile")] = 1;
}

// Error and warning lines: the message is what follows the last run of
// three white-space characters.
void RecordMessage(ParserState& state, std::string_view line, const Pattern& pattern, const std::string& group,
                   double& total, CounterMap& messages) {
  Groups groups;
  if (!pattern.Search(line, groups)) return RecordParseError(state, line);
  total += 1;
  appendCounterMap(messages, GroupText(pattern, groups, group));
}

// The length of the white-space character at the start of `s`, or 0. White
// space is Unicode's White_Space property; it is written out here because
// the set is small and fixed and no library at hand decodes it more simply.
size_t WhiteSpaceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned char b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;  // tab, LF, VT, FF, CR
  if (b0 == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;  // U+0085, U+00A0
  if (b0 == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE2) {
    const unsigned char b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
    return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
  }
  if (b0 == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

}  // namespace

std::string_view FindObjectResult::group(const std::string& name) const {
  if (r == nullptr) return {};
  const auto& names = r->NamedCapturingGroups();
  const auto found = names.find(name);
  if (found == names.end() || static_cast<size_t>(found->second) >= match.size()) return {};
  return match[found->second];
}

std::string NormaliseWhiteSpace(std::string_view line) {
  std::string joined;
  joined.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const size_t space = WhiteSpaceLength(line.substr(i));
    if (space > 0) {
      i += space;
      continue;
    }
    size_t end = i + 1;
    while (end < line.size() && WhiteSpaceLength(line.substr(end)) == 0) ++end;
    if (!joined.empty()) joined += ' ';
    joined.append(line.substr(i, end - i));
    i = end;
  }
  return joined;
}

FindObjectResult findObject(ParserState& state, std::string_view line) {
  if (line.ends_with("AI: timeout")) {
    state.timeoutcount += 1;
  } else if (Contains(line, "AI has been restarted")) {
    state.restartCount += 1;
  } else if (Contains(line, "AI: error")) {
    state.aiErrorCount += 1;
  } else if (ContainsAny(line, {"AI: is being started", "AI is being restarted"})) {
    state.aiRestartingCount += 1;
  } else if (ContainsAny(line, {"AI: has been started", "AI has been started"})) {
    state.aiRestartedCount += 1;
  } else if (Contains(line, "DeepStack: Server error")) {
    state.servererrorcount += 1;
  } else if (line.ends_with("AI: not responding")) {
    state.notrespondingcount += 1;
  } else if (ContainsAny(line, {"EXTERNAL", "MOTION", "DIO", "Triggered", "Re-triggered"})) {
    RecordTrigger(state, line);
  } else if (Contains(line, "Push:")) {
    RecordPush(state, line);
  } else if (ContainsAny(line, {"AI:", "DeepStack:"})) {
    return ClassifyAiResult(state, line);
  } else if (Contains(line, "Signal:")) {
    RecordSignal(state, line);
  } else if (Contains(line, "Current profile:")) {
    RecordProfile(state, line);
  } else if (Contains(line, "Delete: ") && line.starts_with("0 ")) {
    findDiskStats(state, line);
  } else if (line.starts_with("2")) {
    RecordMessage(state, line, Patterns().error, "error", state.errorMetricsTotal, state.errorMetrics);
  } else if (line.starts_with("1") && !line.starts_with("10")) {
    RecordMessage(state, line, Patterns().warning, "warning", state.warningMetricsTotal, state.warningMetrics);
  }
  return {};
}

}  // namespace sentrova
