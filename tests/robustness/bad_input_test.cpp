// What the exporter meets at its edges: a log directory that vanishes,
// cannot be read or holds a directory as its newest entry; log files of
// garbage, invalid UTF-8, NUL bytes or one line of 100 MB, or that grow
// faster than they are read; a standard output that cannot be written;
// HTTP requests that are malformed or never finished. Each gives a clear
// error or a normal answer, and the next scrape works.
//
// Permission bits do not keep root out, so the tests of unreadable paths
// run the exporter as "nobody" when the tests run as root.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "support/running_exporter.h"
#include "support/text_reader.h"

namespace robustness {
namespace {

using testsupport::AppendFile;
using testsupport::ExporterOptions;
using testsupport::MemoryFigures;
using testsupport::ProcessMemory;
using testsupport::RunningExporter;
using testsupport::SampleValue;
using testsupport::SanitizerReport;
using testsupport::Scrape;
using testsupport::ScrapeMetrics;
using testsupport::SetModificationTime;
using testsupport::StandardOutput;
using testsupport::TempDir;
using testsupport::WriteFile;

using namespace std::string_literals;

constexpr long kOld = 1689300000;  // a modification time well in the past

std::string Trigger(const std::string& camera, const std::string& tag) {
  return "0 7/14/2023 12:32:00.194 AM\t" + camera + "    \tMOTION_A " + tag + "\n";
}

double Triggers(const Scrape& scrape, const std::string& camera) {
  return SampleValue(scrape.families, "sentrova_triggers", {{"camera", camera}});
}

double ExporterErrors(const Scrape& scrape) {
  return SampleValue(scrape.families, "sentrova_exporter_errors", {{"function", "Sentrova"}});
}

bool HasFamily(const Scrape& scrape, const std::string& name) {
  return testsupport::FindFamily(scrape.families, name) != nullptr;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A failed pass sends the exporter-error sample 1 and no sample of the
// state, not even the collector duration.
void ExpectFailedPass(const Scrape& scrape) {
  ASSERT_TRUE(scrape.ok()) << scrape.error;
  EXPECT_EQ(ExporterErrors(scrape), 1);
  EXPECT_FALSE(HasFamily(scrape, "sentrova_triggers"));
  EXPECT_FALSE(HasFamily(scrape, "sentrova_collector_duration_seconds"));
}

void ExpectNoSanitizerReport(RunningExporter& exporter) {
  exporter.Stop();
  EXPECT_EQ(SanitizerReport(exporter.StandardError()), "");
}

// A log directory under a temporary directory that "nobody" may enter.
struct LogDir {
  LogDir() : logs(dir.path() + "/logs/") {
    chmod(dir.path().c_str(), 0755);
    mkdir(logs.c_str(), 0755);
  }
  TempDir dir;
  std::string logs;
};

// A log directory whose file a.txt holds `content`, and an exporter over it.
struct ServedLog {
  explicit ServedLog(const std::string& content, ExporterOptions options = {}) : file(log.logs + "a.txt") {
    WriteFile(file, content, kOld);
    exporter = std::make_unique<RunningExporter>(log.logs, std::move(options));
    if (exporter->failure().empty()) client = std::make_unique<httplib::Client>(exporter->NewClient());
  }
  // Empty while the exporter runs.
  const std::string& failure() const { return exporter->failure(); }
  Scrape Get() { return ScrapeMetrics(*client); }

  LogDir log;
  std::string file;
  std::unique_ptr<RunningExporter> exporter;
  std::unique_ptr<httplib::Client> client;
};

// An exporter that permission bits apply to.
ServedLog Unprivileged(const std::string& content) { return ServedLog(content, ExporterOptions{{}, true}); }

TEST(BadLogDirectory, VanishesAndComesBack) {
  ServedLog served("header\n" + Trigger("Cam1", "1") + Trigger("Cam1", "2"));
  ASSERT_EQ(served.failure(), "");
  EXPECT_EQ(Triggers(served.Get(), "Cam1"), 2);

  const std::string away = served.log.dir.path() + "/away";
  ASSERT_EQ(rename(served.log.logs.c_str(), away.c_str()), 0);
  ExpectFailedPass(served.Get());
  EXPECT_NE(
      served.exporter->StandardOutput().find("[error] - Sentrova - Error reading sentrova log directory. Error: "),
      std::string::npos);

  AppendFile(away + "/a.txt", Trigger("Cam1", "3"), kOld);
  ASSERT_EQ(rename(away.c_str(), served.log.logs.c_str()), 0);
  const Scrape after = served.Get();
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(ExporterErrors(after), 0);
  EXPECT_EQ(Triggers(after, "Cam1"), 3);
  ExpectNoSanitizerReport(*served.exporter);
}

TEST(BadLogDirectory, PathThatIsAFileUntilItBecomesADirectory) {
  TempDir dir;
  const std::string logs = dir.path() + "/logs/";
  WriteFile(dir.path() + "/logs", "not a directory\n");
  RunningExporter exporter(logs);
  ASSERT_EQ(exporter.failure(), "");
  httplib::Client client = exporter.NewClient();

  ExpectFailedPass(ScrapeMetrics(client));

  ASSERT_EQ(unlink((dir.path() + "/logs").c_str()), 0);
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  WriteFile(logs + "a.txt", "header\n" + Trigger("Cam1", "1"), kOld);
  const Scrape after = ScrapeMetrics(client);
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(ExporterErrors(after), 0);
  EXPECT_EQ(Triggers(after, "Cam1"), 1);
  ExpectNoSanitizerReport(exporter);
}

TEST(BadLogDirectory, UnreadableUntilItsPermissionsReturn) {
  ServedLog served = Unprivileged("header\n" + Trigger("Cam1", "1"));
  if (!served.failure().empty()) GTEST_SKIP() << "cannot run the exporter unprivileged: " << served.failure();
  ASSERT_EQ(Triggers(served.Get(), "Cam1"), 1);

  ASSERT_EQ(chmod(served.log.logs.c_str(), 0), 0);
  ExpectFailedPass(served.Get());
  EXPECT_NE(served.exporter->StandardOutput().find("Error reading sentrova log directory. Error: "), std::string::npos);

  ASSERT_EQ(chmod(served.log.logs.c_str(), 0755), 0);
  AppendFile(served.file, Trigger("Cam1", "2"), kOld);
  const Scrape after = served.Get();
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(ExporterErrors(after), 0);
  EXPECT_EQ(Triggers(after, "Cam1"), 2);
  ExpectNoSanitizerReport(*served.exporter);
}

TEST(BadLogDirectory, UnreadableNewestFileLeavesThePositionForLater) {
  ServedLog served = Unprivileged("header a\n" + Trigger("Cam1", "a1"));
  if (!served.failure().empty()) GTEST_SKIP() << "cannot run the exporter unprivileged: " << served.failure();
  ASSERT_EQ(Triggers(served.Get(), "Cam1"), 1);

  // The server writes on in the old file, then starts a new one that the
  // exporter may not open.
  const std::string newer = served.log.logs + "b.txt";
  AppendFile(served.file, Trigger("Cam1", "a2"), kOld);
  WriteFile(newer, "header b\n" + Trigger("Cam2", "b1"), kOld + 10);
  ASSERT_EQ(chmod(newer.c_str(), 0), 0);
  ExpectFailedPass(served.Get());
  EXPECT_NE(served.exporter->StandardOutput().find("[error] - Sentrova - Error opening latest log file. Error: "),
            std::string::npos);

  // Once it can, the rest of the old file and the new one count once each.
  ASSERT_EQ(chmod(newer.c_str(), 0644), 0);
  const Scrape after = served.Get();
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(ExporterErrors(after), 0);
  EXPECT_EQ(Triggers(after, "Cam1"), 2);
  EXPECT_EQ(Triggers(after, "Cam2"), 1);
  ExpectNoSanitizerReport(*served.exporter);
}

// The server moves on to a new file while the old one holds 200 lines that
// no scrape has read, and the old one can no longer be opened: its rest is
// lost, which the scrape reports unless the file is gone (rotated away).
// Either way the new file is read, and the next scrape reads on in it alone.
TEST(BadLogDirectory, PreviousFileThatCannotBeOpenedIsReportedUnlessItIsGone) {
  const struct {
    const char* name;
    int (*takeAway)(const std::string& file);
    double exporterErrors;
    std::string errorLine;  // the part after the path
  } kCases[] = {
      {"permission taken away", [](const std::string& file) { return chmod(file.c_str(), 0); }, 1,
       ": Permission denied"},
      {"deleted", [](const std::string& file) { return unlink(file.c_str()); }, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ServedLog served = Unprivileged("header a\n" + Trigger("Cam1", "a1"));
    if (!served.failure().empty()) GTEST_SKIP() << "cannot run the exporter unprivileged: " << served.failure();
    ASSERT_EQ(Triggers(served.Get(), "Cam1"), 1);

    std::string unread;
    for (int i = 2; i <= 201; ++i) unread += Trigger("Cam1", "a" + std::to_string(i));
    AppendFile(served.file, unread, kOld);
    ASSERT_EQ(c.takeAway(served.file), 0);
    const std::string newer = served.log.logs + "b.txt";
    WriteFile(newer, "header b\n" + Trigger("Cam2", "b1"), kOld + 10);
    const Scrape onChange = served.Get();
    ASSERT_TRUE(onChange.ok()) << onChange.error;
    EXPECT_EQ(ExporterErrors(onChange), c.exporterErrors);
    EXPECT_EQ(Triggers(onChange, "Cam1"), 1);
    EXPECT_EQ(Triggers(onChange, "Cam2"), 1);
    const std::string error = "[error] - Sentrova - Error opening previous log file. Error: open " + served.file;
    const std::string out = served.exporter->StandardOutput();
    if (c.errorLine.empty()) {
      EXPECT_EQ(out.find("[error]"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(error + c.errorLine + "\n"), std::string::npos) << out;
    }

    chmod(served.file.c_str(), 0644);
    AppendFile(newer, Trigger("Cam2", "b2"), kOld + 10);
    const Scrape after = served.Get();
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_EQ(ExporterErrors(after), 0);
    EXPECT_EQ(Triggers(after, "Cam1"), 1);
    EXPECT_EQ(Triggers(after, "Cam2"), 2);
    EXPECT_EQ(Occurrences(served.exporter->StandardOutput(), "[error]"), c.errorLine.empty() ? 0u : 1u);
    ExpectNoSanitizerReport(*served.exporter);
  }
}

TEST(BadLogDirectory, SubdirectoryNewerThanEveryFile) {
  ServedLog served("header\n" + Trigger("Cam1", "1"));
  ASSERT_EQ(served.failure(), "");
  ASSERT_EQ(Triggers(served.Get(), "Cam1"), 1);

  AppendFile(served.file, Trigger("Cam1", "2"), kOld);
  const std::string sub = served.log.logs + "archive";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  SetModificationTime(sub, kOld + 10);
  const Scrape onDirectory = served.Get();
  ASSERT_TRUE(onDirectory.ok()) << onDirectory.error;
  EXPECT_EQ(ExporterErrors(onDirectory), 0);
  EXPECT_EQ(Triggers(onDirectory, "Cam1"), 2) << "what the old file gained is read before the change";

  WriteFile(served.log.logs + "c.txt", "header c\n" + Trigger("Cam3", "1"), kOld + 20);
  const Scrape onNewFile = served.Get();
  ASSERT_TRUE(onNewFile.ok()) << onNewFile.error;
  EXPECT_EQ(Triggers(onNewFile, "Cam1"), 2);
  EXPECT_EQ(Triggers(onNewFile, "Cam3"), 1);
  ExpectNoSanitizerReport(*served.exporter);
}

// Someone makes a folder in the log directory while the server writes on in
// its file: for one scrape the folder is the newest entry, then the file is
// again. Its lines are counted once; the one written since, once.
TEST(BadLogDirectory, FileNewestAgainAfterASubdirectoryCountsOnlyItsNewLines) {
  ServedLog served("header\n" + Trigger("Cam1", "1") + Trigger("Cam1", "2"));
  ASSERT_EQ(served.failure(), "");
  ASSERT_EQ(Triggers(served.Get(), "Cam1"), 2);

  const std::string sub = served.log.logs + "archive";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  SetModificationTime(sub, kOld + 10);
  ASSERT_EQ(Triggers(served.Get(), "Cam1"), 2);

  AppendFile(served.file, Trigger("Cam1", "3"), kOld + 20);
  const Scrape after = served.Get();
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(Triggers(after, "Cam1"), 3);
  ExpectNoSanitizerReport(*served.exporter);
}

// A file of bad bytes, then a good line appended: the scrape over the bad
// bytes answers with a well-formed exposition, and the next one counts.
TEST(BadLogFile, GarbageInvalidUtf8AndNulBytes) {
  std::mt19937 random(11);
  std::string garbage(1 << 20, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::string content;
    std::string camera;  // a camera whose trigger the content holds, as exported
  } kCases[] = {
      {"binary garbage", garbage + "\n" + Trigger("Cam1", "after garbage"), "Cam1"},
      {"invalid UTF-8",
       Trigger("Cam\xff\xfe"
               "1",
               "x") +
           "2 7/14/2023 1:01:00.574 AM\tApp         \tdisk \xc3\x28 failed\n" +
           Trigger("\xed\xa0\x80"
                   "Cam",
                   "y") +
           Trigger("Cam\xf4\x90\x80\x80", "z"),
       "Cam\uFFFD\uFFFD"
       "1"},
      {"NUL byte", Trigger("Cam\0One"s, "x") + "\0\n"s + "2 7/14/2023\0 1:01:00.574 AM   error\0text\n"s, "Cam\0One"s},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ServedLog served("header\n");
    ASSERT_EQ(served.failure(), "");

    AppendFile(served.file, c.content, kOld);
    const Scrape bad = served.Get();
    ASSERT_TRUE(bad.ok()) << bad.error;
    EXPECT_EQ(ExporterErrors(bad), 0);
    EXPECT_EQ(Triggers(bad, c.camera), 1);

    AppendFile(served.file, Trigger("Good", "1"), kOld);
    const Scrape next = served.Get();
    ASSERT_TRUE(next.ok()) << next.error;
    EXPECT_EQ(Triggers(next, "Good"), 1);
    ExpectNoSanitizerReport(*served.exporter);
  }
}

TEST(BadLogFile, OneLineOfOneHundredMegabytes) {
  ServedLog served("header\n");
  ASSERT_EQ(served.failure(), "");
  ASSERT_TRUE(served.Get().ok());
  const MemoryFigures before = ProcessMemory(served.exporter->pid());

  std::string huge = "0 7/14/2023 12:32:00.194 AM\tLong    \tMOTION_A ";
  huge.resize(100 << 20, 'x');
  AppendFile(served.file, Trigger("CamA", "1") + huge + "\n" + Trigger("CamB", "1"), kOld);
  huge.clear();
  huge.shrink_to_fit();
  const Scrape scrape = served.Get();
  ASSERT_TRUE(scrape.ok()) << scrape.error;
  EXPECT_EQ(Triggers(scrape, "CamA"), 1);
  EXPECT_EQ(Triggers(scrape, "CamB"), 1);
  EXPECT_EQ(Triggers(scrape, "Long"), 0);
  const MemoryFigures after = ProcessMemory(served.exporter->pid());
  std::printf("100 MB line: exporter peak resident memory %.1f MiB before, %.1f MiB after\n", before.peak / 1048576,
              after.peak / 1048576);
  EXPECT_LT(after.peak - before.peak, 50.0 * 1048576) << "the line is streamed, never held whole";

  AppendFile(served.file, Trigger("CamC", "1"), kOld);
  const Scrape next = served.Get();
  ASSERT_TRUE(next.ok()) << next.error;
  EXPECT_EQ(Triggers(next, "CamC"), 1);
  EXPECT_EQ(Triggers(next, "CamB"), 1);
  EXPECT_EQ(Occurrences(served.exporter->StandardOutput(), "[error] - "), 1u) << "the long line is reported once";
  ExpectNoSanitizerReport(*served.exporter);
}

// The server writes faster than a pass reads. A pass reads only as far as
// the file reached when the pass opened it, so the scrape ends while the
// file still grows, and what comes later is read by the next pass, once.
TEST(BadLogFile, FileGrowingFasterThanItIsReadEndsThePass) {
  ServedLog served("header\n");
  ASSERT_EQ(served.failure(), "");
  // The writer stops here at the latest: a pass that followed the end of
  // the file would end then, but not before.
  constexpr uint64_t kMostBytes = uint64_t{1} << 30;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> written{0};
  std::atomic<long> lines{0};
  std::thread writer([&] {
    const int fd = open(served.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string batch;
    long count = 0;
    while (fd >= 0 && !stop && written < kMostBytes) {
      batch.clear();
      for (int i = 0; i < 4096; ++i) batch += Trigger("Cam1", std::to_string(++count));
      if (write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) break;
      written += batch.size();
      lines = count;
    }
    if (fd >= 0) close(fd);
    stop = true;
  });
  while (!stop && written < (1u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Scrape during = served.Get();
  const uint64_t writtenByTheEnd = written;
  stop = true;
  writer.join();
  ASSERT_TRUE(during.ok()) << during.error;
  EXPECT_LT(writtenByTheEnd, kMostBytes) << "the pass went on until the writer stopped";
  EXPECT_GT(Triggers(during, "Cam1"), 0);
  std::printf("growing file: the pass read %.0f lines while %ld were written\n", Triggers(during, "Cam1"),
              lines.load());

  const Scrape after = served.Get();
  ASSERT_TRUE(after.ok()) << after.error;
  EXPECT_EQ(Triggers(after, "Cam1"), lines.load());
  ExpectNoSanitizerReport(*served.exporter);
}

// Where descriptor `fd` of process `pid` leads, as /proc shows it.
std::string DescriptorTarget(pid_t pid, int fd) {
  char target[256];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n < 0 ? "" : std::string(target, static_cast<size_t>(n));
}

// Standard output that cannot be written: a pipe whose reader has gone (as
// in "sentrova_exporter | true"), or descriptor 1 closed (1>&-). The
// exporter serves as usual and goes on logging, here while the log
// directory is away for a scrape. A closed descriptor 1 becomes the null
// device, so no socket opened later takes its number and gets log lines.
TEST(BadStandardOutput, UnwritableStandardOutputStopsNothing) {
  const struct {
    const char* name;
    StandardOutput standardOutput;
    const char* descriptorOne;  // where descriptor 1 leads, its beginning
  } kCases[] = {
      {"pipe without reader", StandardOutput::kPipeWithoutReader, "pipe:"},
      {"closed", StandardOutput::kClosed, "/dev/null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ServedLog served("header\n" + Trigger("Cam1", "1"), ExporterOptions{{}, false, c.standardOutput});
    ASSERT_EQ(served.failure(), "");
    EXPECT_EQ(Triggers(served.Get(), "Cam1"), 1);

    const std::string away = served.log.dir.path() + "/away";
    ASSERT_EQ(rename(served.log.logs.c_str(), away.c_str()), 0);
    ExpectFailedPass(served.Get());
    ASSERT_EQ(rename(away.c_str(), served.log.logs.c_str()), 0);
    AppendFile(served.file, Trigger("Cam1", "2"), kOld);
    const Scrape after = served.Get();
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_EQ(Triggers(after, "Cam1"), 2);

    EXPECT_TRUE(served.exporter->Alive());
    EXPECT_EQ(DescriptorTarget(served.exporter->pid(), 1).rfind(c.descriptorOne, 0), 0u)
        << DescriptorTarget(served.exporter->pid(), 1);
    ExpectNoSanitizerReport(*served.exporter);
  }
}

using testsupport::RawConnection;

TEST(BadHttp, MalformedRequestsGetAnAnswerAndTheNextScrapeWorks) {
  enum Expect { kRefused, kAnyAnswer };
  std::string binary;
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i);
  std::string manyHeaders = "GET /metrics HTTP/1.1\r\n";
  for (int i = 0; i < 20000; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
  const struct {
    const char* name;
    std::string request;
    Expect expect;
  } kCases[] = {
      {"not HTTP", "GARBAGE\r\n\r\n", kRefused},
      {"unknown version", "GET /metrics HTTP/9.9\r\n\r\n", kRefused},
      {"no path", "GET\r\n\r\n", kRefused},
      {"binary bytes", binary + "\r\n\r\n", kRefused},
      {"1 MiB header", "GET /metrics HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", kRefused},
      {"1 MiB path", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", kRefused},
      {"broken chunked body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", kRefused},
      {"bare line feeds", "GET /metrics HTTP/1.1\n\n", kAnyAnswer},
      {"NUL in the path", "GET /met\0rics HTTP/1.1\r\n\r\n"s, kAnyAnswer},
      {"header without a colon", "GET /metrics HTTP/1.1\r\nHost\r\n\r\n", kAnyAnswer},
      {"20,000 headers", manyHeaders + "\r\n", kAnyAnswer},
  };
  ServedLog served("header\n" + Trigger("Cam1", "1"));
  ASSERT_EQ(served.failure(), "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      RawConnection connection(served.exporter->port());
      ASSERT_TRUE(connection.connected());
      connection.Send(c.request);
      const std::string head = connection.ReadHead();
      const std::string status = head.substr(0, std::min<size_t>(head.find("\r\n"), head.size()));
      if (c.expect == kRefused) {
        EXPECT_EQ(status.rfind("HTTP/1.1 4", 0), 0u) << status;
      } else {
        EXPECT_TRUE(status.rfind("HTTP/1.1 2", 0) == 0 || status.rfind("HTTP/1.1 4", 0) == 0) << status;
      }
    }
    const Scrape next = served.Get();
    ASSERT_TRUE(next.ok()) << next.error;
    EXPECT_EQ(Triggers(next, "Cam1"), 1);
  }
  ExpectNoSanitizerReport(*served.exporter);
}

TEST(BadHttp, ClientsThatNeverFinishARequestHoldUpNoScrape) {
  ServedLog served("header\n");
  ASSERT_EQ(served.failure(), "");

  const std::string partial[] = {
      "",                                                         // connects and sends nothing
      "GET /metr",                                                // half a request line
      "GET /metrics HTTP/1.1\r\nHost: x\r\n",                     // headers never end
      "POST /metrics HTTP/1.1\r\nContent-Length: 100\r\n\r\nab",  // a body that never comes
      "POST /metrics HTTP/1.1\r\nContent-Length: -5\r\n\r\n",     // a length that cannot be
  };
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int round = 0; round < 4; ++round) {
    for (const std::string& bytes : partial) {
      silent.push_back(std::make_unique<RawConnection>(served.exporter->port()));
      ASSERT_TRUE(silent.back()->connected());
      silent.back()->Send(bytes);
    }
  }

  for (int i = 1; i <= 3; ++i) {
    AppendFile(served.file, Trigger("Cam1", std::to_string(i)), kOld);
    const Scrape scrape = served.Get();
    ASSERT_TRUE(scrape.ok()) << scrape.error;
    EXPECT_EQ(Triggers(scrape, "Cam1"), i);
  }
  silent.clear();
  const Scrape last = served.Get();
  ASSERT_TRUE(last.ok()) << last.error;
  EXPECT_TRUE(served.exporter->Alive());
  ExpectNoSanitizerReport(*served.exporter);
}

}  // namespace
}  // namespace robustness
