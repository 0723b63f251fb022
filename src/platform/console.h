#pragma once
// Standard output when it is a console that takes text rather than bytes.

#include <string_view>

namespace platform {

// When standard output is the Windows console, writes `text` (UTF-8) there
// as UTF-16, which the console shows right whatever its code page, leaves
// that code page as it is, and returns true. Otherwise writes nothing and
// returns false: a file, a pipe or a terminal elsewhere takes the UTF-8
// bytes themselves.
bool WriteToConsole(std::string_view text);

}  // namespace platform
