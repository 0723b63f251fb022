#include "sentrova/line_scanners.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// How the scanners count the bytes they read: not at all, or into the
// caller's ScanSteps.
struct NoCount {
  void Add(size_t) const {}
};
struct Count {
  ScanSteps* steps;
  void Add(size_t bytes) const { steps->Add(bytes); }
};

// The line that a scanner walks: every read of its bytes goes through here
// and is counted, with NoCount for nothing.
template <typename Counter>
class Line {
 public:
  Line(std::string_view text, Counter counter) : text_(text), counter_(counter) {}

  size_t size() const { return text_.size(); }
  char operator[](size_t pos) const {
    counter_.Add(1);
    return text_[pos];
  }
  // Whether `text` stands at `pos`; with the text's length known here, the
  // comparison compiles to a few loads.
  template <size_t N>
  bool At(size_t pos, const char (&text)[N]) const {
    constexpr size_t length = N - 1;
    if (pos > size() || size() - pos < length) return false;
    counter_.Add(length);
    return std::memcmp(text_.data() + pos, text, length) == 0;
  }
  bool StartsWithAt(size_t pos, std::string_view text) const {
    if (pos > size() || size() - pos < text.size()) return false;
    counter_.Add(text.size());
    return text_.substr(pos, text.size()) == text;
  }
  // Where `text` first stands at or after `from`, or kNone.
  size_t Find(std::string_view text, size_t from = 0) const {
    const size_t found = text_.find(text, from);
    if (from < size()) counter_.Add((found == kNone ? size() : found + text.size()) - from);
    return found;
  }
  bool SpaceAt(size_t pos) const { return pos < size() && IsSpace((*this)[pos]); }
  // The text from `from` up to `to`, a view of the line; it reads nothing.
  std::string_view Piece(size_t from, size_t to) const { return text_.substr(from, to - from); }

 private:
  std::string_view text_;
  Counter counter_;
};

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
template <typename Counter, typename KeywordAt, typename Rest>
std::optional<CameraMatch> FindAfterCamera(const Line<Counter>& line, size_t first, KeywordAt keywordAt, Rest rest) {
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
static_assert(ListsAlternatives(patterns::kTriggerPattern, "(?P<motion>", kTriggerKeywords));

// The length of the trigger keyword at `pos`, or 0. Nothing follows the
// alternation in the pattern, so the first alternative found at pos is the
// one RE2 takes.
template <typename Counter>
size_t TriggerKeywordAt(const Line<Counter>& line, size_t pos) {
  if (pos >= line.size()) return 0;
  const char first = line[pos];
  for (std::string_view keyword : kTriggerKeywords) {
    if (keyword[0] == first && line.StartsWithAt(pos, keyword)) return keyword.size();
  }
  return 0;
}

// Where the groups of one match of the full AI pattern begin and end, in
// the order of the pattern.
struct AiMatch {
  size_t cameraStart = 0;    // where the match starts
  size_t keywordSpace = 0;   // the \s of "\sAI:\s" or "\sDeepStack:\s", where the camera ends
  size_t prefixStart = 0;    // after the keyword and the white space behind it
  size_t objectStart = 0;    // after the prefix "(\[Objects\]\s|Alert\s|\[.+\]\s|)"
  size_t objectEnd = 0;      // where "(\s|:)" stands
  size_t detailStart = 0;    // after "(\s|:)(\[|)"
  size_t detailEnd = 0;      // where "(%|\])" stands
  size_t durationStart = 0;  // after "(\s)(\[.+\]\s|)"
  size_t durationEnd = 0;    // where "ms" stands
};

// The full AI pattern, one phase a function from the keyword to "ms"; see
// ScanFullAi. The positions that the greedy repetitions choose ("\[.+\]"
// twice, the detail's ".*") do not depend on where the match began, so
// each is found once, by a walk from the end of the line, and only when a
// phase needs it. Each phase walks a run of digits or of object
// characters, which holds no white space, and the phases of one keyword
// cross three white-space characters at most, so they end near the next
// keyword: with those three positions found once, every byte is read a
// bounded number of times.
template <typename Counter>
class FullAiScan {
 public:
  explicit FullAiScan(const Line<Counter>& line) : t_(line), n_(line.size()) {}

  std::optional<AiMatch> Find();

 private:
  // "(?P<duration>[0-9]*)ms" at `start`: where the digits end, or kNone.
  // All the digits, since fewer would leave a digit where "m" must be.
  size_t DurationEndAt(size_t start) const {
    const size_t digitsEnd = SkipDigits(start);
    return t_.At(digitsEnd, "ms") ? digitsEnd : kNone;
  }

  size_t SkipDigits(size_t from) const {
    while (from < n_ && IsDigit(t_[from])) ++from;
    return from;
  }

  // "(%|\])(\s)(\[.+\]\s|)" and the duration at `detailEnd`. Fills the
  // duration of `match`.
  bool TailAt(size_t detailEnd, AiMatch& match) {
    if (detailEnd + 1 >= n_ || (t_[detailEnd] != '%' && t_[detailEnd] != ']') || !IsSpace(t_[detailEnd + 1])) {
      return false;
    }
    const size_t afterSpace = detailEnd + 2;
    // The bracketed text first, as the alternation orders it: its greedy
    // ".+" ends at the last "]" of the line that a white space and a
    // duration follow, wherever the text began; it needs one character
    // between the brackets.
    if (afterSpace < n_ && t_[afterSpace] == '[') {
      const size_t bracket = LastBracketBeforeDuration();
      if (bracket != kNone && bracket >= afterSpace + 2) {
        match.durationStart = bracket + 2;
        match.durationEnd = DurationEndAt(bracket + 2);
        return true;
      }
    }
    match.durationStart = afterSpace;
    match.durationEnd = DurationEndAt(afterSpace);
    return match.durationEnd != kNone;
  }

  size_t LastBracketBeforeDuration() {
    if (!lastBracketBeforeDuration_) {
      lastBracketBeforeDuration_ = kNone;
      for (size_t bracket = n_; bracket-- > 0;) {
        if (t_[bracket] == ']' && t_.SpaceAt(bracket + 1) && DurationEndAt(bracket + 2) != kNone) {
          lastBracketBeforeDuration_ = bracket;
          break;
        }
      }
    }
    return *lastBracketBeforeDuration_;
  }

  // The last place where the tail matches: where the detail's greedy ".*"
  // ends.
  size_t LastTail() {
    if (!lastTail_) {
      lastTail_ = kNone;
      AiMatch probe;
      for (size_t detailEnd = n_; detailEnd-- > 0;) {
        if (TailAt(detailEnd, probe)) {
          lastTail_ = detailEnd;
          break;
        }
      }
    }
    return *lastTail_;
  }

  // "(?P<detail>[0-9]*|.*)" and the tail at `detailStart`. The digits come
  // first; they lead on only where they end, since the tail begins with "%"
  // or "]", not a digit. Otherwise ".*" ends at the last tail of the line.
  bool DetailAt(size_t detailStart, AiMatch& match) {
    match.detailStart = detailStart;
    match.detailEnd = SkipDigits(detailStart);
    if (TailAt(match.detailEnd, match)) return true;
    const size_t last = LastTail();
    if (last == kNone || last < detailStart) return false;
    match.detailEnd = last;
    return TailAt(last, match);
  }

  // "(?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)" and the detail at
  // `objectStart`. The object is the whole run of [aA-zZ]: a shorter one
  // would leave one of its characters where "(\s|:)" must be, and the two
  // words, tried after the run, are runs of it too.
  bool ObjectAt(size_t objectStart, AiMatch& match) {
    size_t objectEnd = objectStart;
    while (objectEnd < n_ && IsObjectChar(t_[objectEnd])) ++objectEnd;
    if (objectEnd >= n_ || !(IsSpace(t_[objectEnd]) || t_[objectEnd] == ':')) return false;
    match.objectStart = objectStart;
    match.objectEnd = objectEnd;
    const size_t afterSeparator = objectEnd + 1;
    // "(\[|)": the bracket first, then nothing.
    if (afterSeparator < n_ && t_[afterSeparator] == '[' && DetailAt(afterSeparator + 1, match)) return true;
    return DetailAt(afterSeparator, match);
  }

  // The last "]" of the line that a white space and an object with all
  // that follows it follow: where the greedy ".+" of the prefix
  // "\[.+\]\s" ends, wherever the prefix began.
  size_t LastBracketBeforeObject() {
    if (!lastBracketBeforeObject_) {
      lastBracketBeforeObject_ = kNone;
      AiMatch probe;
      for (size_t bracket = n_; bracket-- > 0;) {
        if (t_[bracket] == ']' && t_.SpaceAt(bracket + 1) && ObjectAt(bracket + 2, probe)) {
          lastBracketBeforeObject_ = bracket;
          break;
        }
      }
    }
    return *lastBracketBeforeObject_;
  }

  // "(\[Objects\]\s|Alert\s|\[.+\]\s|)" and the object at `prefixStart`, in
  // the order of the alternatives.
  bool PrefixAt(size_t prefixStart, AiMatch& match) {
    if (t_.At(prefixStart, "[Objects]") && t_.SpaceAt(prefixStart + 9) && ObjectAt(prefixStart + 10, match)) {
      return true;
    }
    if (t_.At(prefixStart, "Alert") && t_.SpaceAt(prefixStart + 5) && ObjectAt(prefixStart + 6, match)) {
      return true;
    }
    if (prefixStart < n_ && t_[prefixStart] == '[') {
      // One character at least between the brackets.
      const size_t bracket = LastBracketBeforeObject();
      if (bracket != kNone && bracket >= prefixStart + 2) return ObjectAt(bracket + 2, match);
    }
    return ObjectAt(prefixStart, match);
  }

  const Line<Counter>& t_;
  size_t n_;
  std::optional<size_t> lastBracketBeforeDuration_;
  std::optional<size_t> lastTail_;
  std::optional<size_t> lastBracketBeforeObject_;
};

// "(?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)" and the prefix, for each
// keyword in the order of the line. The camera takes all of its run, since
// white space must follow it, so it is the run of camera characters that
// ends at the keyword's white space, and the match starts where that run
// starts (after the last backslash or white space before it). The run of a
// later keyword starts after the white space of an earlier one, so the
// keywords in order give the starts in order, and the first that leads to
// a match is RE2's leftmost.
template <typename Counter>
std::optional<AiMatch> FullAiScan<Counter>::Find() {
  // "AI:" or "DeepStack:" needs the white space before it, so not at 0.
  size_t ai = t_.Find("AI:", 1);
  size_t deepStack = t_.Find("DeepStack:", 1);
  while (ai != kNone || deepStack != kNone) {
    const bool isAi = ai < deepStack;
    AiMatch match;
    match.keywordSpace = (isAi ? ai : deepStack) - 1;
    match.prefixStart = match.keywordSpace + (isAi ? 5 : 12);  // past "\sAI:\s" or "\sDeepStack:\s"
    if (isAi) {
      ai = t_.Find("AI:", ai + 1);
    } else {
      deepStack = t_.Find("DeepStack:", deepStack + 1);
    }
    if (!IsSpace(t_[match.keywordSpace]) || !t_.SpaceAt(match.prefixStart - 1)) continue;
    if (!PrefixAt(match.prefixStart, match)) continue;
    match.cameraStart = match.keywordSpace;
    while (match.cameraStart > 0 && IsCameraChar(t_[match.cameraStart - 1])) --match.cameraStart;
    return match;
  }
  return std::nullopt;
}

// RE2's \w: letter, digit or underscore.
constexpr bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_'; }
constexpr bool IsDigitOrPoint(char c) { return IsDigit(c) || c == '.'; }

template <typename Counter>
size_t SkipWhile(const Line<Counter>& t, size_t i, bool (*in)(char)) {
  while (i < t.size() && in(t[i])) ++i;
  return i;
}

// "[\d\.]+" followed by "\w+" (or "\w*" where `unitMayBeEmpty`) and then a
// character that is no \w, at `start`: gives where the number ends and
// where the unit ends, or false. Only the split at the end of the run of
// digits and points, or one digit before it, can leave a unit that ends
// where the next piece begins: a unit that starts before the run's last
// point ends at that point.
template <typename Counter>
bool NumberAndUnit(const Line<Counter>& t, size_t start, bool unitMayBeEmpty, size_t& numberEnd, size_t& unitEnd) {
  const size_t runEnd = SkipWhile(t, start, IsDigitOrPoint);
  if (runEnd == start) return false;
  const size_t wordEnd = SkipWhile(t, runEnd, IsWordChar);
  if (wordEnd > runEnd || unitMayBeEmpty) {
    numberEnd = runEnd;
    unitEnd = wordEnd;
    return true;
  }
  // No word character after the run: the unit is its last digit.
  if (runEnd - start < 2 || !IsDigit(t[runEnd - 1])) return false;
  numberEnd = runEnd - 1;
  unitEnd = runEnd;
  return true;
}

// The figures of patterns::kWithHoursPattern, after its "(\s|\[)":
// ((((?P<hoursused>[0-9]*)\/(?P<hourstotal>[0-9]*))\shrs,(\s(?P<sizeused>[\d\.]+)
// (?P<sizeunit>\w*)\/(?P<sizelimit>[\d\.]+)(?P<sizelimitunit>\w+)),\s
// ((?P<diskfree>[\d\.]+)(?P<freeunit>\w+))\sfree))
// Each piece has one way to lead on to the next (the digit runs end where
// "/" or white space must stand, the numbers and units as NumberAndUnit
// shows), so the positions are found left to right.
struct HourFigures {
  size_t hoursUsedEnd, hoursTotalEnd, sizeUsedStart, sizeUsedEnd, sizeUnitEnd, sizeLimitStart, sizeLimitEnd,
      sizeLimitUnitEnd, diskFreeStart, diskFreeEnd, freeUnitEnd, end;
};

template <typename Counter>
std::optional<HourFigures> HourFiguresAt(const Line<Counter>& t, size_t start) {
  HourFigures f{};
  f.hoursUsedEnd = SkipWhile(t, start, IsDigit);
  if (!t.At(f.hoursUsedEnd, "/")) return std::nullopt;
  f.hoursTotalEnd = SkipWhile(t, f.hoursUsedEnd + 1, IsDigit);
  if (!t.SpaceAt(f.hoursTotalEnd) || !t.At(f.hoursTotalEnd + 1, "hrs,") || !t.SpaceAt(f.hoursTotalEnd + 5)) {
    return std::nullopt;
  }
  f.sizeUsedStart = f.hoursTotalEnd + 6;
  if (!NumberAndUnit(t, f.sizeUsedStart, true, f.sizeUsedEnd, f.sizeUnitEnd) || !t.At(f.sizeUnitEnd, "/")) {
    return std::nullopt;
  }
  f.sizeLimitStart = f.sizeUnitEnd + 1;
  if (!NumberAndUnit(t, f.sizeLimitStart, false, f.sizeLimitEnd, f.sizeLimitUnitEnd) ||
      !t.At(f.sizeLimitUnitEnd, ",") || !t.SpaceAt(f.sizeLimitUnitEnd + 1)) {
    return std::nullopt;
  }
  f.diskFreeStart = f.sizeLimitUnitEnd + 2;
  if (!NumberAndUnit(t, f.diskFreeStart, false, f.diskFreeEnd, f.freeUnitEnd) || !t.SpaceAt(f.freeUnitEnd) ||
      !t.At(f.freeUnitEnd + 1, "free")) {
    return std::nullopt;
  }
  f.end = f.freeUnitEnd + 5;
  return f;
}

// Where the figures of kWithHoursPattern stand: the "(\s|\[)" that leads them, and
// the figures.
struct FiguresPlace {
  size_t lead;
  HourFigures figures;
};

// The greedy ".+" before "(\s|\[)" puts the figures at the last place of
// the line where they match; that place does not depend on where the
// match starts. The walk from one lead crosses white space only at the
// three places where the figures hold it, so each byte is read by a few
// leads at most.
template <typename Counter>
std::optional<FiguresPlace> LastHourFigures(const Line<Counter>& line) {
  for (size_t lead = line.size(); lead-- > 0;) {
    if (const char c = line[lead]; !IsSpace(c) && c != '[') continue;
    if (const auto figures = HourFiguresAt(line, lead + 1)) return FiguresPlace{lead, *figures};
  }
  return std::nullopt;
}

constexpr bool IsAmPm(char c) { return c == 'A' || c == 'P' || c == 'M'; }

// "[APM]{2}\s" at `start`.
template <typename Counter>
bool HalfDayAt(const Line<Counter>& line, size_t start) {
  return start + 2 < line.size() && IsAmPm(line[start]) && IsAmPm(line[start + 1]) && IsSpace(line[start + 2]);
}

// Where the lazy "(?P<folder>.+?)" that starts at `folderStart` ends and
// where the "Delete" of "\s+Delete" after it begins.
struct FolderMatch {
  size_t folderEnd;
  size_t deleteStart;
};

// The folder holds one character at least and ends at the first white
// space whose run ends at "Delete" ("\s+" takes the whole run, since
// "Delete" begins with no white space). A later end would only put
// "Delete" further right, with less room before the figures, so the first
// decides for the start.
template <typename Counter>
std::optional<FolderMatch> FolderFrom(const Line<Counter>& line, size_t folderStart) {
  size_t end = folderStart + 1;
  while (end < line.size()) {
    if (!IsSpace(line[end])) {
      ++end;
      continue;
    }
    const size_t runEnd = SkipWhile(line, end, IsSpace);
    if (line.At(runEnd, "Delete")) return FolderMatch{end, runEnd};
    end = runEnd;  // any end inside this run has the same run after it
  }
  return std::nullopt;
}

// (?P<camera>[^\s\\]*)(\s*(?P<motion>EXTERNAL|MOTION|DIO|Triggered|Re-triggered))
// `first` is where the first keyword of the line begins, kNone for none.
template <typename Counter>
bool TriggerIn(const Line<Counter>& line, size_t first, TriggerGroups& groups) {
  const auto keywordAt = [&line](size_t pos) { return TriggerKeywordAt(line, pos); };
  const auto found = FindAfterCamera(line, first, keywordAt, [](size_t) { return true; });
  if (!found) return false;
  groups = {line.Piece(found->start, found->keywordEnd), line.Piece(found->start, found->cameraEnd),
            line.Piece(found->cameraEnd, found->keywordEnd), line.Piece(found->keyword, found->keywordEnd)};
  return true;
}

// (?P<camera>[^\s\\]*)(\s*Push:\s)(?P<status>.+)(\sto\s)(?P<detail>.+)
// The greedy status ends at the last "\sto\s" that leaves at least one
// character for the detail, which then runs to the end of the line.
template <typename Counter>
bool PushIn(const Line<Counter>& line, size_t first, PushGroups& groups) {
  const size_t n = line.size();
  size_t lastTo = kNone;
  for (size_t q = n >= 5 ? n - 4 : 0; q-- > 0;) {  // q + 4 < n
    if (IsSpace(line[q]) && line[q + 1] == 't' && line[q + 2] == 'o' && IsSpace(line[q + 3])) {
      lastTo = q;
      break;
    }
  }
  const auto keywordAt = [&line](size_t pos) { return line.At(pos, "Push:") ? size_t{5} : size_t{0}; };
  const auto rest = [&](size_t x) { return line.SpaceAt(x) && lastTo != kNone && lastTo >= x + 2; };
  const auto found = FindAfterCamera(line, first, keywordAt, rest);
  if (!found) return false;
  const size_t x = found->keywordEnd;
  groups = {line.Piece(found->start, n),         line.Piece(found->start, found->cameraEnd),
            line.Piece(found->cameraEnd, x + 1), line.Piece(x + 1, lastTo),
            line.Piece(lastTo, lastTo + 4),      line.Piece(lastTo + 4, n)};
  return true;
}

// (?P<camera>[^\s\\]*)(\s*Signal:\s)(?P<status>.+)
template <typename Counter>
bool SignalIn(const Line<Counter>& line, size_t first, SignalGroups& groups) {
  const size_t n = line.size();
  const auto keywordAt = [&line](size_t pos) { return line.At(pos, "Signal:") ? size_t{7} : size_t{0}; };
  const auto rest = [&](size_t x) { return line.SpaceAt(x) && x + 1 < n; };
  const auto found = FindAfterCamera(line, first, keywordAt, rest);
  if (!found) return false;
  const size_t x = found->keywordEnd;
  groups = {line.Piece(found->start, n), line.Piece(found->start, found->cameraEnd),
            line.Piece(found->cameraEnd, x + 1), line.Piece(x + 1, n)};
  return true;
}

// (App)(\s*Current profile:\s)(?P<profile>.+)
// The white space after one "App" ends at a later "App", if any, so each
// byte is read for one "App" at most.
template <typename Counter>
bool ProfileIn(const Line<Counter>& line, ProfileGroups& groups) {
  const size_t n = line.size();
  for (size_t a = line.Find("App"); a != kNone; a = line.Find("App", a + 1)) {
    size_t j = a + 3;
    while (j < n && IsSpace(line[j])) ++j;
    const size_t x = j + 16;
    if (line.At(j, "Current profile:") && line.SpaceAt(x) && x + 1 < n) {
      groups = {line.Piece(a, n), line.Piece(a, a + 3), line.Piece(a + 3, x + 1), line.Piece(x + 1, n)};
      return true;
    }
  }
  return false;
}

// .*\s\s\s(?P<message>.*)
// The greedy ".*" puts the three white-space characters at the last such
// run of the line; the message is everything after them.
template <typename Counter>
bool MessageIn(const Line<Counter>& line, MessageGroups& groups) {
  for (size_t end = line.size(); end >= 3; --end) {
    if (IsSpace(line[end - 1]) && IsSpace(line[end - 2]) && IsSpace(line[end - 3])) {
      groups = {line.Piece(0, line.size()), line.Piece(end, line.size())};
      return true;
    }
  }
  return false;
}

// (?P<camera>[^\s\\]*)(\sAI:\s|\sDeepStack:\s)(\[Objects\]\s|Alert\s|\[.+\]\s|)
// (?P<object>[aA-zZ]*|cancelled|canceled)(\s|:)(\[|)(?P<detail>[0-9]*|.*)
// (%|\])(\s)(\[.+\]\s|)(?P<duration>[0-9]*)ms
template <typename Counter>
bool FullAiIn(const Line<Counter>& line, FullAiGroups& groups) {
  const std::optional<AiMatch> found = FullAiScan<Counter>(line).Find();
  if (!found) return false;
  const AiMatch& m = *found;
  groups = {line.Piece(m.cameraStart, m.durationEnd + 2),  // up to and with "ms"
            line.Piece(m.cameraStart, m.keywordSpace),     // camera
            line.Piece(m.keywordSpace, m.prefixStart),     // (\sAI:\s|\sDeepStack:\s)
            line.Piece(m.prefixStart, m.objectStart),      // the prefix
            line.Piece(m.objectStart, m.objectEnd),        // object
            line.Piece(m.objectEnd, m.objectEnd + 1),      // (\s|:)
            line.Piece(m.objectEnd + 1, m.detailStart),    // (\[|)
            line.Piece(m.detailStart, m.detailEnd),        // detail
            line.Piece(m.detailEnd, m.detailEnd + 1),      // (%|\])
            line.Piece(m.detailEnd + 1, m.detailEnd + 2),  // (\s)
            line.Piece(m.detailEnd + 2, m.durationStart),  // (\[.+\]\s|)
            line.Piece(m.durationStart, m.durationEnd)};   // duration
  return true;
}

// [APM]{2}\s(?P<folder>.+?)\s+Delete.+(\s|\[)FIGURES
// The place of the figures is found first, then the leftmost start whose
// folder and "Delete" leave room before it. That is the first half-day
// start or none: the folder of a later start ends at the same white space
// before "Delete" or at a later one, so it finds no "Delete" where the
// first found none, and none with more room before the figures. Walking on
// from every start would read the line once per start.
template <typename Counter>
bool WithHoursIn(const Line<Counter>& line, WithHoursGroups& groups) {
  const std::optional<FiguresPlace> place = LastHourFigures(line);
  if (!place) return false;
  size_t start = 0;
  while (start + 2 < line.size() && !HalfDayAt(line, start)) ++start;
  if (start + 2 >= line.size()) return false;
  const std::optional<FolderMatch> folder = FolderFrom(line, start + 3);
  // "Delete.+" needs one character at least between "Delete" and the lead.
  if (!folder || place->lead < folder->deleteStart + 7) return false;
  const HourFigures& f = place->figures;
  const size_t figuresStart = place->lead + 1;
  groups = {line.Piece(start, f.end),
            line.Piece(start + 3, folder->folderEnd),             // folder
            line.Piece(place->lead, figuresStart),                // (\s|\[)
            line.Piece(figuresStart, f.end),                      // two groups around the figures
            line.Piece(figuresStart, f.end),                      // (the same text)
            line.Piece(figuresStart, f.hoursTotalEnd),            // hoursused/hourstotal
            line.Piece(figuresStart, f.hoursUsedEnd),             // hoursused
            line.Piece(f.hoursUsedEnd + 1, f.hoursTotalEnd),      // hourstotal
            line.Piece(f.hoursTotalEnd + 5, f.sizeLimitUnitEnd),  // \ssizeused...sizelimitunit
            line.Piece(f.sizeUsedStart, f.sizeUsedEnd),           // sizeused
            line.Piece(f.sizeUsedEnd, f.sizeUnitEnd),             // sizeunit
            line.Piece(f.sizeLimitStart, f.sizeLimitEnd),         // sizelimit
            line.Piece(f.sizeLimitEnd, f.sizeLimitUnitEnd),       // sizelimitunit
            line.Piece(f.diskFreeStart, f.freeUnitEnd),           // diskfree freeunit
            line.Piece(f.diskFreeStart, f.diskFreeEnd),           // diskfree
            line.Piece(f.diskFreeEnd, f.freeUnitEnd)};            // freeunit
  return true;
}

Line<NoCount> Uncounted(std::string_view line) { return {line, NoCount{}}; }
Line<Count> Counted(std::string_view line, ScanSteps& steps) { return {line, Count{&steps}}; }

}  // namespace

// Where the first of `texts` stands in `line`, or kNone.
template <typename Counter, typename Texts>
size_t FirstOf(const Line<Counter>& line, const Texts& texts) {
  size_t first = kNone;
  for (std::string_view text : texts) first = std::min(first, line.Find(text));
  return first;
}

// The keywords of the push and signal patterns are the chain's texts of
// their tests.
constexpr auto kPushKeyword = TextsOf<ChainTest::kPush>();
constexpr auto kSignalKeyword = TextsOf<ChainTest::kSignal>();
static_assert(kPushKeyword.size() == 1 && kPushKeyword[0] == "Push:");
static_assert(kSignalKeyword.size() == 1 && kSignalKeyword[0] == "Signal:");

template <typename Counter>
bool TriggerIn(const Line<Counter>& line, TriggerGroups& groups) {
  return TriggerIn(line, FirstOf(line, kTriggerKeywords), groups);
}
template <typename Counter>
bool PushIn(const Line<Counter>& line, PushGroups& groups) {
  return PushIn(line, FirstOf(line, kPushKeyword), groups);
}
template <typename Counter>
bool SignalIn(const Line<Counter>& line, SignalGroups& groups) {
  return SignalIn(line, FirstOf(line, kSignalKeyword), groups);
}

bool ScanTrigger(std::string_view line, TriggerGroups& groups) { return TriggerIn(Uncounted(line), groups); }
bool ScanTrigger(std::string_view line, TriggerGroups& groups, ScanSteps& steps) {
  return TriggerIn(Counted(line, steps), groups);
}
bool ScanTrigger(std::string_view line, size_t firstKeyword, TriggerGroups& groups) {
  return TriggerIn(Uncounted(line), firstKeyword, groups);
}
bool ScanPush(std::string_view line, PushGroups& groups) { return PushIn(Uncounted(line), groups); }
bool ScanPush(std::string_view line, PushGroups& groups, ScanSteps& steps) {
  return PushIn(Counted(line, steps), groups);
}
bool ScanPush(std::string_view line, size_t firstKeyword, PushGroups& groups) {
  return PushIn(Uncounted(line), firstKeyword, groups);
}
bool ScanSignal(std::string_view line, SignalGroups& groups) { return SignalIn(Uncounted(line), groups); }
bool ScanSignal(std::string_view line, SignalGroups& groups, ScanSteps& steps) {
  return SignalIn(Counted(line, steps), groups);
}
bool ScanSignal(std::string_view line, size_t firstKeyword, SignalGroups& groups) {
  return SignalIn(Uncounted(line), firstKeyword, groups);
}
bool ScanProfile(std::string_view line, ProfileGroups& groups) { return ProfileIn(Uncounted(line), groups); }
bool ScanProfile(std::string_view line, ProfileGroups& groups, ScanSteps& steps) {
  return ProfileIn(Counted(line, steps), groups);
}
bool ScanMessage(std::string_view line, MessageGroups& groups) { return MessageIn(Uncounted(line), groups); }
bool ScanMessage(std::string_view line, MessageGroups& groups, ScanSteps& steps) {
  return MessageIn(Counted(line, steps), groups);
}
bool ScanFullAi(std::string_view line, FullAiGroups& groups) { return FullAiIn(Uncounted(line), groups); }
bool ScanFullAi(std::string_view line, FullAiGroups& groups, ScanSteps& steps) {
  return FullAiIn(Counted(line, steps), groups);
}
bool ScanWithHours(std::string_view line, WithHoursGroups& groups) { return WithHoursIn(Uncounted(line), groups); }
bool ScanWithHours(std::string_view line, WithHoursGroups& groups, ScanSteps& steps) {
  return WithHoursIn(Counted(line, steps), groups);
}

bool MatchesShortAi(std::string_view line) { return Compiled(patterns::PatternId::kShortAi).Matches(line); }

}  // namespace sentrova
