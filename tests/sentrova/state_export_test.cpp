// Samples made from parser states that log lines cannot produce: values of
// the wrong type in a camera's status table, figures never written; and the
// check that the catalogue and the export rules match.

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

// Flattens each sample into one map entry, so that a test can compare everything sent with a
// single equality. The lock covers only Send; the tests read the samples after ExportState has
// returned.
class RecordingSink final : public metrics::MetricSink {
 public:
  // The key is the full name followed by the label values in the sample's own order, as in
  // "sentrova_camera_status|Cam|lost". An empty value leaves a bar at the end. A second sample
  // with the same key replaces the first, so duplicates do not show up here.
  void Send(metrics::Metric metric) override {
    std::lock_guard lock(mutex_);
    std::string key = metric.desc->fqName();
    for (const metrics::LabelPair& label : metric.sample.labels) key += "|" + label.value;
    samples[key] = metric.sample.value;
  }
  std::map<std::string, double> samples;

 private:
  std::mutex mutex_;
};

// The prefix goes into the descriptor only. Name stays bare, and that is the form CheckExportRules
// uses in its messages.
metric_info::MetricInfo Entry(const std::string& name, std::vector<std::string> labels) {
  metric_info::MetricInfo entry;
  entry.Desc = metrics::NewDesc("sentrova_" + name, "help", std::move(labels));
  entry.Name = name;
  return entry;
}

// The labels are given here in another order than the samples carry them, which is by name.
// ExportState takes this entry apart from the secondary list; without AI records in the state it
// adds no sample.
const metric_info::MetricInfo kAiDuration = Entry("ai_duration", {"camera", "type", "object", "detail"});

// The two values fail differently. A bad status means no sample at all, while a bad detail only
// empties the label and the sample is still sent. The output differs too: a bad detail prints
// "false" whether it is 3.0 or missing, a bad status prints its text, "down", or an empty line
// when it is missing.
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
    // Comparing whole maps also catches samples that should not be there; for the two cases with a
    // bad status the map must be empty.
    EXPECT_EQ(sink.samples, c.samples);
  }
}

// The folder has a free-space figure and a percentage but no hours. The hours entry must still
// give a sample, with the value 0, rather than be left out.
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

// Keeps the samples as sent.
class KeepingSink final : public metrics::MetricSink {
 public:
  // Moves the whole metric in, so the label values stay the objects that the export made.
  // RecordingSink builds new strings from them and could not show whether storage is shared.
  void Send(metrics::Metric metric) override {
    std::lock_guard lock(mutex_);
    metrics.push_back(std::move(metric));
  }
  std::vector<metrics::Metric> metrics;

 private:
  std::mutex mutex_;
};

// A sample's label values are the state's texts, not copies of them, and
// they stay valid when the state drops or replaces its texts after the
// lock is released.
TEST(StateExport, SamplesShareTheStateTextsAndOutliveTheirChange) {
  ParserState state;
  // The label texts are interned in the state's own pool. "87" comes out as the detail label and
  // "alert" as the type; 153, 1 and "line" appear in no label.
  state.aiMetrics["Cam1alert"] = aidata{state.texts.Intern("Cam1"), 153,    state.texts.Intern("person"), 1,
                                        state.texts.Intern("87"),   "line", state.texts.Intern("alert")};
  KeepingSink sink;
  ExportState(state, sink, kAiDuration, {});
  ASSERT_EQ(sink.metrics.size(), 1u);
  const metrics::Sample& sample = sink.metrics[0].sample;
  // This reference dangles once aiMetrics is cleared below, so the comparisons with the record
  // have to come before that.
  const aidata& record = state.aiMetrics["Cam1alert"];
  ASSERT_EQ(sample.labels.size(), 4u);  // by name: camera, detail, object, type
  // Compares addresses, not characters: a copy with equal text would fail here.
  EXPECT_EQ(sample.labels[0].value.view().data(), record.camera.view().data());
  EXPECT_EQ(sample.labels[2].value.view().data(), record.object.view().data());

  // After these two statements neither the records nor the pool of the state refer to the old
  // texts, so the sample itself must keep them alive for the checks that follow.
  state.aiMetrics.clear();
  state.texts = TextPool();
  EXPECT_EQ(sample.labels[0].value, "Cam1");
  EXPECT_EQ(sample.labels[1].value, "87");
  EXPECT_EQ(sample.labels[2].value, "person");
  EXPECT_EQ(sample.labels[3].value, "alert");
}

TEST(StateExport, CheckFindsEveryEntryWithoutARuleAndEveryRuleWithoutAnEntry) {
  std::vector<metric_info::MetricInfo> secondary;
  // The order matters further down, where the entry at index 3, ai_timeout, is erased by position.
  // ai_duration is not listed, and the check passes without it. The entries have no labels, so a
  // match does not depend on them.
  for (const char* name : {"ai_count",         "ai_duration_distinct", "ai_restarted",
                           "ai_timeout",       "ai_servererror",       "ai_notresponding",
                           "logerror",         "logerror_total",       "camera_status",
                           "triggers",         "push_notifications",   "logwarning",
                           "logwarning_total", "folder_disk_free",     "folder_used",
                           "hours_used",       "parse_errors",         "parse_errors_total",
                           "ai_starting",      "ai_started",           "profile",
                           "ai_error"}) {
    secondary.push_back(Entry(name, {}));
  }
  EXPECT_TRUE(CheckExportRules(secondary).ok()) << CheckExportRules(secondary).message();

  std::vector<metric_info::MetricInfo> unknown = secondary;
  unknown.push_back(Entry("no_such_metric", {}));
  EXPECT_EQ(CheckExportRules(unknown).message(), "the catalogue entry no_such_metric has no export rule");

  std::vector<metric_info::MetricInfo> missing = secondary;
  // Erases ai_timeout, counted from 0 in the list above. A name inserted before it would change
  // which rule the message reports.
  missing.erase(missing.begin() + 3);
  EXPECT_EQ(CheckExportRules(missing).message(), "the export rule ai_timeout has no catalogue entry");
}

}  // namespace
}  // namespace sentrova
