// The Windows console turns bytes into characters by its code page, which
// is seldom UTF-8; its wide-character function needs no code page at all.

#include <windows.h>

#include "platform/console.h"
#include "platform/win32/text_win32.h"

namespace platform {

bool WriteToConsole(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // Only a console handle has a console mode; a redirected output has none.
  if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  const std::wstring wide = win32::Utf16(text);
  // One call per line keeps lines of concurrent callers whole; a failed
  // write is given up, as a failed write to any standard output is.
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(out, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) || written == 0) break;
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace platform
