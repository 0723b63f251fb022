#pragma once
// Writing a Windows command line so that the C runtime splits it back into
// exactly the pieces that went in.

#include <string>
#include <vector>

namespace service {

// `piece` quoted for a Windows command line: empty as "", unchanged when it
// holds no blank, tab, double quote or backslash; otherwise each double
// quote gets a backslash (doubling the backslashes before it), and a piece
// with a blank or tab is enclosed in double quotes with its trailing
// backslashes doubled.
std::string QuoteArgument(const std::string& piece);

// The pieces, each quoted, joined by single blanks.
std::string JoinCommandLine(const std::vector<std::string>& pieces);

}  // namespace service
