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

// Makes `later`, once merged, ready for the changes of another later part
// of the same log: its counts go back to 0 with their keys kept (each is a
// key of the state it was merged into, where a key new to that state went
// over), so that the next part, with mostly the same texts, adds no key;
// everything else is emptied. Merging it again then changes only what that
// part changed.
void ClearMergedState(ParserState& later);

}  // namespace sentrova
