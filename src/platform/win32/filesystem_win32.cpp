// The files of the log directory on Windows. Files open with every share
// mode, so that the server can go on writing, renaming or deleting its log
// while a pass reads it.

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/filesystem.h"
#include "platform/win32/text_win32.h"

namespace platform {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01 UTC.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000;
constexpr int64_t kFileTimePerSecond = 10000000;

class WindowsFile final : public ReadableFile {
 public:
  WindowsFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override { CloseHandle(handle_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  common::Result<size_t> Read(char* buffer, size_t n) override {
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(n, std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return size_t{0};
      return win32::SystemError(error, "read", path_);
    }
    return static_cast<size_t>(got);
  }

  common::Status Seek(uint64_t offset) override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) {
      return win32::SystemError(GetLastError(), "seek", path_);
    }
    return {};
  }

 private:
  HANDLE handle_;
  std::string path_;
};

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

common::Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  if (path.empty()) return win32::SystemError(ERROR_PATH_NOT_FOUND, "open", path);
  const std::wstring pattern = win32::Utf16(EndsWithSeparator(path) ? path + "*" : path + "\\*");
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Only a drive's root can be an existing directory without even "."
    if (error == ERROR_FILE_NOT_FOUND) return names;
    return win32::SystemError(error, "open", path);
  }
  do {
    const std::wstring_view name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    names.push_back(win32::Utf8(name));
  } while (FindNextFileW(find, &entry));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return win32::SystemError(error, "readdir", path);
  // std::string compares its chars as unsigned bytes, so this is the order
  // of the UTF-8 names.
  std::sort(names.begin(), names.end());
  return names;
}

common::Result<int64_t> ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::Utf16(path).c_str(), GetFileExInfoStandard, &data)) {
    return win32::SystemError(GetLastError(), "stat", path);
  }
  const int64_t fileTime = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                                data.ftLastWriteTime.dwLowDateTime);
  const int64_t sinceEpoch = fileTime - kUnixEpochInFileTime;
  // Whole seconds, rounded down also before 1970.
  int64_t seconds = sinceEpoch / kFileTimePerSecond;
  if (sinceEpoch % kFileTimePerSecond < 0) --seconds;
  return seconds;
}

common::Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) {
  // Backup semantics let a directory open as well; reading it then fails.
  HANDLE handle = CreateFileW(win32::Utf16(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return win32::SystemError(GetLastError(), "open", path);
  return std::unique_ptr<ReadableFile>(std::make_unique<WindowsFile>(handle, path));
}

}  // namespace platform
