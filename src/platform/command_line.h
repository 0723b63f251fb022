#pragma once
// The arguments this process was started with.

#include <string>
#include <vector>

#include "common/status.h"

namespace platform {

// Keeps the arguments that `main` was given, for CommandLineArguments;
// `main` calls it first thing. A POSIX system hands a program its arguments
// only there (/proc may be missing or hidden, as in a mount namespace).
// Windows keeps the command line itself, in UTF-16, which main's arguments
// in the code page would lose characters of: there this keeps nothing.
void KeepMainArguments(int argc, const char* const* argv);

// The arguments the process was started with, program path first, UTF-8 on
// Windows and as given elsewhere. Fails when they cannot be learned: on
// POSIX systems before KeepMainArguments, on Windows when the command line
// cannot be split.
common::Result<std::vector<std::string>> CommandLineArguments();

}  // namespace platform
