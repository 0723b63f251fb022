// The line reader with its resume position, against a file that a fuzzed
// writer appends to in chunks that end anywhere (partial lines, carriage
// returns, invalid UTF-8, empty lines, lines around and over the longest
// length) and now and then rewrites from scratch right after a reading that
// saw all of it. Reads come back short or fail at fuzzed points.
//
// Over all readings, what the reader hands on must be exactly the complete
// lines of every version of the file, line 1 of each excepted, in order and
// none twice: a reading that ends normally has handed on every complete
// line, one that failed a prefix of them.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/filesystem.h"
#include "sentrova/log_reader.h"
#include "sentrova/read_position.h"
#include "sentrova/utf8_repair.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A complete line as the reader reports it: its text, or where an
// over-long line began and how long it was.
struct Event {
  bool overlong = false;
  std::string text;
  uint64_t offset = 0;
  uint64_t length = 0;

  bool operator==(const Event&) const = default;
};

class RecordingSink : public sentrova::LineSink {
 public:
  void Line(std::string_view line) override { events.push_back({false, std::string(line), 0, 0}); }
  void OverlongLine(uint64_t offset, uint64_t length) override { events.push_back({true, "", offset, length}); }
  std::vector<Event> events;
};

// A snapshot of the file's content, read in pieces whose sizes the fuzzer
// picks; one read or seek may fail.
class FuzzedFile : public platform::ReadableFile {
 public:
  FuzzedFile(const std::string& content, FuzzedDataProvider& fuzz, bool mayFail)
      : content_(content), fuzz_(fuzz), failAt_(mayFail ? fuzz.ConsumeIntegralInRange<int>(0, 8) : -1) {}

  common::Result<size_t> Read(char* buffer, size_t n) override {
    if (Fails()) return common::Status::Error("read failed");
    size_t count = std::min(n, content_.size() - std::min<size_t>(position_, content_.size()));
    if (count > 1 && fuzz_.ConsumeBool()) count = fuzz_.ConsumeIntegralInRange<size_t>(1, count);
    std::memcpy(buffer, content_.data() + position_, count);
    position_ += count;
    return count;
  }

  uint64_t Size() const override { return content_.size(); }

  common::Status Seek(uint64_t offset) override {
    if (Fails()) return common::Status::Error("seek failed");
    position_ = std::min<uint64_t>(offset, content_.size());
    return {};
  }

 private:
  bool Fails() { return calls_++ == failAt_; }

  const std::string& content_;
  FuzzedDataProvider& fuzz_;
  int failAt_;
  int calls_ = 0;
  size_t position_ = 0;
};

// Tags that the chunk bytes never contain, so that no version of the file
// can hold a line that the reader has seen in an earlier version.
constexpr char kTagMark = '\x1e';
constexpr size_t kLongestFile = 1 << 20;
// Long lines cost time; a few per run reach every boundary of the buffer.
constexpr int kMostLongLines = 3;

class Scenario {
 public:
  explicit Scenario(FuzzedDataProvider& fuzz) : fuzz_(fuzz) { StartVersion(); }

  void Run() {
    for (int step = 0; step < 64 && fuzz_.remaining_bytes() > 0; ++step) {
      switch (fuzz_.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: Append(Chunk()); break;
        case 2: AppendLongLine(); break;
        case 3: Read(true); break;
        case 4: Rewrite(); break;
        case 5: Append(fuzz_.ConsumeBool() ? "\r\n" : "\n"); break;
      }
    }
    Read(false);
    Require(sink_.events == expected_);
  }

 private:
  std::string Chunk() {
    std::string chunk = fuzz_.ConsumeRandomLengthString(96);
    std::replace(chunk.begin(), chunk.end(), kTagMark, '\t');
    return chunk;
  }

  void AppendLongLine() {
    if (longLines_++ >= kMostLongLines) return;
    const size_t kinds[] = {sentrova::kMaxLineLength - 1, sentrova::kMaxLineLength, sentrova::kMaxLineLength + 1,
                            sentrova::kMaxLineLength + 2, 256 * 1024 - 1,           256 * 1024 + 7};
    std::string line(kinds[fuzz_.ConsumeIntegralInRange<size_t>(0, std::size(kinds) - 1)],
                     static_cast<char>(fuzz_.ConsumeIntegralInRange<int>('a', 'z')));
    if (fuzz_.ConsumeBool()) line.back() = '\r';
    Append(line + "\n");
  }

  // Appends unless the file would grow past kLongestFile.
  void Append(const std::string& bytes) {
    if (content_.size() + bytes.size() <= kLongestFile) AppendAlways(bytes);
  }

  void AppendAlways(std::string_view bytes) {
    while (!bytes.empty()) {
      const size_t lineFeed = bytes.find('\n');
      const size_t take = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
      content_.append(bytes.substr(0, take));
      if (lineFeed != std::string_view::npos) CompleteLine();
      bytes.remove_prefix(take);
    }
  }

  // The line that ends with the line feed just appended.
  void CompleteLine() {
    const size_t end = content_.size() - 1;
    const size_t length = end - lineBegin_;
    if (lineNumber_++ > 0) {
      if (length > sentrova::kMaxLineLength) {
        expected_.push_back({true, "", lineBegin_, length});
      } else {
        std::string text = content_.substr(lineBegin_, length);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        expected_.push_back({false, sentrova::RepairUtf8(text), 0, 0});
      }
    }
    lineBegin_ = content_.size();
  }

  void Read(bool mayFail) {
    FuzzedFile file(content_, fuzz_, mayFail);
    const size_t before = sink_.events.size();
    const common::Status status =
        sentrova::ReadNewLines(file, position_, sentrova::OnChangedFile::kReadFromStart, sink_);
    Require(sink_.events.size() <= expected_.size());
    Require(std::equal(sink_.events.begin() + before, sink_.events.end(), expected_.begin() + before));
    if (status.ok()) Require(sink_.events.size() == expected_.size());
  }

  // Ends the current line with a tag that no later version holds, lets the
  // reader see everything, then writes the file anew.
  void Rewrite() {
    AppendAlways(Tag() + "\n");
    Read(false);
    content_.clear();
    StartVersion();
  }

  void StartVersion() {
    lineBegin_ = 0;
    lineNumber_ = 0;
    AppendAlways("header " + Tag() + "\n");
  }

  std::string Tag() { return kTagMark + std::to_string(tag_++) + kTagMark; }

  FuzzedDataProvider& fuzz_;
  std::string content_;
  size_t lineBegin_ = 0;
  size_t lineNumber_ = 0;
  int tag_ = 0;
  int longLines_ = 0;
  sentrova::ReadPosition position_;
  RecordingSink sink_;
  std::vector<Event> expected_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fuzz(data, size);
  Scenario(fuzz).Run();
  return 0;
}
