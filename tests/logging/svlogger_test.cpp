/*
 * Checks SVlogger by its two outputs, the line on standard output and the calls that a fake event
 * log records, and by the status it returns. Log captures standard output around one call; the
 * tests cut off the 19 characters of the time stamp and compare the rest exactly. In a recorded
 * call the third value is the writer, which ties an open, its event and its close together, and
 * the fourth is the event id, 0 for open and close.
 */
#include "logging/svlogger.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/standard_streams.h"
#include "support/fake_event_log.h"
#include "support/time_stamps.h"

namespace logging {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Call = testsupport::FakeEventLog::Call;
using testsupport::FakeEventLog;

class SVloggerTest : public ::testing::Test {
 protected:
  // Logs once and returns what reached standard output.
  std::string Log(std::string_view message, std::string_view level, common::Status* status = nullptr) {
    ::testing::internal::CaptureStdout();
    common::Status result = SVlogger(message, level);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (status) *status = result;
    return out;
  }

  // SVlogger is not handed this fake, which records its calls just by existing, so it has to live
  // through the whole test.
  FakeEventLog eventLog_;
};

TEST(FormatLogLineTest, LocalTimeLevelAndMessageVerbatim) {
  const std::string line = FormatLogLine(1689325530, "info", "a\tb\nc");
  // Local time depends on the time zone of the machine, so the stamp is matched by pattern and not
  // against a fixed text.
  const std::string stamp = line.substr(0, 19);
  ASSERT_TRUE(re2::RE2::FullMatch(stamp, testsupport::kTimeStampPattern)) << line;
  EXPECT_EQ(line.substr(19), " - [info] - a\tb\nc\n");
}

TEST_F(SVloggerTest, ConsoleWritesOneLineAndNeverTouchesTheEventLog) {
  // Any attempt to open the event log would now fail and show in the status as well as in the
  // recorded calls.
  eventLog_.failOpen = true;
  common::Status status;
  const std::string out = Log("s 1.5 , Unit gb", "console", &status);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(out.substr(19), " - [console] - s 1.5 , Unit gb\n");
  EXPECT_THAT(eventLog_.calls(), IsEmpty());
}

TEST_F(SVloggerTest, InfoAndErrorWriteOneEventWithIdOneAndCloseTheirWriter) {
  struct Case {
    std::string level, message, eventKind;
  };
  // The message of two lines has to reach both outputs unchanged, and the empty one still makes an
  // event.
  for (const Case& c : {Case{"info", "Starting Sentrova Exporter http server", "info"},
                        Case{"error", "line one\n\t\tline two", "error"}, Case{"info", "", "info"}}) {
    // A new fake for each case takes over from the fixture's one, so every case starts with no
    // calls and with writer 1.
    FakeEventLog log;
    common::Status status;
    const std::string out = Log(c.message, c.level, &status);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(out.substr(19), " - [" + c.level + "] - " + c.message + "\n");
    EXPECT_THAT(log.calls(), ElementsAre(Call{"open", "sentrova_exporter", 1, 0}, Call{c.eventKind, c.message, 1, 1},
                                         Call{"close", "", 1, 0}));
  }
}

// Level words are matched with their case: "Info" and "ERROR" are not "info" and "error". The line
// is printed with the word as given.
TEST_F(SVloggerTest, OtherLevelWordsOpenAndCloseWithoutAnEvent) {
  for (const std::string level : {"Info", "ERROR", "warning", ""}) {
    FakeEventLog log;
    const std::string out = Log("m", level);
    EXPECT_EQ(out.substr(19), " - [" + level + "] - m\n");
    EXPECT_THAT(log.calls(), ElementsAre(Call{"open", "sentrova_exporter", 1, 0}, Call{"close", "", 1, 0}));
  }
}

TEST_F(SVloggerTest, FailedOpenStillWritesTheLineAndReturnsTheFailure) {
  eventLog_.failOpen = true;
  common::Status status;
  const std::string out = Log("boom", "error", &status);
  EXPECT_EQ(out.substr(19), " - [error] - boom\n");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "access denied");
}

// Standard output is a pipe whose reader has gone: the write fails and is
// ignored, the event is still written, and once standard output works
// again it gets the next line, and only that one.
TEST_F(SVloggerTest, FailedWriteToStandardOutputStillWritesTheEvent) {
  platform::PrepareStandardStreams();  // as the exporter does first
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Writing to a pipe without a reader fails with EPIPE and raises SIGPIPE, whose default action
  // would end the test process.
  close(ends[0]);
  // Output still buffered has to leave before descriptor 1 is swapped, or it would go into the
  // broken pipe.
  std::fflush(stdout);
  const int saved = dup(1);
  ASSERT_GE(dup2(ends[1], 1), 0);
  close(ends[1]);
  const common::Status status = SVlogger("no reader", "error");
  dup2(saved, 1);
  close(saved);
  EXPECT_TRUE(status.ok());
  EXPECT_THAT(eventLog_.calls(), ElementsAre(Call{"open", "sentrova_exporter", 1, 0}, Call{"error", "no reader", 1, 1},
                                             Call{"close", "", 1, 0}));
  // Had the failed line stayed in a buffer, it would come out here ahead of "back".
  EXPECT_EQ(Log("back", "console").substr(19), " - [console] - back\n");
}

TEST_F(SVloggerTest, ConcurrentCallsWriteWholeLinesAndCloseOnlyTheirOwnWriter) {
  constexpr int kThreads = 8, kCalls = 50;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i)
        (void)SVlogger("task " + std::to_string(t) + " call " + std::to_string(i), "info");
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::istringstream lines(out);
  std::string line;
  int count = 0;
  // One digit is enough for the task, 0 to 7, while calls run to 49. The full match fails for a
  // line with pieces of another in it.
  const re2::RE2 whole(std::string(testsupport::kTimeStampPattern) + R"( - \[info\] - task \d call \d+)");
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(re2::RE2::FullMatch(line, whole)) << line;
  }
  EXPECT_EQ(count, kThreads * kCalls);

  // Every writer is opened once, written once with its own call's message
  // and closed once, by the call that opened it.
  std::map<int, std::vector<std::string>> byWriter;
  // Calls of different writers may interleave; only the order within one writer is checked.
  for (const Call& c : eventLog_.calls()) byWriter[c.writer].push_back(c.what);
  EXPECT_EQ(byWriter.size(), size_t{kThreads * kCalls});
  for (const auto& [writer, whats] : byWriter) EXPECT_THAT(whats, ElementsAre("open", "info", "close"));
}

}  // namespace
}  // namespace logging
