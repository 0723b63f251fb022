#pragma once
// Storage-folder lines: the figures of a storage folder that the server
// writes when it deletes items from it.

#include <string_view>

#include "sentrova/parser_state.h"

namespace sentrova {

// Reads the hours, used size, size limit and free space of a "Delete: "
// line into state.diskStats, all of one line or none. A figure that does
// not convert is logged at level "console"; a line of no known layout is a
// parse error. Takes no lock: the caller holds state.mutex.
void findDiskStats(ParserState& state, std::string_view line);

}  // namespace sentrova
