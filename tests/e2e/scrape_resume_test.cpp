// Which log lines the scrapes classify: the choice of the newest entry of
// the log directory, and where each scrape goes on reading. Every file
// here holds error lines with distinct texts, so sentrova_logerror shows
// exactly which lines were classified, and how often.

#include <gtest/gtest.h>

#include <string>

#include "e2e/scrape_harness.h"

namespace e2e {
namespace {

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
  EXPECT_EQ(Classified(scrape),
            (Samples{{"error=E2", 2}, {"error=E3", 1}, {"error=E4", 1}, {"error=E5", 1}, {"error=E6", 1},
                     {"error=E7", 1}}));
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

TEST(ScrapeResume, NewestSubdirectoryReadsNothingButTheDrainOfThePreviousFile) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  dir.Append("a.log", ErrorLine("E3"), kTime + 1);
  dir.MakeDirectory("archive", kTime + 2);
  Scrape scrape = exporter.Get();
  EXPECT_EQ(Classified(scrape), (Samples{{"error=E2", 1}, {"error=E3", 1}}));
  EXPECT_EQ(scrape.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 0}}));

  dir.Write("c.log", LogFile({"C2"}), kTime + 3);
  EXPECT_EQ(Classified(exporter.Get()), (Samples{{"error=E2", 1}, {"error=E3", 1}, {"error=C2", 1}}));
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

TEST(ScrapeResume, FileThatCannotBeOpenedKeepsThePosition) {
  LogDir dir;
  dir.Write("a.log", LogFile({"E2"}), kTime);
  RunningExporter exporter(dir.path());
  dir.MakeSocket("b.sock", kTime + 1);
  const Scrape failed = exporter.Get();
  EXPECT_EQ(failed.FamilyNames(), std::vector<std::string>{"sentrova_exporter_errors"});
  EXPECT_EQ(failed.Of("sentrova_exporter_errors"), (Samples{{"function=Sentrova", 1}}));
  EXPECT_NE(exporter.Output().find("[error] - Sentrova - Error opening latest log file. Error: "), std::string::npos)
      << exporter.Output();

  dir.Remove("b.sock");
  dir.Append("a.log", ErrorLine("E3"), kTime + 2);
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

}  // namespace
}  // namespace e2e
