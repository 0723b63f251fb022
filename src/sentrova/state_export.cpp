/*
 * Turns the parser state into metric samples and hands them to a sink. ExportState sends a sample
 * for each record of aiMetrics on the main entry, then picks a function by name from one table for
 * each secondary entry. These functions send through EntrySamples, which adds the entry's
 * descriptor and type, and SendSample builds the metric. Nothing here takes a lock: ScrapePass
 * calls ExportState while it holds the state's mutex. The export also writes to the state, since
 * it notes in latestai what has been sent. CheckExportRules compares the table with a catalogue in
 * both directions.
 */
#include "sentrova/state_export.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "logging/svlogger.h"
#include "metrics/metric.h"

namespace sentrova {
namespace {

// The samples of one catalogue entry, on its descriptor and with its type.
class EntrySamples {
 public:
  EntrySamples(metrics::MetricSink& ch, const metric_info::MetricInfo& entry) : ch_(ch), entry_(entry) {}
  // The label values in the order of the descriptor's labels: the state's
  // texts, shared with the sample, not copied.
  template <typename... Texts>
  void Send(double value, const Texts&... labels) const {
    SendSample(ch_, entry_.Desc, entry_.Type, value, {common::SharedText(labels)...});
  }

 private:
  // Both members are references, so an object must not outlive its sink or its catalogue entry;
  // ExportState uses each one only within its own call.
  metrics::MetricSink& ch_;
  const metric_info::MetricInfo& entry_;
};

// A table of counts, one sample per key. `whenEmpty` tables send one
// sample with an empty label value and the value 0 while they are empty.
void SendCounts(const EntrySamples& out, const CounterMap& counts, bool whenEmpty) {
  // The loop below has nothing to send in this case, so the empty label from here never appears
  // beside real keys.
  if (counts.empty() && whenEmpty) out.Send(0, "");
  for (const auto& [key, count] : counts) out.Send(count, key);
}

void SendAiCount(ParserState& state, const EntrySamples& out) {
  for (const auto& [key, record] : state.aiMetrics) out.Send(record.alertcount, record.camera, record.type);
}

// Sends a record only when its `latest` differs from the text noted at its last export. If
// `latest` is "a" in two passes and "b" in the third, the first and third passes send a sample and
// the second sends none.
void SendAiDurationDistinct(ParserState& state, const EntrySamples& out) {
  for (const auto& [key, record] : state.aiMetrics) {
    // A key seen for the first time gets an empty text here, so its record is sent at once unless
    // its own `latest` is empty too.
    std::string& exported = state.latestai[key];
    if (record.latest == exported) continue;
    out.Send(record.duration, record.camera, record.type, record.object, record.detail);
    exported = record.latest;
  }
}

// The two values are treated differently: without a numeric status the camera is skipped, while
// without a text detail its sample still goes out, with an empty label.
void SendCameraStatus(ParserState& state, const EntrySamples& out) {
  for (const auto& [camera, values] : state.camerastatus) {
    const auto status = values.find("status");
    // get_if gives null when the variant holds another type, so a missing status and one of the
    // wrong type take the same path below.
    const double* number = status == values.end() ? nullptr : std::get_if<double>(&status->second);
    if (number == nullptr) {
      const SharedText* text = status == values.end() ? nullptr : std::get_if<SharedText>(&status->second);
      logging::LogError("Invalid type for camera_status status: \n" + (text ? text->str() : std::string()));
      continue;
    }
    const auto detail = values.find("detail");
    const SharedText* text = detail == values.end() ? nullptr : std::get_if<SharedText>(&detail->second);
    if (text == nullptr) logging::LogError("Invalid type for camera_status detail: \nfalse");
    out.Send(*number, camera, text ? *text : SharedText());
  }
}

void SendPushNotifications(ParserState& state, const EntrySamples& out) {
  for (const auto& [key, count] : state.pushCount) out.Send(count, key.camera, key.status, key.detail);
}

// One of the storage figures of every folder; a figure never written is 0.
void SendFolderFigure(const ParserState& state, const EntrySamples& out, const std::string& figure) {
  for (const auto& [folder, figures] : state.diskStats) {
    // Looked up with find, so exporting adds no figure to the folder.
    const auto found = figures.find(figure);
    out.Send(found == figures.end() ? 0 : found->second, folder);
  }
}

using Exporter = void (*)(ParserState&, const EntrySamples&);

// What each secondary entry sends, by its Name.
const std::unordered_map<std::string_view, Exporter>& SecondaryExporters() {
  // Built once, on the first call. The keys are views of string literals, which last as long as
  // the program, and the lambdas capture nothing, so they convert to plain function pointers.
  static const std::unordered_map<std::string_view, Exporter> exporters = {
      {"ai_count", SendAiCount},
      {"ai_duration_distinct", SendAiDurationDistinct},
      {"ai_restarted", [](ParserState& s, const EntrySamples& out) { out.Send(s.restartCount); }},
      {"ai_timeout", [](ParserState& s, const EntrySamples& out) { out.Send(s.timeoutcount); }},
      {"ai_servererror", [](ParserState& s, const EntrySamples& out) { out.Send(s.servererrorcount); }},
      {"ai_notresponding", [](ParserState& s, const EntrySamples& out) { out.Send(s.notrespondingcount); }},
      {"logerror", [](ParserState& s, const EntrySamples& out) { SendCounts(out, s.errorMetrics, true); }},
      {"logerror_total", [](ParserState& s, const EntrySamples& out) { out.Send(s.errorMetricsTotal); }},
      {"camera_status", SendCameraStatus},
      {"triggers", [](ParserState& s, const EntrySamples& out) { SendCounts(out, s.triggerCount, false); }},
      {"push_notifications", SendPushNotifications},
      {"logwarning", [](ParserState& s, const EntrySamples& out) { SendCounts(out, s.warningMetrics, true); }},
      {"logwarning_total", [](ParserState& s, const EntrySamples& out) { out.Send(s.warningMetricsTotal); }},
      {"folder_disk_free", [](ParserState& s, const EntrySamples& out) { SendFolderFigure(s, out, "diskfree"); }},
      {"folder_used", [](ParserState& s, const EntrySamples& out) { SendFolderFigure(s, out, "sizePercent"); }},
      {"hours_used", [](ParserState& s, const EntrySamples& out) { SendFolderFigure(s, out, "hourPercent"); }},
      {"parse_errors", [](ParserState& s, const EntrySamples& out) { SendCounts(out, s.parseErrors, true); }},
      {"parse_errors_total", [](ParserState& s, const EntrySamples& out) { out.Send(s.parseErrorsTotal); }},
      {"ai_starting", [](ParserState& s, const EntrySamples& out) { out.Send(s.aiRestartingCount); }},
      {"ai_started", [](ParserState& s, const EntrySamples& out) { out.Send(s.aiRestartedCount); }},
      {"profile", [](ParserState& s, const EntrySamples& out) { SendCounts(out, s.profileCount, false); }},
      {"ai_error", [](ParserState& s, const EntrySamples& out) { out.Send(s.aiErrorCount); }},
  };
  return exporters;
}

}  // namespace

void SendSample(metrics::MetricSink& ch, const metrics::DescPtr& desc, metrics::ValueType type, double value,
                std::initializer_list<common::SharedText> labelValues) {
  auto metric = metrics::NewConstMetric(desc, type, value, labelValues, ch.LabelMemory());
  // A metric that cannot be built costs only its own sample: the error is logged and the caller
  // carries on with the next one.
  if (!metric.ok()) {
    logging::LogError("Sentrova - " + metric.status().message());
    return;
  }
  ch.Send(std::move(*metric));
}

void ExportState(ParserState& state, metrics::MetricSink& ch, const metric_info::MetricInfo& m,
                 const std::vector<metric_info::MetricInfo>& secMet) {
  const EntrySamples aiDuration(ch, m);
  for (const auto& [key, record] : state.aiMetrics) {
    aiDuration.Send(record.duration, record.camera, record.type, record.object, record.detail);
  }
  const auto& exporters = SecondaryExporters();
  for (const metric_info::MetricInfo& entry : secMet) {
    // An entry without a rule sends nothing and logs nothing here; CheckExportRules is what
    // reports such a name.
    if (auto found = exporters.find(entry.Name); found != exporters.end())
      found->second(state, EntrySamples(ch, entry));
  }
}

common::Status CheckExportRules(const std::vector<metric_info::MetricInfo>& secMet) {
  const auto& exporters = SecondaryExporters();
  std::unordered_set<std::string_view> names;
  for (const metric_info::MetricInfo& entry : secMet) {
    if (!exporters.contains(entry.Name)) {
      return common::Status::Error("the catalogue entry " + entry.Name + " has no export rule");
    }
    // The set holds views into the entries' own names, which stay valid because `secMet` outlives
    // it and is not changed.
    names.insert(entry.Name);
  }
  // The reverse direction: a rule that no entry names would never run in ExportState. The map has
  // no fixed order, so with several such rules any one of them may be the one reported.
  for (const auto& [name, exporter] : exporters) {
    if (!names.contains(name)) {
      return common::Status::Error("the export rule " + std::string(name) + " has no catalogue entry");
    }
  }
  return {};
}

}  // namespace sentrova
