/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into messages and statuses.
 * Both conversions ask the system for the length first, then fill a string of that size.
 * SystemError builds on ErrorText, which in turn passes the system's wide text through Utf8.
 */
#include "platform/win32/text_win32.h"

#include <windows.h>

namespace platform::win32 {

std::wstring Utf16(std::string_view text) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string ErrorText(uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own allocation in `buffer`, hence the
  // cast and the LocalFree below; IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are given.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0) {
    text = Utf8(std::wstring_view(buffer, length));
  } else {
    text = "Windows error " + std::to_string(code);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

common::Status SystemError(uint32_t code, std::string_view operation, std::string_view path) {
  std::string message;
  // A path given without an operation is dropped.
  if (!operation.empty()) message.append(operation).append(" ").append(path).append(": ");
  message += ErrorText(code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return common::Status::NotFound(std::move(message));
    case ERROR_ACCESS_DENIED: return common::Status::PermissionDenied(std::move(message));
    default: return common::Status::Error(std::move(message));
  }
}

}  // namespace platform::win32
