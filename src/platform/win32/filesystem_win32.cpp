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
  WindowsFile(HANDLE handle, std::string path, uint64_t size) : handle_(handle), path_(std::move(path)), size_(size) {}
  ~WindowsFile() override { CloseHandle(handle_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  common::Result<size_t> Read(char* buffer, size_t n) override {
    if (position_ >= size_) return size_t{0};
    const DWORD wanted =
        static_cast<DWORD>(std::min<uint64_t>({n, size_ - position_, std::numeric_limits<DWORD>::max()}));
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return size_t{0};
      return win32::SystemError(error, "read", path_);
    }
    position_ += got;
    return static_cast<size_t>(got);
  }

  uint64_t Size() const override { return size_; }

  common::Status Seek(uint64_t offset) override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) {
      return win32::SystemError(GetLastError(), "seek", path_);
    }
    position_ = offset;
    return {};
  }

 private:
  HANDLE handle_;
  std::string path_;
  uint64_t size_;  // when opened
  uint64_t position_ = 0;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EndsWithSeparator(const std::string& path) { return !path.empty() && IsSeparator(path.back()); }

// `path` in the form that Windows takes literally, "\\?\C:\..." or
// "\\?\UNC\server\share\...". Without that prefix a last name such as
// CON.log or COM1.log stands for a device in every folder. Only the folder
// part is made absolute here, since GetFullPathNameW too turns a reserved
// last name into its device; the last name is appended as it is.
std::wstring LiteralPath(const std::string& path) {
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) return win32::Utf16(path);
  const size_t separator = path.find_last_of("\\/");
  const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator + 1);
  const std::wstring name = win32::Utf16(separator == std::string::npos ? path : path.substr(separator + 1));
  const std::wstring relative = win32::Utf16(folder);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return win32::Utf16(path);
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);  // the size needed, terminating zero included
  }
  if (full.back() != L'\\') full += L'\\';
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2) + name;
  return L"\\\\?\\" + full + name;
}

// The whole seconds of the modification time of `path`.
common::Result<int64_t> ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(LiteralPath(path).c_str(), GetFileExInfoStandard, &data)) {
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

class WindowsFileSystem final : public FileSystem {
 public:
  common::Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) override {
    if (path.empty()) return win32::SystemError(ERROR_PATH_NOT_FOUND, "open", path);
    const std::string folder = EndsWithSeparator(path) ? path : path + "\\";
    const std::wstring pattern = LiteralPath(folder + "*");
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // Only a drive's root can be an existing directory without even "."
      if (error == ERROR_FILE_NOT_FOUND) return std::vector<DirectoryEntry>{};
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
    // Each time is looked up on the file itself, though the listing brought
    // one along: NTFS updates the listing's copy lazily, so it can lag
    // behind a log that is still open for writing.
    std::vector<DirectoryEntry> entries;
    entries.reserve(names.size());
    for (std::string& name : names) {
      common::Result<int64_t> modified = ModificationTime(folder + name);
      entries.push_back(DirectoryEntry{std::move(name), std::move(modified)});
    }
    return entries;
  }

  common::Result<OpenedEntry> OpenRegularFile(const std::string& path) override {
    const std::wstring literal = LiteralPath(path);
    const DWORD attributes = GetFileAttributesW(literal.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::SystemError(GetLastError(), "stat", path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OpenedEntry{FileKind::kDirectory, nullptr};
    HANDLE handle = CreateFileW(literal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::SystemError(GetLastError(), "open", path);
    // What was opened is checked again, since the entry may have changed: a
    // pipe (which a link can lead to) connects on opening and then blocks in
    // ReadFile, and a character device may never end.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      return OpenedEntry{FileKind::kOther, nullptr};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      return win32::SystemError(error, "stat", path);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CloseHandle(handle);
      return OpenedEntry{FileKind::kDirectory, nullptr};
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return OpenedEntry{FileKind::kRegular, std::make_unique<WindowsFile>(handle, path, size)};
  }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static WindowsFileSystem fileSystem;
  return fileSystem;
}

}  // namespace platform
