/*
 * Holds fast hand-written scanners to slower definitions of the same result: RE2 for matches and
 * groups, substring searches for keywords, a split and join for white space. Each check returns an
 * ok status or an error that quotes the line with its unusual bytes escaped. The raw-line check
 * tests the keyword walk first and then the scanners; the AI check normalises the line into a
 * local buffer and then tests both that copy and the line itself. Separate runs of the scanners
 * count their steps against a bound linear in the length.
 */
#include "sentrova/scanner_oracle.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "sentrova/chain_keywords.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/find_object.h"
#include "sentrova/line_scanners.h"
#include "sentrova/utf8_repair.h"

namespace sentrova::oracle {
namespace {

using patterns::PatternId;

// The text with every byte outside printable ASCII as \xNN, for messages.
std::string Printable(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The quote and the backslash are escaped too, so that the output stays unambiguous: a
    // backslash in the line comes out as \x5C.
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      // Four characters such as \xC2 and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

common::Status Disagree(std::string_view name, std::string_view subject, const std::string& what) {
  return common::Status::Error(std::string(name) + " disagrees on " + Printable(subject) + ": " + what);
}

common::Status SameMatchAs(std::string_view name, PatternId id, std::string_view subject, bool scanned,
                           std::span<const std::string_view> groups) {
  return SameMatch(name, Compiled(id).re(), subject, scanned, groups);
}

// The steps of the scanner `Scan` on `subject`, held to StepBound.
template <typename Groups, bool (*Scan)(std::string_view, Groups&, ScanSteps&)>
common::Status WithinBound(std::string_view name, std::string_view subject) {
  // The scanner runs here only for its step count; whether it matched is left to SameMatchAs. On a
  // line of 100 bytes it may take 32 * 100 + 256 = 3456 steps.
  Groups groups;
  ScanSteps steps;
  Scan(subject, groups, steps);
  if (steps.count() <= StepBound(subject.size())) return {};
  return common::Status::Error(std::string(name) + " read " + std::to_string(steps.count()) + " bytes of a line of " +
                               std::to_string(subject.size()) + " (at most " +
                               std::to_string(StepBound(subject.size())) + "): " + Printable(subject.substr(0, 200)) +
                               (subject.size() > 200 ? "..." : ""));
}

// Each test of the walk must hold exactly when the line contains one of
// its texts, and say where the first of them begins.
common::Status CheckKeywords(std::string_view line) {
  const LineKeywords found = FindKeywords(line);
  for (const ChainKeyword& keyword : kChainKeywords) {
    // Several keywords can share one test, so the reference is the smallest position over all
    // texts of that test. npos is the largest size_t, so it survives std::min only when none of
    // them is in the line.
    size_t first = std::string_view::npos;
    for (const ChainKeyword& other : kChainKeywords) {
      if (other.test == keyword.test) first = std::min(first, line.find(other.text));
    }
    const bool contained = first != std::string_view::npos;
    if (found[keyword.test] != contained) {
      return Disagree("FindKeywords", line,
                      "the test of " + Printable(keyword.text) + (contained ? " does not hold" : " holds"));
    }
    // This holds for absent keywords as well: FirstAt must then give npos.
    if (found.FirstAt(keyword.test) != first) {
      return Disagree("FindKeywords", line,
                      "the test of " + Printable(keyword.text) + " has its first text at " +
                          std::to_string(found.FirstAt(keyword.test)) + ", not at " + std::to_string(first));
    }
  }
  return {};
}

// Each White_Space code point in UTF-8, encoded here from the list, and
// the length of those that begin with each byte (0 for none): most bytes
// begin none, and the oracle runs on every byte that the fuzz targets try.
struct WhiteSpaceEncodings {
  // The transparent comparison lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> all;
  std::array<size_t, 256> lengthByFirstByte{};
};

const WhiteSpaceEncodings& WhiteSpaceInUtf8() {
  // Built on the first call and only read afterwards, so the many calls per line share one table.
  static const WhiteSpaceEncodings encodings = [] {
    WhiteSpaceEncodings made;
    for (const CodePoints& range : kWhiteSpace) {
      for (char32_t c = range.first; c <= range.last; ++c) {
        const std::string encoded = EncodeUtf8(c);
        // One length per first byte is enough, because the first byte of a UTF-8 sequence fixes
        // its length: U+0085 and U+00A0 both begin with 0xC2 and take two bytes.
        made.lengthByFirstByte[static_cast<unsigned char>(encoded[0])] = encoded.size();
        made.all.insert(encoded);
      }
    }
    return made;
  }();
  return encodings;
}

// The length of the white-space character at the start of `s`, or 0.
size_t ReferenceSpaceLength(const WhiteSpaceEncodings& spaces, std::string_view s) {
  const size_t length = s.empty() ? 0 : spaces.lengthByFirstByte[static_cast<unsigned char>(s[0])];
  // The first byte alone does not decide. U+200B (E2 80 8B) begins like U+2000 but is not in the
  // set, so it gives 0. A sequence cut off by the end of the line is not found either, since
  // substr stops there.
  return length > 0 && spaces.all.contains(s.substr(0, length)) ? length : 0;
}

// Split at every run of white space, joined again with single blanks: the
// straightforward form of NormaliseWhiteSpace.
std::string ReferenceNormalise(std::string_view line) {
  const WhiteSpaceEncodings& spaces = WhiteSpaceInUtf8();
  std::string joined;
  size_t i = 0;
  while (i < line.size()) {
    if (const size_t space = ReferenceSpaceLength(spaces, line.substr(i)); space > 0) {
      i += space;
      continue;
    }
    // The byte at `i` begins no white space, so a word has at least one byte and the loop always
    // advances. Going on byte by byte is sound within a character, because no listed encoding
    // begins with a continuation byte.
    size_t end = i + 1;
    while (end < line.size() && ReferenceSpaceLength(spaces, line.substr(end)) == 0) ++end;
    // The blank goes in only before a later word, so white space at either end leaves nothing: "
    // a\t\tb " becomes "a b".
    if (!joined.empty()) joined += ' ';
    joined.append(line.substr(i, end - i));
    i = end;
  }
  return joined;
}

// NormaliseWhiteSpace's copy of `line` in `buffer`, or how it differs from
// the reference.
common::Result<std::string_view> NormaliseAgainstReference(std::string_view line, std::string& buffer) {
  // The result is a view of the copy, so the caller must keep `buffer` alive and unchanged while
  // using it.
  const std::string_view newLine = NormaliseWhiteSpace(line, buffer);
  if (const std::string reference = ReferenceNormalise(line); newLine != reference) {
    return Disagree("NormaliseWhiteSpace", line,
                    "it gives " + Printable(newLine) + ", the reference " + Printable(reference));
  }
  return newLine;
}

// Asked for no groups, RE2 must say what it says when asked for all.
common::Status SameVerdict(std::string_view name, PatternId id, std::string_view subject, bool answered) {
  const re2::RE2& re = Compiled(id).re();
  // Slot 0 takes the whole match, hence one more than the number of groups. Their contents are not
  // compared, only the verdict.
  std::vector<re2::StringPiece> pieces(re.NumberOfCapturingGroups() + 1);
  const bool matched = re.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                                re2::RE2::UNANCHORED, pieces.data(), static_cast<int>(pieces.size()));
  if (matched == answered) return {};
  return Disagree(name, subject, matched ? "RE2 finds a match with its groups" : "RE2 finds no match with its groups");
}

common::Status CheckAiOn(std::string_view subject) {
  FullAiGroups fullAi;
  // The groups go in as a span, which is read only inside the call, after the scan has filled
  // them.
  if (auto status = SameMatchAs("ScanFullAi", PatternId::kFullAi, subject, ScanFullAi(subject, fullAi), fullAi);
      !status.ok()) {
    return status;
  }
  if (auto status = WithinBound<FullAiGroups, ScanFullAi>("ScanFullAi", subject); !status.ok()) return status;
  return SameVerdict("MatchesShortAi", PatternId::kShortAi, subject, MatchesShortAi(subject));
}

}  // namespace

// The constant part gives short lines room: an empty one may take 256 steps, one of 10 bytes 576.
size_t StepBound(size_t length) { return 32 * length + 256; }

std::string AsLogLine(std::string_view bytes) {
  std::string line = RepairUtf8(bytes);
  // Removed after the repair, not before: taking the line feed out of C2 0A A0 first would join
  // two stray bytes into a valid U+00A0. In valid UTF-8 the byte 0A is only ever a line feed, so
  // erasing it breaks no character.
  std::erase(line, '\n');
  return line;
}

// The groups must be views into this very `subject`, because their addresses are compared with
// RE2's, not just their text.
common::Status SameMatch(std::string_view name, const re2::RE2& pattern, std::string_view subject, bool scanned,
                         std::span<const std::string_view> groups) {
  if (!pattern.ok()) return Disagree(name, subject, "the pattern does not compile");
  const int count = pattern.NumberOfCapturingGroups() + 1;
  // Equal counts also keep groups[i] in range in the loop below.
  if (static_cast<size_t>(count) != groups.size()) {
    return Disagree(name, subject,
                    "it has " + std::to_string(groups.size()) + " groups, the pattern " + std::to_string(count));
  }
  std::vector<re2::StringPiece> pieces(count);
  const bool matched = pattern.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(),
                                     re2::RE2::UNANCHORED, pieces.data(), count);
  if (matched != scanned) return Disagree(name, subject, matched ? "RE2 matches, it does not" : "it matches, RE2 not");
  // Without a match the groups are not looked at, so a scanner may leave anything in them.
  if (!matched) return {};
  for (int i = 0; i < count; ++i) {
    // Every group of these patterns takes part in every match.
    if (pieces[i].data() == nullptr) return Disagree(name, subject, "RE2 leaves group " + std::to_string(i) + " out");
    const auto start = [subject](const char* data) {
      return data == nullptr ? std::string("nowhere") : std::to_string(data - subject.data());
    };
    const std::string_view expected(pieces[i].data(), pieces[i].size());
    // The address tells equal texts apart: in "x x" the two "x" read the same but start at 0 and
    // 2. Empty groups must sit at the right place too.
    if (expected.data() != groups[i].data() || expected.size() != groups[i].size() || expected != groups[i]) {
      return Disagree(name, subject,
                      "group " + std::to_string(i) + " is " + Printable(groups[i]) + " at " + start(groups[i].data()) +
                          ", RE2's " + Printable(expected) + " at " + start(expected.data()));
    }
  }
  return {};
}

common::Status CheckRawLineScanners(std::string_view line) {
  if (auto status = CheckKeywords(line); !status.ok()) return status;
  TriggerGroups trigger;
  PushGroups push;
  SignalGroups signal;
  ProfileGroups profile;
  MessageGroups message;
  WithHoursGroups withHours;
  // One scan serves two patterns: its verdict and groups must agree with both the error and the
  // warning pattern.
  const bool scannedMessage = ScanMessage(line, message);
  // The braced list is evaluated in full before the loop starts, so every check runs even when an
  // early one fails; the first failure in the listed order is returned.
  for (auto status : {
           SameMatchAs("ScanTrigger", PatternId::kTrigger, line, ScanTrigger(line, trigger), trigger),
           SameMatchAs("ScanPush", PatternId::kPush, line, ScanPush(line, push), push),
           SameMatchAs("ScanSignal", PatternId::kSignal, line, ScanSignal(line, signal), signal),
           SameMatchAs("ScanProfile", PatternId::kProfile, line, ScanProfile(line, profile), profile),
           SameMatchAs("ScanMessage", PatternId::kError, line, scannedMessage, message),
           SameMatchAs("ScanMessage", PatternId::kWarning, line, scannedMessage, message),
           SameMatchAs("ScanWithHours", PatternId::kWithHours, line, ScanWithHours(line, withHours), withHours),
           SameVerdict("Pattern::Matches", PatternId::kNoFigures, line, Compiled(PatternId::kNoFigures).Matches(line)),
           WithinBound<TriggerGroups, ScanTrigger>("ScanTrigger", line),
           WithinBound<PushGroups, ScanPush>("ScanPush", line),
           WithinBound<SignalGroups, ScanSignal>("ScanSignal", line),
           WithinBound<ProfileGroups, ScanProfile>("ScanProfile", line),
           WithinBound<MessageGroups, ScanMessage>("ScanMessage", line),
           WithinBound<WithHoursGroups, ScanWithHours>("ScanWithHours", line),
       }) {
    if (!status.ok()) return status;
  }
  return {};
}

std::string EncodeUtf8(char32_t c) {
  // The shifts bind tighter than & and |. For example U+0085 gives C2 85, and U+2028 gives E2 80
  // A8.
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (c < 0x80) return {byte(c)};
  if (c < 0x800) return {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))};
  if (c < 0x10000) return {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
  return {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))};
}

common::Status CheckNormalisation(std::string_view line) {
  std::string buffer;
  // Only the status leaves the function, as the view would point into the local buffer.
  return NormaliseAgainstReference(line, buffer).status();
}

common::Status CheckAiScanners(std::string_view line) {
  std::string buffer;
  const common::Result<std::string_view> newLine = NormaliseAgainstReference(line, buffer);
  if (!newLine.ok()) return newLine.status();
  if (auto status = CheckAiOn(*newLine); !status.ok()) return status;
  // The raw line can still hold tabs and runs of blanks, which the normalised copy no longer has,
  // so it puts the patterns' own handling of white space to the test.
  return CheckAiOn(line);
}

}  // namespace sentrova::oracle
