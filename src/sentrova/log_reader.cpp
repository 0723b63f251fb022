#include "sentrova/log_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "sentrova/utf8_repair.h"

namespace sentrova {
namespace {

// Large enough for a line of the longest length with room to read behind
// it, small enough to stay in the cache.
constexpr size_t kBufferSize = 256 * 1024;
// The most of a line that a position keeps: a whole line of the longest
// length handed on, with its line feed.
constexpr size_t kMaxLineEnd = kMaxLineLength + 1;
static_assert(kBufferSize >= 2 * kMaxLineEnd);

// Eight bytes at a time: this runs over every byte of the log.
bool IsAscii(std::string_view text) {
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    bits |= word;
  }
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  return (bits & 0x8080808080808080ull) == 0;
}

// Reads until `n` bytes are in `buffer` or the file ends; `got` says how many.
common::Status ReadFully(platform::ReadableFile& file, char* buffer, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    auto read = file.Read(buffer + got, n - got);
    if (!read.ok()) return read.status();
    if (*read == 0) break;
    got += *read;
  }
  return {};
}

class Reading {
 public:
  Reading(platform::ReadableFile& file, ReadPosition& position, LineSink& sink)
      : file_(file), position_(position), sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

  common::Status Run(OnChangedFile onChanged) {
    if (position_.offset > 0) {
      bool holds = false;
      if (auto status = HoldsLineEnd(holds); !status.ok()) return status;
      if (holds) return Stream(position_.offset, false);
      if (onChanged == OnChangedFile::kReadNothing) return {};
      if (auto status = file_.Seek(0); !status.ok()) return status;
      position_ = ReadPosition{};
    }
    return Stream(0, true);
  }

 private:
  // Whether the file still holds position_.lineEnd just before
  // position_.offset; reading then goes on at that offset.
  common::Status HoldsLineEnd(bool& holds) {
    const std::string& lineEnd = position_.lineEnd;
    holds = false;
    if (lineEnd.empty() || lineEnd.size() > position_.offset || lineEnd.size() > kBufferSize) return {};
    if (auto status = file_.Seek(position_.offset - lineEnd.size()); !status.ok()) return status;
    size_t got = 0;
    if (auto status = ReadFully(file_, buffer_.get(), lineEnd.size(), got); !status.ok()) return status;
    holds = got == lineEnd.size() && std::memcmp(buffer_.get(), lineEnd.data(), got) == 0;
    return {};
  }

  // Reads from the file's current read position, which is `offset`.
  common::Status Stream(uint64_t offset, bool atLineOne) {
    bufferOffset_ = offset;
    lineBegin_ = offset;
    atLineOne_ = atLineOne;
    size_t scanFrom = 0;
    for (;;) {
      while (scanFrom < end_) {
        const void* lf = std::memchr(buffer_.get() + scanFrom, '\n', end_ - scanFrom);
        if (lf == nullptr) break;
        CompleteLine(static_cast<size_t>(static_cast<const char*>(lf) - buffer_.get()));
        scanFrom = lineStart_;
      }
      KeepLineEnd();
      // [lineStart_, end_) holds no line feed: keep it for the rest of its
      // line, but of an over-long line only what a position keeps of it.
      const size_t keep = std::min(end_ - lineStart_, kMaxLineLength);
      const size_t from = end_ - keep;
      std::memmove(buffer_.get(), buffer_.get() + from, keep);
      bufferOffset_ += from;
      lineStart_ = 0;
      end_ = keep;
      auto read = file_.Read(buffer_.get() + end_, kBufferSize - end_);
      if (!read.ok()) return read.status();
      if (*read == 0) return {};
      scanFrom = end_;
      end_ += *read;
    }
  }

  // The line that began at lineBegin_ ends with the line feed at buffer_[lf].
  void CompleteLine(size_t lf) {
    const char* buffer = buffer_.get();
    const uint64_t length = bufferOffset_ + lf - lineBegin_;
    if (atLineOne_) {
      atLineOne_ = false;
    } else if (length > kMaxLineLength) {
      sink_.OverlongLine(lineBegin_, length);
    } else {
      std::string_view line(buffer + lineStart_, lf - lineStart_);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (IsAscii(line)) {
        sink_.Line(line);
      } else {
        repaired_ = RepairUtf8(line);
        sink_.Line(repaired_);
      }
    }
    const size_t recordEnd = lf + 1;
    // The position takes the line's end only when the buffer is about to
    // change or the reading ends (KeepLineEnd): one copy per buffer, not
    // one per line.
    lineEndStart_ = recordEnd - std::min(recordEnd - lineStart_, kMaxLineEnd);
    lineEndStop_ = recordEnd;
    position_.offset = bufferOffset_ + recordEnd;
    lineStart_ = recordEnd;
    lineBegin_ = position_.offset;
  }

  // Copies the end of the last complete line into the position.
  void KeepLineEnd() {
    if (lineEndStop_ == 0) return;
    position_.lineEnd.assign(buffer_.get() + lineEndStart_, lineEndStop_ - lineEndStart_);
    lineEndStop_ = 0;
  }

  platform::ReadableFile& file_;
  ReadPosition& position_;
  LineSink& sink_;
  std::unique_ptr<char[]> buffer_;
  uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  size_t lineStart_ = 0;       // where the bytes of the current line start in buffer_
  size_t end_ = 0;             // end of the bytes read into buffer_
  uint64_t lineBegin_ = 0;     // file offset of the current line's first byte
  bool atLineOne_ = false;
  size_t lineEndStart_ = 0;  // in buffer_: the end of the last complete line,
  size_t lineEndStop_ = 0;   // not yet in position_ (none while 0)
  std::string repaired_;
};

}  // namespace

common::Status ReadNewLines(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                            LineSink& sink) {
  return Reading(file, position, sink).Run(onChanged);
}

}  // namespace sentrova
