/*
 * Checks exePath against a file system made of two lambdas, so no case touches the disk. Each row
 * of the table names a program path, the paths that exist with their kinds, and one expected
 * string; the single test body builds the file system from the row, calls exePath and compares.
 * Looking up a path that the row leaves out fails, so the list of paths is what steers the search.
 */
#include "service/exe_path.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace service {
namespace {

using platform::PathKind;

// A file system of a few paths; argument 0 is made absolute against C:\run.
PathQueries FakeFileSystem(std::map<std::string, PathKind> paths) {
  PathQueries queries;
  queries.absolute = [](const std::string& path) -> common::Result<std::string> {
    if (path == "unreadable") return common::Status::Error("getwd failed");
    return path.rfind("C:\\", 0) == 0 ? path : "C:\\run\\" + path;
  };
  // Keeps its own copy of the map, because the parameter is gone by the time the queries are used.
  // The error text starts with the path asked for, so an expected message also pins down which
  // path was looked up.
  queries.lookUp = [paths](const std::string& path) -> common::Result<PathKind> {
    auto found = paths.find(path);
    if (found == paths.end()) return common::Status::Error(path + ": The system cannot find the file specified.");
    return found->second;
  };
  return queries;
}

struct ExePathCase {
  std::string name;
  std::string programPath;
  std::map<std::string, PathKind> paths;
  std::string expected;  // the path, or the error's text
};

void PrintTo(const ExePathCase& c, std::ostream* os) { *os << c.name; }

class ExePathTest : public ::testing::TestWithParam<ExePathCase> {};

TEST_P(ExePathTest, FindsTheExecutable) {
  const ExePathCase& c = GetParam();
  const auto found = exePath(c.programPath, FakeFileSystem(c.paths));
  EXPECT_EQ(found.ok() ? *found : found.status().message(), c.expected);
}

// Has to match the folder that FakeFileSystem puts before relative paths.
const std::string kRun = "C:\\run\\";

INSTANTIATE_TEST_SUITE_P(
    Lookups, ExePathTest,
    ::testing::Values(
        ExePathCase{"RelativeFile", "x.exe", {{kRun + "x.exe", PathKind::kOther}}, kRun + "x.exe"},
        ExePathCase{"AbsoluteFile", "C:\\bin\\x.exe", {{"C:\\bin\\x.exe", PathKind::kOther}}, "C:\\bin\\x.exe"},
        ExePathCase{"ExtensionOmitted", "x", {{kRun + "x.exe", PathKind::kOther}}, kRun + "x.exe"},
        ExePathCase{"DotOnlyInAFolderName", "C:\\v1.2\\x", {{"C:\\v1.2\\x.exe", PathKind::kOther}}, "C:\\v1.2\\x.exe"},
        ExePathCase{"DirectoryWithoutExtensionBesideTheExe",
                    "x",
                    {{kRun + "x", PathKind::kDirectory}, {kRun + "x.exe", PathKind::kOther}},
                    kRun + "x.exe"},
        ExePathCase{"DirectoryWithExtension", "x.d", {{kRun + "x.d", PathKind::kDirectory}}, kRun + "x.d is directory"},
        ExePathCase{"ExeIsADirectory", "x", {{kRun + "x.exe", PathKind::kDirectory}}, kRun + "x.exe is directory"},
        ExePathCase{"MissingWithExtension", "x.exe", {}, kRun + "x.exe: The system cannot find the file specified."},
        ExePathCase{"MissingBothWays", "x", {}, kRun + "x.exe: The system cannot find the file specified."},
        ExePathCase{"AbsoluteFails", "unreadable", {}, "getwd failed"}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace service
