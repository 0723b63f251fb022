// Samples made from parser states that log lines cannot produce: values of
// the wrong type in a camera's status table, figures never written, names
// outside the catalogue.

#include "sentrova/state_export.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sentrova/console_output.h"

namespace sentrova {
namespace {

using testing_support::ConsoleOutputOf;

class RecordingSink final : public metrics::MetricSink {
 public:
  void Send(metrics::Metric metric) override {
    std::lock_guard lock(mutex_);
    std::string key = metric.desc->fqName();
    for (const std::string& value : metric.labelValues) key += "|" + value;
    samples[key] = metric.value;
  }
  std::map<std::string, double> samples;

 private:
  std::mutex mutex_;
};

metric_info::MetricInfo Entry(const std::string& name, std::vector<std::string> labels) {
  metric_info::MetricInfo entry;
  entry.Desc = metrics::NewDesc("sentrova_" + name, "help", std::move(labels));
  entry.Name = name;
  return entry;
}

const metric_info::MetricInfo kAiDuration = Entry("ai_duration", {"camera", "type", "object", "detail"});

TEST(StateExport, CameraStatusChecksTheTypesOfItsValues) {
  struct Case {
    const char* name;
    SmallTable<StatusValue> values;
    std::map<std::string, double> samples;
    std::string output;
  } cases[] = {
      {"number and text",
       {{"status", 1.0}, {"detail", std::string("lost")}},
       {{"sentrova_camera_status|Cam|lost", 1}},
       ""},
      {"detail a number",
       {{"status", 0.0}, {"detail", 3.0}},
       {{"sentrova_camera_status|Cam|", 0}},
       "[error] - Invalid type for camera_status detail: \nfalse\n"},
      {"detail missing",
       {{"status", 1.0}},
       {{"sentrova_camera_status|Cam|", 1}},
       "[error] - Invalid type for camera_status detail: \nfalse\n"},
      {"status a text",
       {{"status", std::string("down")}, {"detail", std::string("lost")}},
       {},
       "[error] - Invalid type for camera_status status: \ndown\n"},
      {"status missing",
       {{"detail", std::string("lost")}},
       {},
       "[error] - Invalid type for camera_status status: \n\n"},
  };
  const std::vector<metric_info::MetricInfo> secondary = {Entry("camera_status", {"camera", "detail"})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParserState state;
    state.camerastatus["Cam"] = c.values;
    RecordingSink sink;
    EXPECT_EQ(ConsoleOutputOf([&] { ExportState(state, sink, kAiDuration, secondary); }), c.output);
    EXPECT_EQ(sink.samples, c.samples);
  }
}

TEST(StateExport, FolderFigureNeverWrittenIsZero) {
  ParserState state;
  state.diskStats["New"] = {{"diskfree", 5e9}, {"sizePercent", 12.5}};
  const std::vector<metric_info::MetricInfo> secondary = {
      Entry("folder_disk_free", {"folder"}), Entry("folder_used", {"folder"}), Entry("hours_used", {"folder"})};
  RecordingSink sink;
  ExportState(state, sink, kAiDuration, secondary);
  EXPECT_EQ(sink.samples, (std::map<std::string, double>{{"sentrova_folder_disk_free|New", 5e9},
                                                         {"sentrova_folder_used|New", 12.5},
                                                         {"sentrova_hours_used|New", 0}}));
}

TEST(StateExport, EntryOfAnotherNameSendsNothing) {
  ParserState state;
  state.timeoutcount = 3;
  RecordingSink sink;
  ExportState(state, sink, kAiDuration, {Entry("no_such_metric", {}), Entry("ai_timeout", {})});
  EXPECT_EQ(sink.samples, (std::map<std::string, double>{{"sentrova_ai_timeout", 3}}));
}

}  // namespace
}  // namespace sentrova
