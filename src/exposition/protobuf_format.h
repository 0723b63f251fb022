#pragma once
// The protobuf exposition of io.prometheus.client.MetricFamily messages:
// binary with a length prefix per message, and the protobuf text format in
// a multi-line and a single-line layout.
//
// The messages are few and fixed, so they are written by hand: the Windows
// build then needs no protobuf runtime. Field numbers:
//   MetricFamily { name = 1; help = 2; type = 3; repeated metric = 4; }
//   Metric { repeated label = 1; gauge = 2; counter = 3; untyped = 5; }
//   LabelPair { name = 1; value = 2; }    Gauge, Counter, Untyped { value = 1; }
//   MetricType { COUNTER = 0; GAUGE = 1; SUMMARY = 2; UNTYPED = 3; HISTOGRAM = 4; }
// Families without samples are left out, as in the text format.

#include <string>
#include <vector>

#include "metrics/family.h"

namespace exposition {

// Each family as a binary MetricFamily message preceded by its length as a
// varint.
std::string EncodeDelimited(const std::vector<metrics::MetricFamily>& families);

// Each family in the multi-line text format, followed by an empty line:
//   name: "up"
//   help: "..."
//   type: GAUGE
//   metric: <
//     gauge: <
//       value: 1
//     >
//   >
std::string EncodeProtoText(const std::vector<metrics::MetricFamily>& families);

// Each family in the single-line text format, one line per family:
//   name:"up" help:"..." type:GAUGE metric:<gauge:<value:1 > >
std::string EncodeCompactText(const std::vector<metrics::MetricFamily>& families);

}  // namespace exposition
