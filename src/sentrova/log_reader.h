#pragma once
// Reads the lines of a log file that were added since the last reading.
//
// A line ends at a line feed; one carriage return before it is removed.
// Text after the last line feed is a line still being written: it is left
// in the file, and a later reading takes it once its line feed is there.
// Line 1 of a file is read past and never handed on. A line of more than
// kMaxLineLength bytes (its carriage return counted) is read past and
// reported instead of handed on. The file is streamed through one buffer
// of fixed size, so memory does not grow with the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/status.h"
#include "platform/filesystem.h"
#include "sentrova/read_position.h"

namespace sentrova {

// The longest line that is handed on, carriage return included.
inline constexpr size_t kMaxLineLength = 65535;

// Receives what a reading finds, in file order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // A complete line: carriage return removed, invalid UTF-8 repaired. The
  // text is valid only during the call.
  virtual void Line(std::string_view line) = 0;
  // A complete line longer than kMaxLineLength that was read past; `offset`
  // is where it begins, `length` its bytes before the line feed.
  virtual void OverlongLine(uint64_t offset, uint64_t length) = 0;
};

// What to do when the file no longer holds position.lineEnd at
// position.offset (it was truncated, rewritten or replaced).
enum class OnChangedFile {
  kReadFromStart,  // read it as a new file
  kReadNothing,    // leave it and the position alone
};

// Reads the complete lines of `file` after `position` and moves `position`
// past the last of them. With position.offset above 0 and the file still
// holding position.lineEnd there, reading goes on from that offset.
// Otherwise (offset 0, or a changed file with kReadFromStart) the file is
// read from its start, line 1 read past. A read error ends the reading;
// what was read before it has been handed on and counts in `position`.
common::Status ReadNewLines(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                            LineSink& sink);

}  // namespace sentrova
