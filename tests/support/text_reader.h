#pragma once
// A strict reader of the text exposition format, for tests: it turns a
// /metrics body back into families and samples, and rejects every line
// that is not in the layout the exporter writes.
//
// Accepted, and nothing else: lines ending in a line feed (the last one
// too); for each family, in this order, "# HELP <name> <help>", "# TYPE
// <name> counter|gauge|untyped" and one or more samples
// "<name>[{<label>="<value>",...}] <value>", tokens separated by one blank.
// Names must be valid, a family's name must not come back later, label
// names must not repeat within a sample and no two samples of a family may
// have the same labels. Help escapes only \\ and \n, label values only \\,
// \" and \n; both must be valid UTF-8. Values are decimal numbers
// ("1e+06", "-0.5"), "+Inf", "-Inf" or "NaN". Comments, blank lines,
// timestamps, "{}" and trailing commas are rejected.

#include <optional>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "metrics/family.h"

namespace testsupport {

// The families of `body` in the order they appear, samples in text order
// with their label pairs as written. On failure the error names the line:
// "line 3: ...".
common::Result<std::vector<metrics::MetricFamily>> ParseTextFormat(std::string_view body);

// The family named `name`, or nullptr.
const metrics::MetricFamily* FindFamily(const std::vector<metrics::MetricFamily>& families, std::string_view name);

// The value of the sample of `family` whose label pairs are exactly
// `labels`, in any order; nullopt if there is none.
std::optional<double> FindSample(const metrics::MetricFamily& family, std::vector<metrics::LabelPair> labels);

}  // namespace testsupport
