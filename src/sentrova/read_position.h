#pragma once
// Where the reading of a log file stopped, so that the next scrape reads on
// from there instead of from the start of the file.

#include <cstdint>
#include <string>

namespace sentrova {

struct ReadPosition {
  // Just past the line feed of the last complete line read; 0 while no
  // complete line of the file has been read.
  uint64_t offset = 0;
  // The bytes that end at `offset`: that line with its carriage return and
  // line feed, or the last 65,536 bytes of a longer line. The file is read
  // on from `offset` only while it still holds them there.
  std::string lineEnd;
  // How far the search for the line feed of the unfinished line after
  // `offset` has looked: the bytes before it hold none. A file that ends in
  // a long line without a line feed is then searched only where it grew.
  uint64_t scannedTo = 0;
};

}  // namespace sentrova
