/*
 * Makes paths absolute and tells directories from other entries, through the wide-character
 * Windows API.
 */
#include <windows.h>

#include <vector>

#include "platform/path_lookup.h"
#include "platform/win32/text_win32.h"

namespace platform {

common::Result<std::string> AbsolutePath(const std::string& path) {
  const std::wstring wide = win32::Utf16(path.empty() ? "." : path);
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // The first call returns a size that counts the terminating zero, while a call that fits returns
  // the length without it, hence the strict comparison: C:\a gives 5, then 4.
  while (size > 0) {
    std::vector<wchar_t> buffer(size);
    const DWORD written = GetFullPathNameW(wide.c_str(), size, buffer.data(), nullptr);
    if (written < size) return win32::Utf8(std::wstring_view(buffer.data(), written));
    size = written;  // the current directory changed in between
  }
  return win32::SystemError(GetLastError(), "abs", path);
}

common::Result<PathKind> LookUpPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::Utf16(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::SystemError(GetLastError(), "stat", path);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory : PathKind::kOther;
}

}  // namespace platform
