#pragma once
// The patterns of line_patterns.h that the log analysis matches at run
// time, compiled once, and the check that they compiled.

#include "common/status.h"
#include "sentrova/line_patterns.h"
#include "sentrova/pattern.h"

namespace sentrova {

struct CompiledPatterns {
  Pattern fullAi{patterns::kFullAi};  // its groups name the parts of an AI result
  Pattern shortAi{patterns::kShortAi};
  // The layouts of a "Delete: " line: with hour figures (whose groups name
  // the figures of the hand-written scanner), without them, and without any
  // figures.
  Pattern withHours{patterns::kWithHours};
  Pattern withoutHours{patterns::kWithoutHours};
  Pattern noFigures{patterns::kNoFigures};
};

// The compiled patterns, built on the first call. Never destroyed: scrape
// threads may still match while the process ends.
const CompiledPatterns& Compiled();

// Fails with the pattern's text when one of them did not compile or lacks
// a group that the analysis looks up by name. The program calls it before
// anything else, so that a broken pattern stops it at once.
common::Status CheckPatterns();

}  // namespace sentrova
