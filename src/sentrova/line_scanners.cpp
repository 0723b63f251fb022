#include "sentrova/line_scanners.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

#include "sentrova/chain_keywords.h"
#include "sentrova/compiled_patterns.h"

namespace sentrova {
namespace {

constexpr size_t kNone = std::string_view::npos;

// RE2's \s: blank, tab, line feed, form feed and carriage return.
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// [^\s\\], of which a camera name is made.
constexpr bool IsCameraChar(char c) { return !IsSpace(c) && c != '\\'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// [aA-zZ]: "a", "Z" and everything from "A" to "z".
constexpr bool IsObjectChar(char c) { return c >= 'A' && c <= 'z'; }

// Whether `text` stands at `pos`; with the text's length known here, the
// comparison compiles to a few loads.
template <size_t N>
bool At(std::string_view line, size_t pos, const char (&text)[N]) {
  constexpr size_t length = N - 1;
  return pos <= line.size() && line.size() - pos >= length && std::memcmp(line.data() + pos, text, length) == 0;
}
bool SpaceAt(std::string_view line, size_t pos) { return pos < line.size() && IsSpace(line[pos]); }

std::string_view Piece(std::string_view line, size_t from, size_t to) { return line.substr(from, to - from); }

// Where one match of "(?P<camera>[^\s\\]*)(\s*KEYWORD REST)" lies.
struct CameraMatch {
  size_t start = 0;
  size_t cameraEnd = 0;  // also where the group after the camera begins
  size_t keyword = 0;
  size_t keywordEnd = 0;  // where REST begins
};

// The leftmost-first match of "(?P<camera>[^\s\\]*)(\s*KEYWORD" followed by
// REST, for keywords that begin with a character other than white space:
// `keywordAt(pos)` gives the length of a keyword at pos or 0, `rest(pos)`
// whether REST matches at pos.
//
// RE2 starts at the leftmost position from which the pattern matches. From
// the start of a camera run, the camera takes the whole run and the white
// space after it, and then ever shorter parts of the run with the keyword
// right after the part. Starts inside a run, or in the white space after
// it, only have fewer of these choices, so the run's start decides for
// them all; a backslash starts nothing.
//
// `first` is where the first keyword of the line begins (kNone for none):
// a match needs a keyword there or later, so it cannot start before the
// camera run that ends in the white space before it, or holds it.
template <typename KeywordAt, typename Rest>
std::optional<CameraMatch> FindAfterCamera(std::string_view line, size_t first, KeywordAt keywordAt, Rest rest) {
  if (first == kNone) return std::nullopt;
  const size_t n = line.size();
  size_t i = first;
  while (i > 0 && IsSpace(line[i - 1])) --i;
  while (i > 0 && IsCameraChar(line[i - 1])) --i;
  while (i < n) {
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    const size_t start = i;
    size_t cameraEnd = start;
    while (cameraEnd < n && IsCameraChar(line[cameraEnd])) ++cameraEnd;
    size_t keyword = cameraEnd;
    while (keyword < n && IsSpace(line[keyword])) ++keyword;
    if (const size_t length = keywordAt(keyword); length > 0 && rest(keyword + length)) {
      return CameraMatch{start, cameraEnd, keyword, keyword + length};
    }
    for (size_t end = cameraEnd; end-- > start;) {
      if (const size_t length = keywordAt(end); length > 0 && rest(end + length)) {
        return CameraMatch{start, end, end, end + length};
      }
    }
    i = keyword;  // past the run and its white space
  }
  return std::nullopt;
}

// The trigger keywords of the chain are the alternatives of the trigger
// pattern's group "motion", in the same order.
constexpr auto kTriggerKeywords = TextsOf<ChainTest::kTrigger>();

constexpr bool ListsAlternatives(std::string_view pattern, std::string_view open,
                                 std::span<const std::string_view> texts) {
  size_t at = pattern.find(open);
  if (at == kNone) return false;
  at += open.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (pattern.substr(at, texts[i].size()) != texts[i]) return false;
    at += texts[i].size();
    if (pattern.substr(at, 1) != (i + 1 < texts.size() ? "|" : ")")) return false;
    ++at;
  }
  return true;
}
static_assert(ListsAlternatives(patterns::kTrigger, "(?P<motion>", kTriggerKeywords));

// The length of the trigger keyword at `pos`, or 0. Nothing follows the
// alternation in the pattern, so the first alternative found at pos is the
// one RE2 takes.
size_t TriggerKeywordAt(std::string_view line, size_t pos) {
  const std::string_view rest = line.substr(std::min(pos, line.size()));
  for (std::string_view keyword : kTriggerKeywords) {
    if (rest.starts_with(keyword)) return keyword.size();
  }
  return 0;
}

// The full AI pattern, piece by piece; see ScanFullAi. Positions that the
// greedy repetitions choose do not depend on where the match began, so
// each is found once, by a walk from the end of the line, and only when
// needed.
class FullAiScan {
 public:
  explicit FullAiScan(std::string_view line) : t_(line), n_(line.size()) {}

  bool Run(FullAiGroups& groups);

 private:
  // The groups from (%|\]) on: where the duration's digits begin and end.
  struct Tail {
    size_t durationStart;
    size_t durationEnd;  // "ms" follows
  };
  // The groups from the object on.
  struct Rest {
    size_t objectStart;
    size_t objectEnd;    // (\s|:) is here
    size_t detailStart;  // after (\[|)
    size_t detailEnd;    // (%|\]) is here
    Tail tail;
  };

  // "(?P<duration>[0-9]*)ms" at k: the end of the digits, or kNone. Fewer
  // digits would leave a digit where "m" must be.
  size_t DurationAt(size_t k) const {
    size_t m = k;
    while (m < n_ && IsDigit(t_[m])) ++m;
    return At(t_, m, "ms") ? m : kNone;
  }

  // The last "]" with white space after it and a duration after that: what
  // the greedy ".+" of "(\[.+\]\s|)" before the duration ends at.
  size_t LastBracketBeforeDuration() {
    if (!lastBracketBeforeDuration_) {
      lastBracketBeforeDuration_ = kNone;
      for (size_t v = n_; v-- > 0;) {
        if (t_[v] == ']' && SpaceAt(t_, v + 1) && DurationAt(v + 2) != kNone) {
          lastBracketBeforeDuration_ = v;
          break;
        }
      }
    }
    return *lastBracketBeforeDuration_;
  }

  // "(%|\])(\s)(\[.+\]\s|)(?P<duration>[0-9]*)ms" at j.
  std::optional<Tail> TailAt(size_t j) {
    if (j + 1 >= n_ || (t_[j] != '%' && t_[j] != ']') || !IsSpace(t_[j + 1])) return std::nullopt;
    const size_t u = j + 2;
    if (u < n_ && t_[u] == '[') {
      const size_t v = LastBracketBeforeDuration();
      if (v != kNone && v >= u + 2) return Tail{v + 2, DurationAt(v + 2)};
    }
    if (const size_t m = DurationAt(u); m != kNone) return Tail{u, m};
    return std::nullopt;
  }

  // The last position where the tail matches: what the greedy ".*" of the
  // detail ends at.
  size_t LastTail() {
    if (!lastTail_) {
      lastTail_ = kNone;
      for (size_t j = n_; j-- > 0;) {
        if (TailAt(j)) {
          lastTail_ = j;
          break;
        }
      }
    }
    return *lastTail_;
  }

  // "(?P<detail>[0-9]*|.*)" and the tail at d. The digits can only be
  // followed by the tail where they end, since the tail begins with "%"
  // or "]"; otherwise ".*" ends at the last tail of the line.
  bool DetailAt(size_t d, Rest& rest) {
    size_t g = d;
    while (g < n_ && IsDigit(t_[g])) ++g;
    if (const auto tail = TailAt(g)) {
      rest.detailStart = d;
      rest.detailEnd = g;
      rest.tail = *tail;
      return true;
    }
    const size_t last = LastTail();
    if (last == kNone || last < d) return false;
    rest.detailStart = d;
    rest.detailEnd = last;
    rest.tail = *TailAt(last);
    return true;
  }

  // "(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)" and the rest at a.
  // The object is the whole run of [aA-zZ]: a shorter one would leave one
  // of its characters where "(\s|:)" must be, and the two words, tried
  // after the run, are runs of it too.
  std::optional<Rest> ObjectAt(size_t a) {
    size_t o = a;
    while (o < n_ && IsObjectChar(t_[o])) ++o;
    if (o >= n_ || !(IsSpace(t_[o]) || t_[o] == ':')) return std::nullopt;
    Rest rest{};
    rest.objectStart = a;
    rest.objectEnd = o;
    const size_t b = o + 1;
    if (b < n_ && t_[b] == '[' && DetailAt(b + 1, rest)) return rest;
    if (DetailAt(b, rest)) return rest;
    return std::nullopt;
  }

  // The last "]" with white space after it and an object and the rest
  // after that: what the greedy ".+" of the prefix "\[.+\]\s" ends at.
  size_t LastBracketBeforeObject() {
    if (!lastBracketBeforeObject_) {
      lastBracketBeforeObject_ = kNone;
      for (size_t e = n_; e-- > 0;) {
        if (t_[e] == ']' && SpaceAt(t_, e + 1) && ObjectAt(e + 2)) {
          lastBracketBeforeObject_ = e;
          break;
        }
      }
    }
    return *lastBracketBeforeObject_;
  }

  // The prefix "(\[Objects\]\s|Alert\s|\[.+\]\s|)" and the rest at s, in the
  // order of the alternatives.
  std::optional<Rest> PrefixAt(size_t s) {
    if (At(t_, s, "[Objects]") && SpaceAt(t_, s + 9)) {
      if (auto rest = ObjectAt(s + 10)) return rest;
    }
    if (At(t_, s, "Alert") && SpaceAt(t_, s + 5)) {
      if (auto rest = ObjectAt(s + 6)) return rest;
    }
    if (s < n_ && t_[s] == '[') {
      const size_t e = LastBracketBeforeObject();
      if (e != kNone && e >= s + 2) return ObjectAt(e + 2);
    }
    return ObjectAt(s);
  }

  std::string_view t_;
  size_t n_;
  std::optional<size_t> lastBracketBeforeDuration_;
  std::optional<size_t> lastTail_;
  std::optional<size_t> lastBracketBeforeObject_;
};

bool FullAiScan::Run(FullAiGroups& groups) {
  // The camera "[^\s\\]*" must be followed by the white space of
  // "\sAI:\s" or "\sDeepStack:\s", so it is the whole camera run before
  // such white space; its start is where the match starts. The places of
  // "AI:" and "DeepStack:" are taken in order.
  size_t ai = t_.find("AI:", 1);
  size_t deepStack = t_.find("DeepStack:", 1);
  while (ai != kNone || deepStack != kNone) {
    const bool isAi = ai < deepStack;
    const size_t k = (isAi ? ai : deepStack) - 1;
    const size_t s = isAi ? k + 5 : k + 12;
    if (isAi) {
      ai = t_.find("AI:", ai + 1);
    } else {
      deepStack = t_.find("DeepStack:", deepStack + 1);
    }
    if (!IsSpace(t_[k]) || !SpaceAt(t_, s - 1)) continue;
    const auto rest = PrefixAt(s);
    if (!rest) continue;
    const size_t a = rest->objectStart;
    size_t p = k;
    while (p > 0 && IsCameraChar(t_[p - 1])) --p;
    const size_t o = rest->objectEnd;
    const size_t d = rest->detailStart;
    const size_t j = rest->detailEnd;
    const Tail& tail = rest->tail;
    groups = {Piece(t_, p, tail.durationEnd + 2),
              Piece(t_, p, k),
              Piece(t_, k, s),
              Piece(t_, s, a),
              Piece(t_, a, o),
              Piece(t_, o, o + 1),
              Piece(t_, o + 1, d),
              Piece(t_, d, j),
              Piece(t_, j, j + 1),
              Piece(t_, j + 1, j + 2),
              Piece(t_, j + 2, tail.durationStart),
              Piece(t_, tail.durationStart, tail.durationEnd)};
    return true;
  }
  return false;
}

// RE2's \w: letter, digit or underscore.
constexpr bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }
constexpr bool IsDigitOrPoint(char c) { return IsDigit(c) || c == '.'; }

size_t SkipWhile(std::string_view t, size_t i, bool (*in)(char)) {
  while (i < t.size() && in(t[i])) ++i;
  return i;
}

// "[\d\.]+" followed by "\w+" and then a character that is no \w, at a:
// gives where the number ends and where the unit ends, or false. Only the
// split at the end of the run of digits and points, or one digit before
// it, can leave a unit that ends where the next piece begins: a unit that
// starts before the run's last point ends at that point.
bool NumberAndUnit(std::string_view t, size_t a, bool unitMayBeEmpty, size_t& numberEnd, size_t& unitEnd) {
  const size_t b = SkipWhile(t, a, IsDigitOrPoint);
  if (b == a) return false;
  const size_t w = SkipWhile(t, b, IsWordChar);
  if (w > b || unitMayBeEmpty) {
    numberEnd = b;
    unitEnd = w;
    return true;
  }
  // No word character after the run: the unit is its last digit.
  if (b - a < 2 || !IsDigit(t[b - 1])) return false;
  numberEnd = b - 1;
  unitEnd = b;
  return true;
}

// The figures of patterns::kWithHours from h on:
// ((((?P<hoursused>[0-9]*)\/(?P<hourstotal>[0-9]*))\shrs,(\s(?P<sizeused>[\d\.]+)
// (?P<sizeunit>\w*)\/(?P<sizelimit>[\d\.]+)(?P<sizelimitunit>\w+)),\s
// ((?P<diskfree>[\d\.]+)(?P<freeunit>\w+))\sfree))
// Each piece has one way to lead on to the next, so the positions are
// found left to right; pos[i] is where piece i begins, pos[13] where the
// figures end.
struct HourFigures {
  size_t hoursUsedEnd, hoursTotalEnd, sizeUsedStart, sizeUsedEnd, sizeUnitEnd, sizeLimitStart, sizeLimitEnd,
      sizeLimitUnitEnd, diskFreeStart, diskFreeEnd, freeUnitEnd, end;
};

std::optional<HourFigures> HourFiguresAt(std::string_view t, size_t h) {
  HourFigures f{};
  f.hoursUsedEnd = SkipWhile(t, h, IsDigit);
  if (!At(t, f.hoursUsedEnd, "/")) return std::nullopt;
  f.hoursTotalEnd = SkipWhile(t, f.hoursUsedEnd + 1, IsDigit);
  if (!SpaceAt(t, f.hoursTotalEnd) || !At(t, f.hoursTotalEnd + 1, "hrs,") || !SpaceAt(t, f.hoursTotalEnd + 5)) {
    return std::nullopt;
  }
  f.sizeUsedStart = f.hoursTotalEnd + 6;
  if (!NumberAndUnit(t, f.sizeUsedStart, true, f.sizeUsedEnd, f.sizeUnitEnd) || !At(t, f.sizeUnitEnd, "/")) {
    return std::nullopt;
  }
  f.sizeLimitStart = f.sizeUnitEnd + 1;
  if (!NumberAndUnit(t, f.sizeLimitStart, false, f.sizeLimitEnd, f.sizeLimitUnitEnd) ||
      !At(t, f.sizeLimitUnitEnd, ",") || !SpaceAt(t, f.sizeLimitUnitEnd + 1)) {
    return std::nullopt;
  }
  f.diskFreeStart = f.sizeLimitUnitEnd + 2;
  if (!NumberAndUnit(t, f.diskFreeStart, false, f.diskFreeEnd, f.freeUnitEnd) || !SpaceAt(t, f.freeUnitEnd) ||
      !At(t, f.freeUnitEnd + 1, "free")) {
    return std::nullopt;
  }
  f.end = f.freeUnitEnd + 5;
  return f;
}

}  // namespace

// (?P<camera>[^\s\\]*)(\s*(?P<motion>EXTERNAL|MOTION|DIO|Triggered|Re-triggered))
bool ScanTrigger(std::string_view line, TriggerGroups& groups) {
  size_t first = kNone;
  for (std::string_view keyword : kTriggerKeywords) first = std::min(first, line.find(keyword));
  const auto keywordAt = [line](size_t pos) { return TriggerKeywordAt(line, pos); };
  const auto found = FindAfterCamera(line, first, keywordAt, [](size_t) { return true; });
  if (!found) return false;
  groups = {Piece(line, found->start, found->keywordEnd), Piece(line, found->start, found->cameraEnd),
            Piece(line, found->cameraEnd, found->keywordEnd), Piece(line, found->keyword, found->keywordEnd)};
  return true;
}

// (?P<camera>[^\s\\]*)(\s*Push:\s)(?P<status>.+)(\sto\s)(?P<detail>.+)
// The greedy status ends at the last "\sto\s" that leaves at least one
// character for the detail, which then runs to the end of the line.
bool ScanPush(std::string_view line, PushGroups& groups) {
  const size_t n = line.size();
  size_t lastTo = kNone;
  for (size_t q = n >= 5 ? n - 4 : 0; q-- > 0;) {  // q + 4 < n
    if (IsSpace(line[q]) && line[q + 1] == 't' && line[q + 2] == 'o' && IsSpace(line[q + 3])) {
      lastTo = q;
      break;
    }
  }
  const auto keywordAt = [line](size_t pos) { return At(line, pos, "Push:") ? size_t{5} : size_t{0}; };
  const auto rest = [&](size_t x) { return SpaceAt(line, x) && lastTo != kNone && lastTo >= x + 2; };
  const auto found = FindAfterCamera(line, line.find("Push:"), keywordAt, rest);
  if (!found) return false;
  const size_t x = found->keywordEnd;
  groups = {Piece(line, found->start, n),         Piece(line, found->start, found->cameraEnd),
            Piece(line, found->cameraEnd, x + 1), Piece(line, x + 1, lastTo),
            Piece(line, lastTo, lastTo + 4),      Piece(line, lastTo + 4, n)};
  return true;
}

// (?P<camera>[^\s\\]*)(\s*Signal:\s)(?P<status>.+)
bool ScanSignal(std::string_view line, SignalGroups& groups) {
  const size_t n = line.size();
  const auto keywordAt = [line](size_t pos) { return At(line, pos, "Signal:") ? size_t{7} : size_t{0}; };
  const auto rest = [&](size_t x) { return SpaceAt(line, x) && x + 1 < n; };
  const auto found = FindAfterCamera(line, line.find("Signal:"), keywordAt, rest);
  if (!found) return false;
  const size_t x = found->keywordEnd;
  groups = {Piece(line, found->start, n), Piece(line, found->start, found->cameraEnd),
            Piece(line, found->cameraEnd, x + 1), Piece(line, x + 1, n)};
  return true;
}

// (App)(\s*Current profile:\s)(?P<profile>.+)
bool ScanProfile(std::string_view line, ProfileGroups& groups) {
  const size_t n = line.size();
  for (size_t a = line.find("App"); a != kNone; a = line.find("App", a + 1)) {
    size_t j = a + 3;
    while (j < n && IsSpace(line[j])) ++j;
    const size_t x = j + 16;
    if (At(line, j, "Current profile:") && SpaceAt(line, x) && x + 1 < n) {
      groups = {Piece(line, a, n), Piece(line, a, a + 3), Piece(line, a + 3, x + 1), Piece(line, x + 1, n)};
      return true;
    }
  }
  return false;
}

// .*\s\s\s(?P<message>.*)
// The greedy ".*" puts the three white-space characters at the last such
// run of the line; the message is everything after them.
bool ScanMessage(std::string_view line, MessageGroups& groups) {
  for (size_t end = line.size(); end >= 3; --end) {
    if (IsSpace(line[end - 1]) && IsSpace(line[end - 2]) && IsSpace(line[end - 3])) {
      groups = {line, line.substr(end)};
      return true;
    }
  }
  return false;
}

// (?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)
// (?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*)
// (%|\])(\s)(\[.+\]\s|)(?P<duration>[0-9]*)ms
bool ScanFullAi(std::string_view line, FullAiGroups& groups) { return FullAiScan(line).Run(groups); }

// [APM]{2}\s(?P<folder>.+?)\s+Delete.+(\s|\[)FIGURES
// The greedy ".+" puts "(\s|\[)" at the last place of the line where the
// figures follow; that place does not depend on where the match starts.
// From a start, the lazy folder ends at the first white space after it
// whose run of white space leads to "Delete"; a later "Delete" would only
// leave less room before that last place.
bool ScanWithHours(std::string_view line, WithHoursGroups& groups) {
  const size_t n = line.size();
  size_t z = kNone;
  std::optional<HourFigures> figures;
  for (size_t i = n; i-- > 0;) {
    if (IsSpace(line[i]) || line[i] == '[') {
      if ((figures = HourFiguresAt(line, i + 1))) {
        z = i;
        break;
      }
    }
  }
  if (z == kNone) return false;
  const auto isAmPm = [](char c) { return c == 'A' || c == 'P' || c == 'M'; };
  for (size_t p = 0; p + 2 < n; ++p) {
    if (!isAmPm(line[p]) || !isAmPm(line[p + 1]) || !IsSpace(line[p + 2])) continue;
    // The first white space from p + 4 on whose run ends at "Delete".
    size_t f = p + 4;
    size_t g = kNone;
    while (f < n) {
      if (!IsSpace(line[f])) {
        ++f;
        continue;
      }
      const size_t runEnd = SkipWhile(line, f, IsSpace);
      if (At(line, runEnd, "Delete")) {
        g = runEnd;
        break;
      }
      f = runEnd;
    }
    if (g == kNone || z < g + 7) continue;
    const HourFigures& h = *figures;
    const size_t start = z + 1;
    groups = {Piece(line, p, h.end),
              Piece(line, p + 3, f),
              Piece(line, z, z + 1),
              Piece(line, start, h.end),
              Piece(line, start, h.end),
              Piece(line, start, h.hoursTotalEnd),
              Piece(line, start, h.hoursUsedEnd),
              Piece(line, h.hoursUsedEnd + 1, h.hoursTotalEnd),
              Piece(line, h.hoursTotalEnd + 5, h.sizeLimitUnitEnd),
              Piece(line, h.sizeUsedStart, h.sizeUsedEnd),
              Piece(line, h.sizeUsedEnd, h.sizeUnitEnd),
              Piece(line, h.sizeLimitStart, h.sizeLimitEnd),
              Piece(line, h.sizeLimitEnd, h.sizeLimitUnitEnd),
              Piece(line, h.diskFreeStart, h.freeUnitEnd),
              Piece(line, h.diskFreeStart, h.diskFreeEnd),
              Piece(line, h.diskFreeEnd, h.freeUnitEnd)};
    return true;
  }
  return false;
}

bool MatchesShortAi(std::string_view line) { return Compiled(patterns::PatternId::kShortAi).Matches(line); }

}  // namespace sentrova
