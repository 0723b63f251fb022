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

namespace platform {
namespace {

class FilesystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "sentrova-fs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + name, std::ios::binary) << content;
  }
  void SetTime(const std::string& name, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ + name).c_str(), times, 0), 0);
  }

  std::string dir_;
};

TEST_F(FilesystemTest, ListingIsSortedByBytesWithSubdirectoriesAndWithoutDots) {
  for (const char* name : {"b.log", "a.log", "B.log", "\xc3\xa9.log", "_x"}) Write(name, "");
  std::filesystem::create_directory(dir_ + "sub");
  auto names = ListDirectory(dir_);
  ASSERT_TRUE(names.ok()) << names.status().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"B.log", "_x", "a.log", "b.log", "sub", "\xc3\xa9.log"}));

  auto missing = ListDirectory(dir_ + "missing/");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().message().find("missing"), std::string::npos) << missing.status().message();
}

TEST_F(FilesystemTest, ModificationTimeIsInWholeSecondsRoundedDown) {
  Write("a", "");
  for (const auto& [seconds, nanoseconds, expected] :
       std::vector<std::tuple<time_t, long, int64_t>>{{100, 999999999, 100}, {1700000000, 0, 1700000000}, {-6, 500000000, -6}}) {
    SetTime("a", seconds, nanoseconds);
    auto time = ModificationTime(dir_ + "a");
    ASSERT_TRUE(time.ok()) << time.status().message();
    EXPECT_EQ(*time, expected);
  }
  EXPECT_FALSE(ModificationTime(dir_ + "missing").ok());
}

TEST_F(FilesystemTest, OpenedFileReadsAndSeeks) {
  Write("a", "line 1\nline 2\n");
  auto file = OpenForReading(dir_ + "a");
  ASSERT_TRUE(file.ok()) << file.status().message();
  char buffer[64];
  auto got = (*file)->Read(buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, *got), "line 1\nline 2\n");
  EXPECT_EQ(*(*file)->Read(buffer, sizeof buffer), 0u);
  ASSERT_TRUE((*file)->Seek(7).ok());
  got = (*file)->Read(buffer, 4);
  EXPECT_EQ(std::string(buffer, *got), "line");
}

TEST_F(FilesystemTest, DirectoryOpensButDoesNotRead) {
  auto dir = OpenForReading(dir_);
  ASSERT_TRUE(dir.ok()) << dir.status().message();
  char buffer[16];
  EXPECT_FALSE((*dir)->Read(buffer, sizeof buffer).ok());
  EXPECT_FALSE(OpenForReading(dir_ + "missing").ok());
}

}  // namespace
}  // namespace platform
