#pragma once
// What the Windows layers share: UTF-8 inside the program, UTF-16 towards
// the system, and the system's own texts for its error codes.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace platform::win32 {

std::wstring Utf16(std::string_view text);
std::string Utf8(std::wstring_view text);

// The system's message for `code` (a Win32 error code), without the line
// break that ends it.
std::string ErrorText(uint32_t code);

// An error holding ErrorText(code), after "<operation> <path>: " when
// `operation` is given; a missing file or path is NotFound, a refused
// access PermissionDenied.
common::Status SystemError(uint32_t code, std::string_view operation = {}, std::string_view path = {});

}  // namespace platform::win32
