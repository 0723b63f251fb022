#pragma once
// The log-line classifier: decides by one ordered chain of substring tests
// and patterns what kind of server event a log line reports, and applies
// its effect to the parser state.

#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "sentrova/parser_state.h"

namespace sentrova {

// What findObject gives back. Only an AI analysis result sets it; for every
// other line `match` is empty, `r` null and `matchType` empty.
struct FindObjectResult {
  // The whole match first, then the text of each group of `r` in the order
  // of the groups' opening parentheses (empty for a group not taking part).
  // The texts are views of the white-space-normalised copy of the line, in
  // a buffer of the calling thread.
  std::vector<std::string_view> match;
  // The AI result pattern that produced `match`. Its groups "camera",
  // "duration", "object" and "detail" are read by name through group().
  const re2::RE2* r = nullptr;
  // "alert", "canceled" or empty.
  std::string_view matchType;

  // The text of the group called `name`; empty when there is no such group.
  std::string_view group(std::string_view name) const;
};

// Classifies `line` (one log line without its terminator, valid UTF-8) and
// applies its effect to `state`: counters, triggers, push notifications,
// signal changes, profiles, storage figures, warnings, errors and parse
// errors. AI analysis results change nothing and are returned to the
// caller, which records them. Takes no lock: the caller holds state.mutex.
// The result, and the texts it shows, belong to the calling thread and hold
// until its next call: line after line, nothing is allocated for them.
const FindObjectResult& findObject(ParserState& state, std::string_view line);

// `line` split at every run of Unicode white space and joined again with
// single blanks; leading and trailing white space vanish. Written into
// `buffer`, whose memory serves call after call, and returned as a view of
// it.
std::string_view NormaliseWhiteSpace(std::string_view line, std::string& buffer);

}  // namespace sentrova
