#include "sentrova/find_object.h"

#include <array>
#include <cstring>
#include <optional>

#include "sentrova/bytes.h"
#include "sentrova/chain_keywords.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/disk_stats.h"
#include "sentrova/line_scanners.h"

namespace sentrova {
namespace {

bool Contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

// Whether `line` contains "cancelled" or "canceled": one search for what
// both begin with.
bool NamesCancel(std::string_view line) {
  for (size_t at = line.find("cancel"); at != std::string_view::npos; at = line.find("cancel", at + 1)) {
    const std::string_view rest = line.substr(at + 6);
    if (rest.starts_with(std::string_view("led")) || rest.starts_with(std::string_view("ed"))) return true;
  }
  return false;
}

void RecordParseError(ParserState& state, std::string_view line) {
  appendCounterMap(state.parseErrors, line);
  state.parseErrorsTotal += 1;
}

void SetCameraStatus(ParserState& state, std::string_view camera, double status, std::string_view detail) {
  // Finds the camera's table, made empty if missing (makeMap), in one look-up.
  auto& inner = entryFor(state.camerastatus, camera, state.texts);
  inner["status"] = status;
  assignText(inner["detail"], detail, state.texts);
}

// The groups are those of the patterns in line_patterns.h, in order.

void RecordTrigger(ParserState& state, std::string_view line, const LineKeywords& has) {
  TriggerGroups groups;
  if (!ScanTrigger(line, has.FirstAt(ChainTest::kTrigger), groups)) return RecordParseError(state, line);
  appendCounterMap(state.triggerCount, groups[1], state.texts);
  SetCameraStatus(state, groups[1], 0, "trigger");
}

void RecordPush(ParserState& state, std::string_view line, const LineKeywords& has) {
  PushGroups groups;
  if (!ScanPush(line, has.FirstAt(ChainTest::kPush), groups)) return RecordParseError(state, line);
  appendCounterMap(state.pushCount, PushKeyView{groups[1], groups[3], groups[5]}, state.texts);
}

// Fills `result` for an AI result line; leaves it empty otherwise.
void ClassifyAiResult(ParserState& state, std::string_view line, FindObjectResult& result) {
  // One buffer per thread: the lines of a pass are classified on the
  // pass's thread, or on the threads of the reading pool.
  thread_local std::string buffer;
  const std::string_view newLine = NormaliseWhiteSpace(line, buffer);
  FullAiGroups groups;
  if (ScanFullAi(newLine, groups)) {
    result.match.assign(groups.begin(), groups.end());
    result.r = &Compiled(patterns::PatternId::kFullAi).re();
    result.matchType = NamesCancel(newLine) ? "canceled" : "alert";
    return;
  }
  // A result without its duration is not finished yet: nothing to record.
  if (!MatchesShortAi(newLine)) RecordParseError(state, line);
}

void RecordSignal(ParserState& state, std::string_view line, const LineKeywords& has) {
  SignalGroups groups;
  if (!ScanSignal(line, has.FirstAt(ChainTest::kSignal), groups)) return RecordParseError(state, line);
  const std::string_view status = groups[3];
  const bool up = Contains(status, "restored") || line.starts_with('4');
  SetCameraStatus(state, groups[1], up ? 0 : 1, status);
}

void RecordProfile(ParserState& state, std::string_view line) {
  ProfileGroups groups;
  if (!ScanProfile(line, groups)) return RecordParseError(state, line);
  for (auto& [profile, active] : state.profileCount) active = 0;
  entryFor(state.profileCount, groups[3]) = 1;
}

// Error and warning lines: the message is what follows the last run of
// three white-space characters.
void RecordMessage(ParserState& state, std::string_view line, double& total, CounterMap& messages) {
  MessageGroups groups;
  if (!ScanMessage(line, groups)) return RecordParseError(state, line);
  total += 1;
  appendCounterMap(messages, groups[1]);
}

// The length of the white-space character at the start of `s`, or 0. White
// space is Unicode's White_Space property; it is written out here because
// the set is small and fixed and no library at hand decodes it more simply.
size_t WhiteSpaceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned char b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;              // tab, LF, VT, FF, CR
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

std::string_view FindObjectResult::group(std::string_view name) const {
  // Only the full AI pattern sets `r`.
  if (r == nullptr) return {};
  const std::optional<size_t> index = Compiled(patterns::PatternId::kFullAi).GroupIndex(name);
  return index && *index < match.size() ? match[*index] : std::string_view();
}

// ASCII white space: blank, and tab to carriage return.
constexpr std::array<bool, 128> kAsciiSpace = [] {
  std::array<bool, 128> space{};
  for (char c : std::string_view(" \t\n\v\f\r")) space[static_cast<unsigned char>(c)] = true;
  return space;
}();

namespace {

// The normalisation of a line that holds bytes outside ASCII, among which
// white space of several bytes may be.
std::string_view NormaliseUnicodeWhiteSpace(std::string_view line, std::string& buffer) {
  const size_t n = line.size();
  // Most bytes are ASCII, where the table decides.
  const auto spaceAt = [line](size_t i) -> size_t {
    const auto byte = static_cast<unsigned char>(line[i]);
    return byte < 0x80 ? kAsciiSpace[byte] : WhiteSpaceLength(line.substr(i));
  };
  buffer.resize(n);
  char* const begin = buffer.data();
  char* out = begin;
  size_t i = 0;
  while (i < n) {
    if (const size_t space = spaceAt(i); space > 0) {
      i += space;
      continue;
    }
    size_t end = i + 1;
    while (end < n && spaceAt(end) == 0) ++end;
    if (out != begin) *out++ = ' ';
    std::memcpy(out, line.data() + i, end - i);
    out += end - i;
    i = end;
  }
  return std::string_view(begin, static_cast<size_t>(out - begin));
}

// Writes `byte` at `out`, a blank for white space, and says how far `out`
// moves: not at all for white space right after white space (or at the
// start, where `afterSpace` begins true), so that a run leaves one blank.
inline size_t JoinByte(char byte, bool space, bool& afterSpace, char* out) {
  *out = space ? ' ' : byte;
  const size_t kept = space && afterSpace ? 0 : 1;
  afterSpace = space;
  return kept;
}

}  // namespace

// Sixteen bytes at a time: a piece without two white-space bytes in a row
// is copied at once, its white space made blanks; only the pieces with a
// run (the tab after a severity's blank, say) go byte by byte, and with no
// branch per byte. A byte outside ASCII sends the line to the general way.
std::string_view NormaliseWhiteSpace(std::string_view line, std::string& buffer) {
  const size_t n = line.size();
  buffer.resize(n + sizeof(Bytes16));  // room for a whole piece at the end
  char* const begin = buffer.data();
  char* out = begin;
  bool afterSpace = true;
  Bytes16 outsideAscii{};
  size_t i = 0;
  for (; i + sizeof(Bytes16) <= n; i += sizeof(Bytes16)) {
    const Bytes16 piece = LoadPiece(line.data() + i);
    outsideAscii |= piece;
    const auto space = static_cast<Bytes16>((piece == ' ') | (piece - '\t' <= '\r' - '\t'));
    const uint32_t spaceBits = BitsOf(space);
    if ((spaceBits & (spaceBits << 1 | (afterSpace ? 1 : 0))) == 0) {
      StorePiece(out, (piece & ~space) | (space & ' '));
      out += sizeof(Bytes16);
    } else {
      for (size_t k = 0; k < sizeof(Bytes16); ++k) out += JoinByte(line[i + k], (spaceBits >> k) & 1, afterSpace, out);
    }
    afterSpace = (spaceBits >> 15) & 1;
  }
  bool tailOutside = false;
  for (; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    tailOutside = tailOutside || byte >= 0x80;
    out += JoinByte(line[i], byte < 0x80 && kAsciiSpace[byte], afterSpace, out);
  }
  if (tailOutside || AnyOf(static_cast<Bytes16>(outsideAscii >= 0x80))) return NormaliseUnicodeWhiteSpace(line, buffer);
  if (afterSpace && out != begin) --out;  // the blank of a run that ends the line
  return std::string_view(begin, static_cast<size_t>(out - begin));
}

const FindObjectResult& findObject(ParserState& state, std::string_view line) {
  // One per thread; emptied, it keeps its memory for the next AI result.
  thread_local FindObjectResult result;
  result.match.clear();
  result.r = nullptr;
  result.matchType = {};
  // The chain's "contains" tests, all found in one walk over the line.
  const LineKeywords has = FindKeywords(line);
  if (line.ends_with(std::string_view("AI: timeout"))) {
    state.timeoutcount += 1;
  } else if (has[ChainTest::kAiHasBeenRestarted]) {
    state.restartCount += 1;
  } else if (has[ChainTest::kAiError]) {
    state.aiErrorCount += 1;
  } else if (has[ChainTest::kAiBeingStarted]) {
    state.aiRestartingCount += 1;
  } else if (has[ChainTest::kAiStarted]) {
    state.aiRestartedCount += 1;
  } else if (has[ChainTest::kDeepStackServerError]) {
    state.servererrorcount += 1;
  } else if (line.ends_with(std::string_view("AI: not responding"))) {
    state.notrespondingcount += 1;
  } else if (has[ChainTest::kTrigger]) {
    RecordTrigger(state, line, has);
  } else if (has[ChainTest::kPush]) {
    RecordPush(state, line, has);
  } else if (has[ChainTest::kAiResult]) {
    ClassifyAiResult(state, line, result);
  } else if (has[ChainTest::kSignal]) {
    RecordSignal(state, line, has);
  } else if (has[ChainTest::kCurrentProfile]) {
    RecordProfile(state, line);
  } else if (has[ChainTest::kDeleteItems] && line.starts_with(std::string_view("0 "))) {
    findDiskStats(state, line);
  } else if (line.starts_with('2')) {
    RecordMessage(state, line, state.errorMetricsTotal, state.errorMetrics);
  } else if (line.starts_with('1') && !line.starts_with(std::string_view("10"))) {
    RecordMessage(state, line, state.warningMetricsTotal, state.warningMetrics);
  }
  return result;
}

}  // namespace sentrova
