#pragma once
// The texts that the parser's built-in options print, generated from the
// declared options. Hidden options appear in none of them.

#include <string>
#include <vector>

#include "cli/option_parser.h"

namespace cli {

// "usage: <program> [<flags>]", a "Flags:" heading and one line per option:
// its short and long form, "=\"<default>\"" after a text option, and its
// help text in a column of its own.
std::string Usage(const std::string& program, const std::vector<Option>& options);

// The same content as a man page (roff, section 1).
std::string ManPage(const std::string& program, const std::vector<Option>& options);

// The candidates for the word after `typed`, one per line: every long
// option, or none when the last typed word is a text option waiting for
// its value (so the shell completes file names instead).
std::string CompletionCandidates(const std::vector<Option>& options, const std::vector<std::string>& typed);

// Scripts that make bash and zsh ask the program for its candidates.
std::string BashCompletionScript(const std::string& program);
std::string ZshCompletionScript(const std::string& program);

}  // namespace cli
