// The scrape pass when the file system fails it: a directory that cannot be
// listed, an entry whose time cannot be had, a newest or previous file that
// cannot be opened or is gone between the listing and the open, a read that
// fails part way, a file replaced while it is read. Each test says what the
// pass then sends, what it reports, and where the next pass reads on. The
// log files are real; the faults come in between the pass and them.

#include "sentrova/scrape_pass.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "metrics/task_pool.h"
#include "sentrova/pass_catalogue.h"
#include "support/fake_event_log.h"
#include "support/faulty_file_system.h"
#include "support/files.h"

namespace sentrova {
namespace {

constexpr int64_t kTime = 1700000000;  // of the file read first; newer files get later times

std::string Trigger(const std::string& camera, int number) {
  return "0 7/14/2023 12:32:00.194 AM\t" + camera + "    \tMOTION_A " + std::to_string(number) + "\n";
}

// The triggers `first` to `last` of `camera`, one line each.
std::string Triggers(const std::string& camera, int first, int last) {
  std::string lines;
  for (int number = first; number <= last; ++number) lines += Trigger(camera, number);
  return lines;
}

constexpr char kHeader[] = "header\n";  // line 1 of every file, never classified

// The samples of one pass, by series ("name|label value|..."), and the
// event-log lines written while it ran.
struct PassOutcome {
  std::map<std::string, double> samples;
  std::vector<std::string> events;

  double Triggers(const std::string& camera) const {
    const auto found = samples.find("sentrova_triggers|" + camera);
    return found == samples.end() ? 0 : found->second;
  }
  double ExporterErrors() const { return samples.at("sentrova_exporter_errors|Sentrova"); }
  bool SentTheState() const {
    return samples.count("sentrova_logerror_total") == 1 &&
           samples.count("sentrova_collector_duration_seconds|Sentrova") == 1;
  }
};

// What a failed pass sends: the exporter-error sample 1 and nothing else.
std::map<std::string, double> FailedPass() { return {{"sentrova_exporter_errors|Sentrova", 1}}; }

class RecordingSink final : public metrics::MetricSink {
 public:
  void Send(metrics::Metric metric) override {
    std::string key = metric.desc->fqName();
    for (const metrics::LabelPair& label : metric.sample.labels) key += "|" + label.value;
    samples[key] = metric.sample.value;
  }
  std::map<std::string, double> samples;
};

// A log directory, the fault-injecting file system over it, and a parser
// state of its own; passes read one line after the other unless told to
// read in parallel.
class PassRig {
 public:
  PassRig() : reading_{UINT64_MAX, 1 << 20, nullptr, 1, &files} {}

  // From now on every pass reads in chunks of a few bytes on three threads.
  void ReadInParallel() { reading_ = PassReading{0, 16, &pool_, 3, &files}; }

  PassOutcome Pass() {
    RecordingSink sink;
    const size_t before = eventLog_.lines().size();
    ScrapePass(state_, sink, catalogue_.primary, catalogue_.secondary, dir.path(), reading_);
    const std::vector<std::string> events = eventLog_.lines();
    return PassOutcome{std::move(sink.samples),
                       std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end())};
  }

  std::string Path(const std::string& name) const { return dir.path() + name; }

  testsupport::LogDir dir;
  testsupport::FaultyFileSystem files;

 private:
  testsupport::FakeEventLog eventLog_;
  const testing_support::Catalogue catalogue_ = testing_support::MakeCatalogue();
  ParserState state_;
  metrics::TaskPool pool_{3};
  PassReading reading_;
};

// The listing fails (failure A): the error sample 1 alone, and the
// position stays, so that the next pass counts only what was added.
TEST(ScrapePassFaults, DirectoryThatFailsToListEndsThePassAndKeepsThePosition) {
  PassRig rig;
  rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 2), kTime);
  ASSERT_EQ(rig.Pass().Triggers("Cam1"), 2);

  rig.dir.Append("a.log", Trigger("Cam1", 3), kTime);
  const std::string error = "readdir " + rig.dir.path() + ": Input/output error";
  rig.files.listFault = common::Status::Error(error);
  const PassOutcome failed = rig.Pass();
  EXPECT_EQ(failed.samples, FailedPass());
  EXPECT_EQ(failed.events,
            std::vector<std::string>{"error: Sentrova - Error reading sentrova log directory. Error: " + error});

  rig.files.listFault.reset();
  const PassOutcome next = rig.Pass();
  EXPECT_EQ(next.Triggers("Cam1"), 3);
  EXPECT_EQ(next.ExporterErrors(), 0);
  EXPECT_TRUE(next.events.empty());
}

// An entry whose time cannot be had is reported with the error's own text
// and takes no part in the choice; the pass is no failure. Once its time
// can be had again, it is the newest, and the file read before is drained.
TEST(ScrapePassFaults, EntryWhoseTimeCannotBeHadIsReportedAndPassedOver) {
  PassRig rig;
  rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 2), kTime);
  ASSERT_EQ(rig.Pass().Triggers("Cam1"), 2);

  rig.dir.Append("a.log", Trigger("Cam1", 3), kTime);
  rig.dir.Write("b.log", kHeader + Triggers("Cam2", 1, 2), kTime + 10);
  const std::string error = "stat " + rig.Path("b.log") + ": Input/output error";
  rig.files.timeFaults.emplace("b.log", common::Status::Error(error));
  const PassOutcome passedOver = rig.Pass();
  EXPECT_EQ(passedOver.events, std::vector<std::string>{"error: " + error});
  EXPECT_EQ(passedOver.Triggers("Cam1"), 3);
  EXPECT_EQ(passedOver.Triggers("Cam2"), 0);
  EXPECT_EQ(passedOver.ExporterErrors(), 0);
  EXPECT_TRUE(passedOver.SentTheState());

  rig.files.timeFaults.clear();
  rig.dir.Append("a.log", Trigger("Cam1", 4), kTime);
  const PassOutcome next = rig.Pass();
  EXPECT_EQ(next.Triggers("Cam1"), 4);
  EXPECT_EQ(next.Triggers("Cam2"), 2);
  EXPECT_TRUE(next.events.empty());
}

// The file read last, whose time cannot be had for a moment while an older
// file is there, keeps the time it had: the pass reads on in it, and neither
// file is counted again, then or once its time can be had again.
TEST(ScrapePassFaults, FileReadLastWhoseTimeCannotBeHadKeepsItsPlace) {
  PassRig rig;
  rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 2), kTime);
  rig.dir.Write("b.log", kHeader + Triggers("Cam2", 1, 2), kTime + 10);
  ASSERT_EQ(rig.Pass().Triggers("Cam2"), 2);

  rig.dir.Append("b.log", Trigger("Cam2", 3), kTime + 10);
  const std::string error = "stat " + rig.Path("b.log") + ": Input/output error";
  rig.files.timeFaults.emplace("b.log", common::Status::Error(error));
  const PassOutcome kept = rig.Pass();
  EXPECT_EQ(kept.events, std::vector<std::string>{"error: " + error});
  EXPECT_EQ(kept.Triggers("Cam1"), 0);
  EXPECT_EQ(kept.Triggers("Cam2"), 3);
  EXPECT_EQ(kept.ExporterErrors(), 0);

  rig.files.timeFaults.clear();
  rig.dir.Append("b.log", Trigger("Cam2", 4), kTime + 10);
  const PassOutcome next = rig.Pass();
  EXPECT_EQ(next.Triggers("Cam1"), 0);
  EXPECT_EQ(next.Triggers("Cam2"), 4);
  EXPECT_TRUE(next.events.empty());
}

// A newer file that cannot be opened fails the pass (failure B), whatever
// the reason, also when it is gone between the listing and the open. The
// position stays with the file read before: the next pass drains it once
// and reads the newer file once it opens, or reads on in the old file when
// the newer one is gone.
TEST(ScrapePassFaults, NewestFileThatCannotBeOpenedFailsThePassAndKeepsThePosition) {
  struct Case {
    const char* name;
    std::function<std::string(PassRig&)> injectFault;  // gives the error's text
    double newerTriggersAfter;
  };
  const Case kCases[] = {
      {"access denied",
       [](PassRig& rig) {
         const std::string error = "open " + rig.Path("b.log") + ": Permission denied";
         rig.files.openFaults.emplace(rig.Path("b.log"), common::Status::PermissionDenied(error));
         return error;
       },
       2},
      {"gone between the listing and the open",
       [](PassRig& rig) {
         rig.files.afterListing = [&rig] { std::filesystem::remove(rig.Path("b.log")); };
         return "stat " + rig.Path("b.log") + ": No such file or directory";
       },
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PassRig rig;
    rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 2), kTime);
    ASSERT_EQ(rig.Pass().Triggers("Cam1"), 2);

    rig.dir.Append("a.log", Trigger("Cam1", 3), kTime);
    rig.dir.Write("b.log", kHeader + Triggers("Cam2", 1, 2), kTime + 10);
    const std::string error = c.injectFault(rig);
    const PassOutcome failed = rig.Pass();
    EXPECT_EQ(failed.samples, FailedPass());
    EXPECT_EQ(failed.events,
              std::vector<std::string>{"error: Sentrova - Error opening latest log file. Error: " + error});

    rig.files.openFaults.clear();
    rig.files.afterListing = nullptr;
    const PassOutcome next = rig.Pass();
    EXPECT_EQ(next.Triggers("Cam1"), 3);
    EXPECT_EQ(next.Triggers("Cam2"), c.newerTriggersAfter);
    EXPECT_EQ(next.ExporterErrors(), 0);
    EXPECT_TRUE(next.events.empty());
  }
}

// When a newer file appears, the file read before is drained first. If it
// cannot be opened its unread rest is lost: reported, with the error sample
// 1, unless it is gone (rotated away), which is silent. Either way the
// newer file is read in the same pass and takes the position.
TEST(ScrapePassFaults, PreviousFileThatCannotBeOpenedIsReportedUnlessItIsGone) {
  struct Case {
    const char* name;
    std::function<std::string(PassRig&)> injectFault;  // gives the error line, if any
    double exporterErrors;
  };
  const Case kCases[] = {
      {"access denied",
       [](PassRig& rig) {
         const std::string error = "open " + rig.Path("a.log") + ": Permission denied";
         rig.files.openFaults.emplace(rig.Path("a.log"), common::Status::PermissionDenied(error));
         return "error: Sentrova - Error opening previous log file. Error: " + error;
       },
       1},
      {"gone between the listing and the open",
       [](PassRig& rig) {
         rig.files.afterListing = [&rig] { std::filesystem::remove(rig.Path("a.log")); };
         return std::string();
       },
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PassRig rig;
    rig.dir.Write("a.log", kHeader + Trigger("Cam1", 1), kTime);
    ASSERT_EQ(rig.Pass().Triggers("Cam1"), 1);

    rig.dir.Append("a.log", Triggers("Cam1", 2, 4), kTime);
    rig.dir.Write("b.log", kHeader + Trigger("Cam2", 1), kTime + 10);
    const std::string errorLine = c.injectFault(rig);
    const PassOutcome changed = rig.Pass();
    EXPECT_EQ(changed.Triggers("Cam1"), 1);
    EXPECT_EQ(changed.Triggers("Cam2"), 1);
    EXPECT_EQ(changed.ExporterErrors(), c.exporterErrors);
    EXPECT_TRUE(changed.SentTheState());
    EXPECT_EQ(changed.events, errorLine.empty() ? std::vector<std::string>{} : std::vector<std::string>{errorLine});

    rig.files.openFaults.clear();
    rig.files.afterListing = nullptr;
    rig.dir.Append("b.log", Trigger("Cam2", 2), kTime + 10);
    const PassOutcome next = rig.Pass();
    EXPECT_EQ(next.Triggers("Cam1"), 1);
    EXPECT_EQ(next.Triggers("Cam2"), 2);
    EXPECT_EQ(next.ExporterErrors(), 0);
    EXPECT_TRUE(next.events.empty());
  }
}

// A read error ends the reading without a report and without the error
// sample: the lines before it count, and the next pass reads on after the
// last of them. So whether the lines are read one after the other or in
// parallel.
TEST(ScrapePassFaults, ReadErrorPartWayThroughTheNewestFileEndsItsReadingSilently) {
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "in parallel" : "one line after the other");
    PassRig rig;
    if (parallel) rig.ReadInParallel();
    rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 6), kTime);
    // In the middle of trigger 4.
    rig.files.readFaults.emplace(rig.Path("a.log"), (kHeader + Triggers("Cam1", 1, 3)).size() + 5);
    const PassOutcome failed = rig.Pass();
    EXPECT_EQ(failed.Triggers("Cam1"), 3);
    EXPECT_EQ(failed.ExporterErrors(), 0);
    EXPECT_TRUE(failed.SentTheState());
    EXPECT_TRUE(failed.events.empty());

    rig.files.readFaults.clear();
    EXPECT_EQ(rig.Pass().Triggers("Cam1"), 6);
  }
}

// A read error in the file read before, while it is drained for a newer
// one: what it held past the error is lost silently, and the newer file is
// read all the same and takes the position.
TEST(ScrapePassFaults, ReadErrorPartWayThroughTheDrainedPreviousFileLosesItsRestSilently) {
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "in parallel" : "one line after the other");
    PassRig rig;
    if (parallel) rig.ReadInParallel();
    rig.dir.Write("a.log", kHeader + Trigger("Cam1", 1), kTime);
    ASSERT_EQ(rig.Pass().Triggers("Cam1"), 1);

    rig.dir.Append("a.log", Triggers("Cam1", 2, 5), kTime);
    rig.dir.Write("b.log", kHeader + Triggers("Cam2", 1, 2), kTime + 10);
    // In the middle of trigger 4.
    rig.files.readFaults.emplace(rig.Path("a.log"), (kHeader + Triggers("Cam1", 1, 3)).size() + 5);
    const PassOutcome changed = rig.Pass();
    EXPECT_EQ(changed.Triggers("Cam1"), 3);
    EXPECT_EQ(changed.Triggers("Cam2"), 2);
    EXPECT_EQ(changed.ExporterErrors(), 0);
    EXPECT_TRUE(changed.SentTheState());
    EXPECT_TRUE(changed.events.empty());

    rig.files.readFaults.clear();
    rig.dir.Append("a.log", Trigger("Cam1", 6), kTime);
    rig.dir.Append("b.log", Trigger("Cam2", 3), kTime + 10);
    const PassOutcome next = rig.Pass();
    EXPECT_EQ(next.Triggers("Cam1"), 3);
    EXPECT_EQ(next.Triggers("Cam2"), 3);
  }
}

// The newest file is replaced after the first read of a pass. A file moved
// over its name leaves the open file as it was, and the pass reads that to
// its end; a file truncated and written anew in place ends the reading
// where it now ends, after the lines of the first read. Neither is
// reported. The next pass finds that the file no longer holds the last
// line read where it was, and reads the new file from line 2.
TEST(ScrapePassFaults, FileReplacedBetweenTwoReadsIsReadAsItWasThenFromItsStart) {
  const std::string replacement = kHeader + Triggers("Cam2", 1, 2);
  struct Case {
    const char* name;
    std::function<void(PassRig&, const std::string& elsewhere)> replace;
    double triggersOfTheFirstPass;
  };
  const Case kCases[] = {
      {"moved over its name",
       [&replacement](PassRig& rig, const std::string& elsewhere) {
         testsupport::WriteFile(elsewhere, replacement, kTime);
         std::filesystem::rename(elsewhere, rig.Path("a.log"));
       },
       4},
      {"truncated and written anew",
       [&replacement](PassRig& rig, const std::string&) {
         testsupport::WriteFile(rig.Path("a.log"), replacement, kTime);
       },
       2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PassRig rig;
    const testsupport::TempDir elsewhere;
    rig.dir.Write("a.log", kHeader + Triggers("Cam1", 1, 4), kTime);
    // The first read ends inside trigger 3, past where the replacement ends.
    rig.files.readSize = (kHeader + Triggers("Cam1", 1, 2)).size() + 5;
    ASSERT_LT(replacement.size(), rig.files.readSize);
    bool replaced = false;
    rig.files.afterRead = [&](const std::string&) {
      if (!replaced) c.replace(rig, elsewhere.path() + "/a.log");
      replaced = true;
    };
    const PassOutcome first = rig.Pass();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(first.Triggers("Cam1"), c.triggersOfTheFirstPass);
    EXPECT_EQ(first.Triggers("Cam2"), 0);
    EXPECT_EQ(first.ExporterErrors(), 0);
    EXPECT_TRUE(first.events.empty());

    const PassOutcome next = rig.Pass();
    EXPECT_EQ(next.Triggers("Cam1"), c.triggersOfTheFirstPass);
    EXPECT_EQ(next.Triggers("Cam2"), 2);
    EXPECT_TRUE(next.events.empty());
  }
}

}  // namespace
}  // namespace sentrova
