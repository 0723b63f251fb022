// The command line on Windows: the process's own, in UTF-16, split into
// arguments by the system.

#include <windows.h>

#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/win32/text_win32.h"

namespace platform {

void KeepMainArguments(int, const char* const*) {}

common::Result<std::vector<std::string>> CommandLineArguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return win32::SystemError(GetLastError(), "split", "the command line");
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace platform
