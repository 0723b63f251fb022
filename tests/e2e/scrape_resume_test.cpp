// Which log lines the scrapes classify: the choice of the newest entry of
// the log directory, and where each scrape goes on reading. Every file
// here holds error lines with distinct texts, so sentrova_logerror shows
// exactly which lines were classified, and how often.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "support/running_exporter.h"

namespace e2e {
namespace {

using testsupport::ErrorLine;
using testsupport::LogDir;
using testsupport::RunningExporter;
using testsupport::Samples;
using testsupport::Scrape;

constexpr int64_t kTime = 1700000000;  // a modification time; later files get later ones

// The error lines with these texts, after a line 1 of no interest.
std::string LogFile(std::initializer_list<const char*> texts) {
  std::string content = "0 7/14/2023 3:00:00.000 PM\tServer\tlog opened\n";
  for (const char* text : texts) content += ErrorLine(text);
  return content;
}

Samples Classified(const Scrape& scrape) { return scrape.Of("sentrova_logerror"); }

const Samples kNothingClassified = {{"error=", 0}};

TEST(ScrapeResume, FirstScrapeClassifiesFromLineTwoAndLaterOnesOnlyWhatWasAdded) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2", "E3", "E4", "E5"}), kTime);
  RunningExporter exporter(dir.path());
  const Samples afterStart = {{"error=E2", 1}, {"error=E3", 1}, {"error=E4", 1}, {"error=E5", 1}};
  EXPECT_EQ(Classified(exporter.Get()), afterStart);
  EXPECT_EQ(Classified(exporter.Get()), afterStart);

  // A run of equal lines counts once; an empty line loses nothing after
  // it; text that also stands earlier in the file is counted once more.
  dir.Append("a.log", ErrorLine("E6") + ErrorLine("E6") + ErrorLine("E6") + "\n" + ErrorLine("E7") + ErrorLine("E2"),
             kTime + 1);
  const Scrape scrape = exporter.Get();
  EXPECT_EQ(
      Classified(scrape),
      (Samples{{"error=E2", 2}, {"error=E3", 1}, {"error=E4", 1}, {"error=E5", 1}, {"error=E6", 1}, {"error=E7", 1}}));
  EXPECT_EQ(scrape.Of("sentrova_logerror_total"), (Samples{{"", 7}}));
}

TEST(ScrapeResume, LineStillBeingWrittenIsClassifiedOnceComplete) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  std::string unfinished = ErrorLine("E3 half");
  unfinished.pop_back();
  dir.Append("a.log", unfinished, kTime + 1);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}}));

  dir.Append("a.log", " done\r\n" + ErrorLine("E4"), kTime + 2);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}, {"error=E3 half done", 1}, {"error=E4", 1}}));
}

TEST(ScrapeResume, OverlongLineIsReadPastAndReportedOnce) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  std::string prefix = ErrorLine("");
  prefix.pop_back();
  // 65,535 bytes with its carriage return: the longest line classified.
  const std::string longestText(65535 - 1 - prefix.size(), 'L');
  const std::string longest = prefix + longestText + "\r\n";
  const std::string tooLong = ErrorLine(std::string(70000, 'X'));
  // The line after the long one equals the line before it: the long line
  // does not take its place as the line last handed on.
  dir.Append("a.log", ErrorLine("E3") + tooLong + ErrorLine("E3") + ErrorLine("E4") + longest, kTime + 1);
  const Scrape scrape = exporter.Get();
  EXPECT_EQ(Classified(scrape),
            (Samples{{"error=E2", 1}, {"error=E3", 1}, {"error=E4", 1}, {"error=" + longestText, 1}}));

  const std::string message = "[error] - Sentrova - Skipped a log line longer than 65535 bytes in a.log at byte ";
  const auto CountMessages = [&](const std::string& out) {
    size_t count = 0;
    for (size_t at = out.find(message); at != std::string::npos; at = out.find(message, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(CountMessages(exporter.Output()), 1u) << exporter.Output();
  dir.Append("a.log", ErrorLine("E5"), kTime + 2);
  EXPECT_EQ(Classified(exporter.Get()).count("error=E5"), 1u);
  EXPECT_EQ(CountMessages(exporter.Output()), 1u);
}

TEST(ScrapeResume, FileRewrittenUnderTheSameNameIsReadFromLineTwo) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2", "E3"}), kTime);
  RunningExporter exporter(dir.path());
  dir.Write("a.log", LogFile({"R2", "R3", "R4"}), kTime + 1);  // longer than before
  EXPECT_EQ(Classified(exporter.Get()),
            (Samples{{"error=E2", 1}, {"error=E3", 1}, {"error=R2", 1}, {"error=R3", 1}, {"error=R4", 1}}));
  dir.Write("a.log", LogFile({"T2"}), kTime + 2);  // truncated
  EXPECT_EQ(Classified(exporter.Get()).count("error=T2"), 1u);
}

TEST(ScrapeResume, NewFileSeenWithOnlyItsFirstLineIsClassifiedLater) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  dir.Write("b.log", LogFile({}), kTime + 1);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}}));
  dir.Append("b.log", ErrorLine("B2") + ErrorLine("B3"), kTime + 2);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}, {"error=B2", 1}, {"error=B3", 1}}));
}

TEST(ScrapeResume, FileChangeFirstReadsWhatWasAddedToThePreviousFile) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  std::string unfinished = ErrorLine("E4 unfinished");
  unfinished.pop_back();
  dir.Append("a.log", ErrorLine("E3") + ErrorLine("E4") + unfinished, kTime + 1);
  // Line 2 of the new file equals the last line handed on from a.log.
  dir.Write("b.log", LogFile({"E4", "B3"}), kTime + 2);
  const Samples classified = {{"error=E2", 1}, {"error=E3", 1}, {"error=E4", 1}, {"error=B3", 1}};
  EXPECT_EQ(Classified(exporter.Get()), classified);

  // What a.log gets after the change is no longer read.
  dir.Append("a.log", "\n" + ErrorLine("E5"), kTime + 1);
  EXPECT_EQ(Classified(exporter.Get()), classified);
}

TEST(ScrapeResume, EmptyDirectoryKeepsThePosition) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  dir.Remove("a.log");
  const Scrape empty = exporter.Get();
  EXPECT_EQ(Classified(empty), (Samples{{"error=E2", 1}}));
  EXPECT_EQ(empty.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 0}}));
  // The same file comes back, grown: reading goes on after line 2.
  dir.Write("a.log", LogFile({"E2", "E3"}), kTime + 1);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}, {"error=E3", 1}}));
}

TEST(ScrapeResume, FirstFileAfterAnEmptyDirectoryIsClassified) {
  LogDir dir;
  RunningExporter exporter(dir.path());
  EXPECT_EQ(Classified(exporter.Get()), kNothingClassified);
  dir.Write("a.log", LogFile({"E2", "E3"}), kTime);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}, {"error=E3", 1}}));
}

TEST(ScrapeNewestEntry, LatestWholeSecondWinsAndTiesGoToTheFirstName) {
  struct File {
    const char* name;
    int64_t seconds;
    long nanoseconds;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    Samples classified;
  } cases[] = {
      {"same second", {{"a.txt", 100, 0}, {"b.txt", 100, 0}}, {{"error=a.txt", 1}}},
      {"one second later", {{"a.txt", 100, 0}, {"b.txt", 101, 0}}, {{"error=b.txt", 1}}},
      {"fractions dropped", {{"a.txt", 100, 100000000}, {"b.txt", 100, 900000000}}, {{"error=a.txt", 1}}},
      {"names in byte order", {{"a.log", 100, 0}, {"B.log", 100, 0}}, {{"error=B.log", 1}}},
      {"at 1970 never", {{"a.txt", 0, 0}}, kNothingClassified},
      {"before 1970 never", {{"a.txt", -5, 0}, {"b.txt", 3, 0}}, {{"error=b.txt", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDir dir;
    for (const File& file : c.files) dir.Write(file.name, LogFile({file.name}), file.seconds, file.nanoseconds);
    RunningExporter exporter(dir.path());
    EXPECT_EQ(Classified(exporter.Get()), c.classified);
  }
}

// The newest entry is not a file that the server writes. Only a regular
// file, also behind a link, is read; any other kind never takes the
// position, so each scrape still reads, once, what the file read before
// gains, and when that file is the newest again only its new lines count.
// A FIFO, a device or a socket is reported once. Every scrape answers
// within the client's five seconds: none waits on the entry.
TEST(ScrapeNewestEntry, OnlyARegularFileIsReadAndEveryScrapeEnds) {
  // The link to /dev/zero has the time of /dev/zero; the log files are older.
  struct stat zero {};
  ASSERT_EQ(stat("/dev/zero", &zero), 0);
  const int64_t old = std::min<int64_t>(kTime, zero.st_mtime - 100);
  const int64_t now = time(nullptr) + 10;
  LogDir elsewhere;
  const std::string target = elsewhere.path() + "target.log";
  const struct Case {
    const char* name;
    std::function<void(const LogDir&)> make;  // makes z.log, newer than a.log
    bool read;                                // z.log is read as the newest file
    bool reported;
  } cases[] = {
      {"FIFO", [&](const LogDir& dir) { dir.MakeFifo("z.log", old + 10); }, false, true},
      {"link to /dev/zero", [](const LogDir& dir) { dir.MakeSymlink("z.log", "/dev/zero"); }, false, true},
      {"socket", [&](const LogDir& dir) { dir.MakeSocket("z.log", old + 10); }, false, true},
      {"directory", [&](const LogDir& dir) { dir.MakeDirectory("z.log", old + 10); }, false, false},
      {"link to a file elsewhere",
       [&](const LogDir& dir) {
         elsewhere.Write("target.log", LogFile({"T2"}), old + 10);
         dir.MakeSymlink("z.log", target);
       },
       true, false},
  };
  const std::string report = "[error] - Sentrova - Newest log entry is not a regular file: z.log\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogDir dir;
    dir.Write("a.log", LogFile({"E2"}), old);
    RunningExporter exporter(dir.path());
    dir.Append("a.log", ErrorLine("E3"), old);
    c.make(dir);
    Samples expected = {{"error=E2", 1}, {"error=E3", 1}};
    if (c.read) expected["error=T2"] = 1;
    for (int scrape = 0; scrape < 2; ++scrape) {
      const Scrape answer = exporter.Get();
      EXPECT_EQ(Classified(answer), expected);
      EXPECT_EQ(answer.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 0}}));
    }
    const std::string out = exporter.Output();
    size_t reports = 0;
    for (size_t at = out.find(report); at != std::string::npos; at = out.find(report, at + 1)) ++reports;
    EXPECT_EQ(reports, c.reported ? 1u : 0u) << out;

    // The file read on gains a line and is the newest entry.
    if (c.read) {
      elsewhere.Append("target.log", ErrorLine("T3"), now);
      expected["error=T3"] = 1;
    } else {
      dir.Append("a.log", ErrorLine("E4"), now);
      expected["error=E4"] = 1;
    }
    EXPECT_EQ(Classified(exporter.Get()), expected);
  }
}

}  // namespace
}  // namespace e2e
