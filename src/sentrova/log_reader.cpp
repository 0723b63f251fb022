#include "sentrova/log_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sentrova/utf8_repair.h"

namespace sentrova {
namespace {

// What ReadNewLines reads at a time: with the unfinished line kept before
// it, the buffer stays in the cache.
constexpr size_t kReadSize = 192 * 1024;
// The most of a line that a position keeps: a whole line of the longest
// length handed on, with its line feed.
constexpr size_t kMaxLineEnd = kMaxLineLength + 1;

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

// The text handed on for the bytes of a line before its line feed; a line
// known to be ASCII needs no repair.
std::string_view LineText(std::string_view line, std::string& scratch, bool ascii = false) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (ascii || IsAscii(line)) return line;
  scratch = RepairUtf8(line);
  return scratch;
}

// The last line feed in bytes[0, n), or null. Most chunks end a few bytes
// after their last line feed; the forward search, fast everywhere, first
// settles whether there is one at all, as over a long unfinished line.
const char* FindLastLineFeed(const char* bytes, size_t n) {
  if (std::memchr(bytes, '\n', n) == nullptr) return nullptr;
  return bytes + std::string_view(bytes, n).rfind('\n');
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

}  // namespace

void HandOnLines(const LineChunk& chunk, LineSink& sink) {
  // A repaired line is kept until the line after it has been handed on.
  std::string repaired[2];
  size_t nextRepaired = 0;
  const char* const bytes = chunk.bytes.data();
  const size_t size = chunk.bytes.size();
  uint64_t lineBegin = chunk.firstLineBegin;
  bool atLineOne = chunk.atLineOne;
  // Logs are mostly ASCII: one test over the whole chunk, in long strides,
  // spares one per line.
  const bool ascii = IsAscii(chunk.bytes);
  size_t start = 0;
  while (start < size) {
    const size_t lf =
        static_cast<size_t>(static_cast<const char*>(std::memchr(bytes + start, '\n', size - start)) - bytes);
    const uint64_t length = chunk.offset + lf - lineBegin;
    if (atLineOne) {
      atLineOne = false;
    } else if (length > kMaxLineLength) {
      sink.OverlongLine(lineBegin, length);
    } else {
      // Shorter than a kept line, so all of it is in the chunk.
      const std::string_view text =
          LineText(std::string_view(bytes + start, lf - start), repaired[nextRepaired], ascii);
      if (text.data() == repaired[nextRepaired].data()) nextRepaired ^= 1;
      sink.Line(text);
    }
    start = lf + 1;
    lineBegin = chunk.offset + start;
  }
  sink.LinesEnd();
}

std::optional<std::string> LastHandedOnLine(const LineChunk& chunk) {
  const char* const bytes = chunk.bytes.data();
  size_t lf = chunk.bytes.size() - 1;  // of the line looked at
  for (;;) {
    const char* before = FindLastLineFeed(bytes, lf);
    const size_t start = before ? static_cast<size_t>(before - bytes) + 1 : 0;
    const bool first = before == nullptr;
    const uint64_t lineBegin = first ? chunk.firstLineBegin : chunk.offset + start;
    if (first && chunk.atLineOne) return std::nullopt;
    if (chunk.offset + lf - lineBegin <= kMaxLineLength) {
      std::string scratch;
      return std::string(LineText(std::string_view(bytes + start, lf - start), scratch));
    }
    if (first) return std::nullopt;
    lf = start - 1;
  }
}

ChunkReader::ChunkReader(platform::ReadableFile& file, ReadPosition& position, size_t readSize, bool handOver)
    : file_(file), position_(position), readSize_(readSize), handOver_(handOver) {}

common::Status ChunkReader::Start(OnChangedFile onChanged, bool& reads) {
  reads = true;
  if (position_.offset > 0) {
    bool holds = false;
    if (auto status = HoldsLineEnd(holds); !status.ok()) return status;
    if (!holds) {
      if (onChanged == OnChangedFile::kReadNothing) {
        reads = false;
        return {};
      }
      if (auto status = file_.Seek(0); !status.ok()) return status;
      position_ = ReadPosition{};
    }
  }
  // The file is at position_.offset now. Of an unfinished line searched
  // before, only the end that a position keeps is read again.
  atLineOne_ = position_.offset == 0;
  lineBegin_ = position_.offset;
  bufferOffset_ = position_.offset;
  const uint64_t scanned = position_.scannedTo;
  if (scanned > position_.offset + kMaxLineLength && scanned <= file_.Size()) {
    bufferOffset_ = scanned - kMaxLineLength;
    if (auto status = file_.Seek(bufferOffset_); !status.ok()) return status;
  }
  // What is left to read fits in one read, as for most scrapes: a buffer of
  // its size, not one for long lines.
  const uint64_t left = file_.Size() > bufferOffset_ ? file_.Size() - bufferOffset_ : 0;
  if (left < readSize_) {
    readSize_ = static_cast<size_t>(left) + 1;  // the read that takes it all ends short
    capacity_ = readSize_;
  } else {
    capacity_ = 2 * kMaxLineLength + readSize_;
  }
  buffer_ = NewBuffer();
  return {};
}

common::Result<bool> ChunkReader::Next(LineChunk& chunk) {
  if (carryTo_ > 0) {
    KeepUnfinished(buffer_.get(), carryFrom_, carryTo_);
    carryFrom_ = carryTo_ = 0;
  }
  if (handOver_ && !spare_.empty()) {
    // The read goes into the buffer taken back last, with the unfinished
    // line moved over: the one that its caller classified last, still in
    // that processor's cache.
    std::memcpy(spare_.back().get(), buffer_.get(), kept_);
    std::swap(spare_.back(), buffer_);
  }
  for (;;) {
    if (ended_) {
      if (error_.ok()) return false;
      return std::exchange(error_, common::Status{});
    }
    char* const buffer = buffer_.get();
    size_t got = 0;
    error_ = ReadFully(file_, buffer + kept_, readSize_, got);
    ended_ = !error_.ok() || got < readSize_;
    const size_t end = kept_ + got;
    position_.scannedTo = bufferOffset_ + end;
    const char* lastLf = FindLastLineFeed(buffer + kept_, got);
    if (lastLf == nullptr) {
      // The line goes on. Of a long one only its end is kept, moved to the
      // front once the room behind it runs out, not after every read.
      if (end + readSize_ > capacity_) {
        KeepUnfinished(buffer, 0, end);
      } else {
        kept_ = end;
      }
      continue;
    }
    const size_t chunkEnd = static_cast<size_t>(lastLf - buffer) + 1;
    chunk.bytes = std::string_view(buffer, chunkEnd);
    chunk.offset = bufferOffset_;
    chunk.firstLineBegin = lineBegin_;
    chunk.atLineOne = atLineOne_;
    // The position keeps the end of the chunk's last line.
    const size_t window = chunkEnd - std::min(chunkEnd, kMaxLineEnd);
    const char* before = FindLastLineFeed(buffer + window, chunkEnd - 1 - window);
    const size_t lastLine = before ? static_cast<size_t>(before - buffer) + 1 : window;
    position_.offset = bufferOffset_ + chunkEnd;
    position_.lineEnd.assign(buffer + lastLine, chunkEnd - lastLine);
    lineBegin_ = position_.offset;
    atLineOne_ = false;
    if (handOver_) {
      std::unique_ptr<char[]> next = NewBuffer();
      KeepUnfinished(next.get(), chunkEnd, end);
      chunk.buffer = std::exchange(buffer_, std::move(next));
    } else {
      // Moved once the caller is done with the chunk.
      carryFrom_ = chunkEnd;
      carryTo_ = end;
    }
    return true;
  }
}

void ChunkReader::Recycle(std::unique_ptr<char[]> buffer) {
  if (buffer) spare_.push_back(std::move(buffer));
}

common::Status ChunkReader::HoldsLineEnd(bool& holds) {
  const std::string& lineEnd = position_.lineEnd;
  holds = false;
  if (lineEnd.empty() || lineEnd.size() > position_.offset || lineEnd.size() > kMaxLineEnd) return {};
  if (auto status = file_.Seek(position_.offset - lineEnd.size()); !status.ok()) return status;
  std::string found(lineEnd.size(), '\0');
  size_t got = 0;
  if (auto status = ReadFully(file_, found.data(), found.size(), got); !status.ok()) return status;
  holds = got == lineEnd.size() && found == lineEnd;
  return {};
}

void ChunkReader::KeepUnfinished(char* into, size_t from, size_t to) {
  const size_t keep = std::min(to - from, kMaxLineLength);
  const size_t start = to - keep;
  std::memmove(into, buffer_.get() + start, keep);
  bufferOffset_ += start;
  kept_ = keep;
}

std::unique_ptr<char[]> ChunkReader::NewBuffer() {
  if (!spare_.empty()) {
    std::unique_ptr<char[]> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }
  return std::make_unique_for_overwrite<char[]>(capacity_);
}

common::Status ReadNewLines(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                            LineSink& sink) {
  ChunkReader reader(file, position, kReadSize, false);
  bool reads = false;
  if (auto status = reader.Start(onChanged, reads); !status.ok() || !reads) return status;
  LineChunk chunk;
  for (;;) {
    auto next = reader.Next(chunk);
    if (!next.ok()) return next.status();
    if (!*next) return {};
    HandOnLines(chunk, sink);
  }
}

}  // namespace sentrova
