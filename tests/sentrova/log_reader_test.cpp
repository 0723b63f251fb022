// The line reader: which lines of a log file each reading hands on, and
// where the next reading goes on.

#include "sentrova/log_reader.h"

#include "sentrova/utf8_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace sentrova {
namespace {

// A file in memory. Reads return at most `chunk` bytes, so that lines fall
// across reads; a read at or beyond `failAt` fails.
class MemoryFile final : public platform::ReadableFile {
 public:
  // With the default chunk a single read can return the whole content; a small one forces the
  // reader to join lines from several reads.
  explicit MemoryFile(std::string content, size_t chunk = SIZE_MAX) : content_(std::move(content)), chunk_(chunk) {}

  // Returns 0 once the position is at or past the end of the content, which is how the reader
  // learns that the file has ended. A failing read leaves the position and bytesRead as they were.
  common::Result<size_t> Read(char* buffer, size_t n) override {
    if (position_ >= failAt) return common::Status::Error("read failed");
    size_t got = std::min({n, chunk_, content_.size() - std::min(position_, content_.size())});
    // A read that starts before failAt is cut short there, so the bytes before the failure are
    // still delivered and only the next read fails.
    if (failAt != SIZE_MAX) got = std::min(got, failAt - position_);
    std::copy_n(content_.data() + position_, got, buffer);
    position_ += got;
    bytesRead += got;
    return got;
  }
  uint64_t Size() const override { return content_.size(); }
  common::Status Seek(uint64_t offset) override {
    position_ = offset;
    return {};
  }

  size_t failAt = SIZE_MAX;
  // Bytes delivered over all reads, those after a Seek included, so a test can measure how much a
  // reading cost.
  size_t bytesRead = 0;

 private:
  std::string content_;
  size_t chunk_;
  size_t position_ = 0;
};

// A line reported instead of handed on: the offset of its first byte in the file, and its length
// with a carriage return counted but not the line feed.
struct Overlong {
  uint64_t offset;
  uint64_t length;
  bool operator==(const Overlong&) const = default;
};

class RecordingSink final : public LineSink {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  void OverlongLine(uint64_t offset, uint64_t length) override { overlong.push_back({offset, length}); }

  std::vector<std::string> lines;
  std::vector<Overlong> overlong;
};

// One reading of `content` from `position`.
std::vector<std::string> ReadLines(const std::string& content, ReadPosition& position,
                                   OnChangedFile onChanged = OnChangedFile::kReadFromStart, size_t chunk = SIZE_MAX) {
  // Each call opens a new file at byte 0, so whatever one reading knows of the one before comes
  // from `position` alone. Over-long lines are recorded in the sink but not returned. The check is
  // EXPECT_TRUE because the ASSERT macros need a function that returns void.
  MemoryFile file(content, chunk);
  RecordingSink sink;
  EXPECT_TRUE(ReadNewLines(file, position, onChanged, sink).ok());
  return sink.lines;
}

using Lines = std::vector<std::string>;

TEST(LogReader, FirstReadingHandsOnTheCompleteLinesAfterLineOne) {
  // `offset` is the byte after the last line feed read past, and `lineEnd` the raw bytes of the
  // line that ends there. In "l1\nl2\nl3" the unfinished l3 leaves the offset at 6, after "l2\n".
  // lineEnd is taken before any repair or removal of a carriage return, since it has to match the
  // file's own bytes.
  struct Case {
    const char* name;
    std::string content;
    Lines lines;
    uint64_t offset;
    std::string lineEnd;
  } cases[] = {
      {"five lines", "l1\nl2\nl3\nl4\nl5\n", {"l2", "l3", "l4", "l5"}, 15, "l5\n"},
      {"unfinished last line stays", "l1\nl2\nl3", {"l2"}, 6, "l2\n"},
      {"only line 1", "l1\n", {}, 3, "l1\n"},
      {"line 1 unfinished", "l1", {}, 0, ""},
      {"empty file", "", {}, 0, ""},
      {"empty lines are lines", "l1\n\n\nx\n", {"", "", "x"}, 7, "x\n"},
      {"one carriage return removed", "l1\r\nl2\r\nl3\r\r\n\r\n", {"l2", "l3\r", ""}, 15, "\r\n"},
      {"lone carriage returns stay", "l1\na\rb\n\r\rc\n", {"a\rb", "\r\rc"}, 11, "\r\rc\n"},
      {"invalid UTF-8 repaired",
       "\xff\nok \xc3\xa9\nbad \xff\xfe\n",
       {"ok \xc3\xa9", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
       15,
       "bad \xff\xfe\n"},
  };
  for (const Case& c : cases) {
    // One byte at a time separates even a carriage return from its line feed and the two bytes of
    // \xc3\xa9; the result may not depend on where reads end.
    for (size_t chunk : {size_t{1}, size_t{3}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      ReadPosition position;
      EXPECT_EQ(ReadLines(c.content, position, OnChangedFile::kReadFromStart, chunk), c.lines);
      EXPECT_EQ(position.offset, c.offset);
      EXPECT_EQ(position.lineEnd, c.lineEnd);
    }
  }
}

TEST(LogReader, LaterReadingsHandOnOnlyWhatWasAdded) {
  ReadPosition position;
  std::string content = "l1\nl2\nhalf";
  EXPECT_EQ(ReadLines(content, position), (Lines{"l2"}));
  // "half" has no line feed yet, so it is neither handed on nor passed; once " done\n" follows, it
  // arrives as one line.
  EXPECT_EQ(ReadLines(content, position), Lines{});
  content += " done\nl4\n";
  EXPECT_EQ(ReadLines(content, position), (Lines{"half done", "l4"}));
  EXPECT_EQ(ReadLines(content, position), Lines{});
  // The line last read also stands earlier: the offset decides, not the text.
  content += "l2\nl4\nl4\n";
  EXPECT_EQ(ReadLines(content, position), (Lines{"l2", "l4", "l4"}));
  EXPECT_EQ(position.offset, content.size());
}

TEST(LogReader, LineOneCompletedLaterIsStillReadPast) {
  ReadPosition position;
  EXPECT_EQ(ReadLines("hea", position), Lines{});
  EXPECT_EQ(position.offset, 0u);
  EXPECT_EQ(ReadLines("header\n", position), Lines{});
  EXPECT_EQ(position.offset, 7u);
  EXPECT_EQ(ReadLines("header\nl2\n", position), (Lines{"l2"}));
}

TEST(LogReader, ChangedFileIsReadFromItsStartOrLeftAlone) {
  const std::string before = "l1\nl2\nl3\n";
  struct Case {
    const char* name;
    std::string after;
  } cases[] = {
      {"truncated", "l1\n"},
      {"truncated to nothing", ""},
      {"rewritten, same length", "L1\nL2\nL3\n"},
      {"rewritten, longer", "n1\nn2\nn3\nn4\n"},
      {"last line changed in place", "l1\nl2\nl9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPosition position;
    ReadLines(before, position);
    // A copy, so that both policies start from the same position, offset 9 with "l3\n" kept. Under
    // kReadNothing the position must stay as it was, even when the file is now shorter than the
    // offset.
    ReadPosition kept = position;
    EXPECT_EQ(ReadLines(c.after, kept, OnChangedFile::kReadNothing), Lines{});
    EXPECT_EQ(kept.offset, position.offset);
    EXPECT_EQ(kept.lineEnd, position.lineEnd);

    ReadPosition fresh;
    const Lines expected = ReadLines(c.after, fresh);
    EXPECT_EQ(ReadLines(c.after, position, OnChangedFile::kReadFromStart), expected);
    EXPECT_EQ(position.offset, fresh.offset);
  }
}

TEST(LogReader, LinesOverTheLimitAreReportedAndReadPast) {
  // The limit counts a carriage return but not the line feed. A line of kMaxLineLength bytes is
  // handed on, also when its last byte is a carriage return, which is then removed. One more byte
  // makes it over-long, even if that byte is the carriage return.
  const std::string longest(kMaxLineLength, 'a');
  const std::string longestWithCr = std::string(kMaxLineLength - 1, 'a') + "\r";
  const std::string tooLong(kMaxLineLength + 1, 'b');
  const std::string tooLongByCr = std::string(kMaxLineLength, 'c') + "\r";
  const std::string huge(700 * 1024, 'd');  // spans several buffer fills
  const std::string content = "l1\n" + longest + "\n" + longestWithCr + "\n" + tooLong + "\nx\n" + tooLongByCr + "\n" +
                              huge + "\ny\n" + huge + "\n";
  // In reads of 4093 bytes the huge line of 716800 bytes takes at least 176 of them, so its start
  // is long gone from the latest read when its end is found.
  for (size_t chunk : {size_t{4093}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    ReadPosition position;
    MemoryFile file(content, chunk);
    RecordingSink sink;
    ASSERT_TRUE(ReadNewLines(file, position, OnChangedFile::kReadFromStart, sink).ok());
    EXPECT_EQ(sink.lines, (Lines{longest, longestWithCr.substr(0, kMaxLineLength - 1), "x", "y"}));
    // The 3 is "l1\n", followed by two lines of kMaxLineLength bytes with a line feed each.
    // Further down, + 3 stands for the line feed of an over-long line and the short line after it,
    // "x\n" or "y\n".
    const uint64_t tooLongAt = 3 + 2 * (kMaxLineLength + 1);
    const uint64_t tooLongByCrAt = tooLongAt + tooLong.size() + 3;
    const uint64_t hugeAt = tooLongByCrAt + tooLongByCr.size() + 1;
    const uint64_t secondHugeAt = hugeAt + huge.size() + 3;
    EXPECT_EQ(sink.overlong, (std::vector<Overlong>{{tooLongAt, tooLong.size()},
                                                    {tooLongByCrAt, tooLongByCr.size()},
                                                    {hugeAt, huge.size()},
                                                    {secondHugeAt, huge.size()}}));
    // The position keeps only the end of an over-long line, and resumes.
    EXPECT_EQ(position.offset, content.size());
    EXPECT_EQ(position.lineEnd, std::string(kMaxLineLength, 'd') + "\n");
    // The shortened line end must still be recognised as unchanged; otherwise the file would be
    // read from its start and more than "z" handed on.
    EXPECT_EQ(ReadLines(content + "z\n", position), Lines{"z"});
  }
}

TEST(LogReader, UnfinishedOverlongLineIsReportedOnceWhenComplete) {
  ReadPosition position;
  std::string content = "l1\nl2\n" + std::string(300 * 1024, 'e');
  MemoryFile first(content);
  RecordingSink sink;
  ASSERT_TRUE(ReadNewLines(first, position, OnChangedFile::kReadFromStart, sink).ok());
  // Although the tail is already beyond the limit, nothing is reported before its line feed comes,
  // because its length is not yet known. The offset stays at 6, where the line begins.
  EXPECT_TRUE(sink.overlong.empty());
  EXPECT_EQ(position.offset, 6u);

  content += "e\nl4\n";
  MemoryFile second(content);
  sink = RecordingSink{};
  ASSERT_TRUE(ReadNewLines(second, position, OnChangedFile::kReadFromStart, sink).ok());
  EXPECT_EQ(sink.lines, Lines{"l4"});
  // The length covers both readings: 307200 bytes from the first and the one "e" added before the
  // line feed.
  EXPECT_EQ(sink.overlong, (std::vector<Overlong>{{6, 300 * 1024 + 1}}));
}

// A long tail without a line feed (a writer that died mid-line, or binary
// garbage) is searched once: later readings read only what was added, and
// the end of the line that a position keeps.
TEST(LogReader, UnfinishedTailIsSearchedOnlyWhereItGrew) {
  const std::string tail(1 << 20, 'g');
  struct Case {
    const char* name;
    std::string head;  // the complete lines before the tail
    uint64_t tailBegin;
  } cases[] = {{"after complete lines", "l1\nl2\n", 6}, {"tail is line 1", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = c.head + tail;
    ReadPosition position;
    EXPECT_EQ(ReadLines(content, position), (c.head.empty() ? Lines{} : Lines{"l2"}));
    // Two marks are kept: offset stays where the unfinished line begins, while scannedTo moves to
    // the end of what was searched for a line feed.
    EXPECT_EQ(position.scannedTo, content.size());
    for (int i = 0; i < 3; ++i) {
      content += "more";
      MemoryFile file(content);
      RecordingSink sink;
      ASSERT_TRUE(ReadNewLines(file, position, OnChangedFile::kReadFromStart, sink).ok());
      EXPECT_TRUE(sink.lines.empty());
      EXPECT_TRUE(sink.overlong.empty());
      // Allows for the kept line end, one longest line and the 4 bytes just added. Searching the
      // tail again would cost over 1 MiB and break the bound.
      EXPECT_LE(file.bytesRead, position.lineEnd.size() + kMaxLineLength + 4);
      EXPECT_EQ(position.offset, c.tailBegin);
    }
    // The line feed comes: the line is reported once, from where it began,
    // and the line after it is handed on once.
    content += "\nl4\n";
    MemoryFile file(content);
    RecordingSink sink;
    ASSERT_TRUE(ReadNewLines(file, position, OnChangedFile::kReadFromStart, sink).ok());
    EXPECT_EQ(sink.lines, Lines{"l4"});
    EXPECT_EQ(sink.overlong,
              c.head.empty() ? std::vector<Overlong>{} : (std::vector<Overlong>{{c.tailBegin, tail.size() + 12}}));
    EXPECT_EQ(position.offset, content.size());
    EXPECT_EQ(ReadLines(content + "l5\n", position), Lines{"l5"});
  }
}

TEST(LogReader, TailSearchedBeforeIsForgottenWhenTheFileShrinks) {
  ReadPosition position;
  // Leaves offset 6 and scannedTo 307206. The next file has only 15 bytes but still holds "l2\n"
  // before offset 6, so it counts as the same file and l2 does not come again. A search resumed at
  // the old scannedTo would miss "short".
  ReadLines("l1\nl2\n" + std::string(300 * 1024, 'g'), position);
  // Cut inside the tail and written on: the line is shorter than searched.
  EXPECT_EQ(ReadLines("l1\nl2\nshort\nl4\n", position), (Lines{"short", "l4"}));
}

TEST(LogReader, ReadErrorEndsTheReadingAfterTheLinesBeforeIt) {
  ReadPosition position;
  MemoryFile file("l1\nl2\nl3\nl4\n", 2);
  // The first 8 bytes are "l1\nl2\nl3"; the line feed of l3 is byte 8 and cannot be read, so l3
  // counts as unfinished.
  file.failAt = 8;
  RecordingSink sink;
  EXPECT_FALSE(ReadNewLines(file, position, OnChangedFile::kReadFromStart, sink).ok());
  EXPECT_EQ(sink.lines, Lines{"l2"});
  // The position moves past the lines handed on even though the reading failed, so the next one
  // starts at l3 and does not repeat l2.
  EXPECT_EQ(position.offset, 6u);
  EXPECT_EQ(ReadLines("l1\nl2\nl3\nl4\n", position), (Lines{"l3", "l4"}));
}

// Random files grown by random appends and read at random moments, in
// random read sizes: together the readings hand on every complete line
// after line 1 exactly once and in order.
TEST(LogReader, ReadingsOfAGrowingFileHandOnEachCompleteLineOnce) {
  // The fixed seed gives the same files on every run, so a reported round can be repeated.
  std::mt19937 random(20240601);
  // Two of the six characters are line feeds, which keeps lines short and often empty. \xc3 opens
  // a two-byte UTF-8 character that nothing here can complete, so it always needs repair.
  const std::string alphabet = "ab\r\n\n\xc3";
  for (int round = 0; round < 200; ++round) {
    std::string content;
    ReadPosition position;
    Lines handedOn;
    const int appends = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < appends; ++i) {
      const size_t length = random() % 40;
      for (size_t j = 0; j < length; ++j) content += alphabet[random() % alphabet.size()];
      const Lines lines = ReadLines(content, position, OnChangedFile::kReadFromStart, 1 + random() % 7);
      handedOn.insert(handedOn.end(), lines.begin(), lines.end());
    }
    Lines expected;
    size_t start = content.find('\n');
    while (start != std::string::npos) {
      const size_t lf = content.find('\n', start + 1);
      if (lf == std::string::npos) break;
      std::string line = content.substr(start + 1, lf - start - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      expected.push_back(line);
      start = lf;
    }
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(handedOn.size(), expected.size()) << "round " << round;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(handedOn[i], RepairUtf8(expected[i])) << "round " << round << ", line " << i;
    }
    ASSERT_EQ(position.offset, content.rfind('\n') == std::string::npos ? 0 : content.rfind('\n') + 1);
  }
}

}  // namespace
}  // namespace sentrova
