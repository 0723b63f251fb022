#pragma once
// Every pattern of line_patterns.h, compiled once, and the check that they
// compiled.

#include "common/status.h"
#include "sentrova/line_patterns.h"
#include "sentrova/pattern.h"

namespace sentrova {

// The compiled form of one pattern of patterns::kPatterns, built with all
// the others on the first call. Never destroyed: scrape threads may still
// match while the process ends.
const Pattern& Compiled(patterns::PatternId id);

// Fails with the pattern's text when one of them did not compile or lacks
// a group that the analysis looks up by name. The program calls it before
// anything else, so that a broken pattern stops it at once.
common::Status CheckPatterns();

}  // namespace sentrova
