#pragma once
// Parser states of consecutive parts of a log, put together.

#include "sentrova/parser_state.h"

namespace sentrova {

// Changes `state` as the lines that made `later` would have changed it,
// had they been classified into it after everything before: `later` began
// empty but for its lastLogLine, which was state.lastLogLine. Counts add
// up, the AI counts included; the latest values (camera status, AI record,
// storage figures, marker) are those of `later` where it has any; the
// profile seen last in `later` is the active one, every other seen is
// inactive. Takes `later` apart. The resume position and the tables the
// export writes (latestai) are not touched.
void MergeLaterState(ParserState& state, ParserState& later);

}  // namespace sentrova
