#pragma once
// Turns the parser state into the samples of the catalogue's metrics.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_text.h"
#include "common/status.h"
#include "metric_info/metric_info.h"
#include "metrics/collector.h"
#include "sentrova/parser_state.h"

namespace sentrova {

// Sends one sample of `desc`. A sample that the metrics layer refuses is
// logged at level "error" and left out.
void SendSample(metrics::MetricSink& ch, const metrics::DescPtr& desc, metrics::ValueType type, double value,
                std::initializer_list<common::SharedText> labelValues);

// Sends ai_duration on `m` and then, in order, the samples of every entry
// of `secMet` chosen by its Name; names it does not know send nothing
// (CheckExportRules keeps them out of the catalogue).
// ai_duration_distinct sends only results not sent by it before, and marks
// them as sent in state.latestai. The caller holds state.mutex.
void ExportState(ParserState& state, metrics::MetricSink& ch, const metric_info::MetricInfo& m,
                 const std::vector<metric_info::MetricInfo>& secMet);

// Fails, naming what has no partner, unless every entry of `secMet` has an
// export rule and every rule an entry. The program checks its catalogue
// with it at start, so that no entry is silently left without samples.
common::Status CheckExportRules(const std::vector<metric_info::MetricInfo>& secMet);

}  // namespace sentrova
