#pragma once
// Reads the lines of a log file that were added since the last reading.
//
// A line ends at a line feed; one carriage return before it is removed.
// Text after the last line feed is a line still being written: it is left
// in the file, and a later reading takes it once its line feed is there.
// Line 1 of a file is read past and never handed on. A line of more than
// kMaxLineLength bytes (its carriage return counted) is read past and
// reported instead of handed on. The file is streamed through buffers of
// fixed size, so memory does not grow with the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // text stays valid until the next call of Line or of LinesEnd has
  // returned, so that a sink compares a line with the one before it
  // without a copy.
  virtual void Line(std::string_view line) = 0;
  // A complete line longer than kMaxLineLength that was read past; `offset`
  // is where it begins, `length` its bytes before the line feed.
  virtual void OverlongLine(uint64_t offset, uint64_t length) = 0;
  // The texts of the lines handed on so far are about to go: the end of a
  // run of lines (a chunk).
  virtual void LinesEnd() {}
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

// A run of complete lines of a file, each with its line feed.
struct LineChunk {
  std::string_view bytes;
  uint64_t offset = 0;  // of bytes[0] in the file
  // Where the first line begins in the file: before `offset` when only the
  // end of an over-long line was kept.
  uint64_t firstLineBegin = 0;
  bool atLineOne = false;  // the first line is line 1 of the file
  // Holds `bytes` when the reader hands its buffers over.
  std::unique_ptr<char[]> buffer;
};

// Hands the lines of `chunk` on to `sink` as ReadNewLines does, then calls
// its LinesEnd.
void HandOnLines(const LineChunk& chunk, LineSink& sink);

// The text of the last line of `chunk` that HandOnLines hands on; nothing
// when it hands on none.
std::optional<std::string> LastHandedOnLine(const LineChunk& chunk);

// ReadNewLines in steps: the complete lines that each read brings, as one
// chunk, for a caller that hands them on itself, possibly elsewhere.
class ChunkReader {
 public:
  // Reads `readSize` bytes at a time. With `handOver`, every chunk takes
  // its buffer along, so that it stays valid after the next chunk; without,
  // a chunk is valid only until the next call of Next.
  ChunkReader(platform::ReadableFile& file, ReadPosition& position, size_t readSize, bool handOver);

  // Finds where reading goes on, as ReadNewLines does; `reads` is false
  // when the file changed and `onChanged` leaves it alone.
  common::Status Start(OnChangedFile onChanged, bool& reads);

  // The next chunk; false at the end of the file. `position` already counts
  // it. A read error comes after the chunk of the lines read before it.
  common::Result<bool> Next(LineChunk& chunk);

  // Takes back a buffer that a chunk took along, for a later chunk: the
  // next chunk is read into it.
  void Recycle(std::unique_ptr<char[]> buffer);

 private:
  common::Status HoldsLineEnd(bool& holds);
  // Moves buffer_[from, to), the start of an unfinished line, to the start
  // of the buffer, of an over-long line only the part a position keeps.
  void KeepUnfinished(char* into, size_t from, size_t to);
  std::unique_ptr<char[]> NewBuffer();

  platform::ReadableFile& file_;
  ReadPosition& position_;
  size_t readSize_;
  // Of every buffer: an unfinished line of the longest kept length, the
  // read behind it, and as much room again for a line that goes on; or,
  // when all that is left to read fits in one read, just that.
  size_t capacity_ = 0;
  const bool handOver_;
  std::unique_ptr<char[]> buffer_;
  std::vector<std::unique_ptr<char[]>> spare_;
  size_t kept_ = 0;            // bytes of the unfinished line at the start of buffer_
  size_t carryFrom_ = 0;       // without handOver: where the unfinished line
  size_t carryTo_ = 0;         // is in buffer_ until the next call of Next
  uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  uint64_t lineBegin_ = 0;     // file offset of the unfinished line's first byte
  bool atLineOne_ = false;
  bool ended_ = false;
  common::Status error_;
};

}  // namespace sentrova
