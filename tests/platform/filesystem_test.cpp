// The file-system layer over a real temporary directory.

#include "platform/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace platform {
namespace {

// Checks directory listing and file opening of the system's FileSystem against real entries on
// disk. GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory and sees only the entries it made. A test creates files, links or a FIFO there, calls
// ListDirectory or OpenRegularFile on the same paths, and checks the result or the status it
// failed with.
class FilesystemTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& content) { testsupport::WriteFile(dir_ + name, content); }
  // A failed ASSERT here leaves only this helper: the test is marked failed but runs on.
  void SetTime(const std::string& name, time_t seconds, long nanoseconds) {
    ASSERT_TRUE(testsupport::SetModificationTime(dir_ + name, seconds, nanoseconds));
  }

  // Must stay declared before dir_, whose initializer reads temp_.path().
  testsupport::TempDir temp_;
  const std::string dir_ = temp_.path() + "/";
  FileSystem& files_ = SystemFileSystem();
};

// Keeps the order of the entries, so comparing the result checks the sorting too.
std::vector<std::string> Names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST_F(FilesystemTest, ListingIsSortedByBytesWithSubdirectoriesAndWithoutDots) {
  for (const char* name : {"b.log", "a.log", "B.log", "\xc3\xa9.log", "_x"}) Write(name, "");
  std::filesystem::create_directory(dir_ + "sub");
  auto entries = files_.ListDirectory(dir_);
  ASSERT_TRUE(entries.ok()) << entries.status().message();
  // As unsigned bytes B is 0x42, _ is 0x5f, a is 0x61 and the first byte of é is 0xc3. Comparing
  // as signed char would put é first, and ignoring case would move B.log.
  EXPECT_EQ(Names(*entries), (std::vector<std::string>{"B.log", "_x", "a.log", "b.log", "sub", "\xc3\xa9.log"}));

  auto missing = files_.ListDirectory(dir_ + "missing/");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().message().find("missing"), std::string::npos) << missing.status().message();
}

// Each entry carries its own time, or why it has none: here a link to a
// file that is gone. The folder may be given with or without its "/".
TEST_F(FilesystemTest, ListingCarriesEachTimeInWholeSecondsRoundedDown) {
  Write("a", "");
  std::filesystem::create_symlink(dir_ + "gone", dir_ + "dangling");
  // -6 s plus 500000000 ns is -5.5 s: rounding down gives -6, where cutting toward zero would give
  // -5. In the first case, rounding to the nearest second would give 101.
  for (const auto& [seconds, nanoseconds, expected] : std::vector<std::tuple<time_t, long, int64_t>>{
           {100, 999999999, 100}, {1700000000, 0, 1700000000}, {-6, 500000000, -6}}) {
    SetTime("a", seconds, nanoseconds);
    for (const std::string& folder : {dir_, temp_.path()}) {
      auto entries = files_.ListDirectory(folder);
      ASSERT_TRUE(entries.ok()) << entries.status().message();
      // Fatal on a mismatch, because the lines below index both entries.
      ASSERT_EQ(Names(*entries), (std::vector<std::string>{"a", "dangling"}));
      const DirectoryEntry& a = (*entries)[0];
      ASSERT_TRUE(a.modified.ok()) << a.modified.status().message();
      EXPECT_EQ(*a.modified, expected);
      const DirectoryEntry& dangling = (*entries)[1];
      ASSERT_FALSE(dangling.modified.ok());
      EXPECT_EQ(dangling.modified.status().code(), common::StatusCode::kNotFound);
      // The same text is expected for both spellings of the folder, so the path is joined with
      // exactly one "/".
      EXPECT_EQ(dangling.modified.status().message(), "stat " + dir_ + "dangling: No such file or directory");
    }
  }
}

TEST_F(FilesystemTest, OpenedFileReadsAndSeeksUpToItsSizeWhenOpened) {
  Write("a", "line 1\nline 2\n");
  auto opened = files_.OpenRegularFile(dir_ + "a");
  ASSERT_TRUE(opened.ok()) << opened.status().message();
  ASSERT_EQ(opened->kind, FileKind::kRegular);
  ReadableFile& file = *opened->file;
  // The temporary stream closes at the end of this statement, so the new bytes are in the file
  // before the first Read.
  std::ofstream(dir_ + "a", std::ios::binary | std::ios::app) << "line 3\n";
  char buffer[64];
  auto got = file.Read(buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  // 14 bytes come back although the file now holds 21.
  EXPECT_EQ(std::string(buffer, *got), "line 1\nline 2\n");
  EXPECT_EQ(*file.Read(buffer, sizeof buffer), 0u);
  ASSERT_TRUE(file.Seek(7).ok());
  got = file.Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, *got), "line 2\n");
}

// Only a regular file is opened, also behind a symbolic link; a FIFO would
// block the open, a device could be acted on.
TEST_F(FilesystemTest, OnlyRegularFilesOpen) {
  Write("file", "x\n");
  std::filesystem::create_directory(dir_ + "sub");
  ASSERT_EQ(mkfifo((dir_ + "fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir_ + "file", dir_ + "to-file");
  std::filesystem::create_symlink("/dev/null", dir_ + "to-device");
  const struct {
    const char* name;
    FileKind kind;
  } kCases[] = {{"file", FileKind::kRegular},
                {"to-file", FileKind::kRegular},
                {"sub", FileKind::kDirectory},
                {"fifo", FileKind::kOther},
                {"to-device", FileKind::kOther}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto opened = files_.OpenRegularFile(dir_ + c.name);
    // Finding something other than a regular file is no error: the status is ok, `kind` tells what
    // is there and `file` is null.
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    EXPECT_EQ(opened->kind, c.kind);
    EXPECT_EQ(opened->file != nullptr, c.kind == FileKind::kRegular);
  }
  EXPECT_FALSE(files_.OpenRegularFile(dir_ + "missing").ok());
}

TEST_F(FilesystemTest, FailuresSayWhetherThePathIsMissingOrRefused) {
  EXPECT_EQ(files_.ListDirectory(dir_ + "missing/").status().code(), common::StatusCode::kNotFound);
  EXPECT_EQ(files_.OpenRegularFile(dir_ + "missing").status().code(), common::StatusCode::kNotFound);
  EXPECT_EQ(files_.OpenRegularFile(dir_ + "missing/a.log").status().code(), common::StatusCode::kNotFound);

  std::filesystem::create_directory(dir_ + "closed");
  Write("closed/a.log", "x\n");
  std::filesystem::permissions(dir_ + "closed", std::filesystem::perms::none);
  const auto listed = files_.ListDirectory(dir_ + "closed/");
  const auto opened = files_.OpenRegularFile(dir_ + "closed/a.log");
  // Restored before any check or skip can leave the test, so that the temporary directory can be
  // removed.
  std::filesystem::permissions(dir_ + "closed", std::filesystem::perms::owner_all);
  // Root may list the directory despite its mode, and then neither refusal below can be expected.
  if (listed.ok()) GTEST_SKIP() << "this process is not held to permissions";
  EXPECT_EQ(listed.status().code(), common::StatusCode::kPermissionDenied) << listed.status().message();
  EXPECT_EQ(opened.status().code(), common::StatusCode::kPermissionDenied) << opened.status().message();
}

}  // namespace
}  // namespace platform
