#pragma once
// Sizes of the storage lines: decimal number texts and unit words.

#include <string_view>

#include "common/status.h"

namespace sentrova {

// The whole of `s` read as a decimal number: optional sign, digits with at
// most one point (at least one digit), optional exponent (e or E, optional
// sign, digits). The nearest double; a value too small to represent reads
// as 0 or a subnormal. Fails on any other text and on a value beyond the
// range of double.
common::Result<double> convertStrFloat(std::string_view s);

// The number `s` with the unit `unit` (exactly one of B, K, KB, M, MB, G,
// GB, T, TB) in bytes, by powers of 1000. An unknown unit is logged at
// level "console" and fails without looking at `s`.
common::Result<double> convertBytes(std::string_view s, std::string_view unit);

}  // namespace sentrova
