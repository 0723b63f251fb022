#include "exposition/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "metrics/task_pool.h"

namespace exposition {
namespace {

constexpr size_t kLargestInputPiece = std::numeric_limits<uInt>::max();

// A large input is compressed in blocks of this size on several cores, each
// primed with the window before it, so that it compresses about as well as
// in one go; a smaller one in one go on the calling thread.
constexpr size_t kBlockBytes = size_t{1} << 20;
constexpr size_t kParallelBytes = 4 * kBlockBytes;
constexpr size_t kWindowBytes = size_t{1} << 15;

// One block as raw deflate data: the last one ends the stream, every other
// one ends with an empty stored block (a sync flush), at a byte boundary, so
// that the blocks joined are one deflate stream.
std::optional<std::string> DeflateBlock(std::string_view window, std::string_view block, bool last) {
  z_stream stream{};
  // -MAX_WBITS: no header or trailer of its own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  if (!window.empty() && deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(window.data()),
                                              static_cast<uInt>(window.size())) != Z_OK) {
    deflateEnd(&stream);
    return std::nullopt;
  }
  // Room for the worst case, never written where the data compress well:
  // what is not written is never made resident.
  const size_t room = deflateBound(&stream, static_cast<uLong>(block.size())) + 16;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(room);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  stream.avail_in = static_cast<uInt>(block.size());
  stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
  stream.avail_out = static_cast<uInt>(room);
  const int rc = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && stream.avail_in == 0;
  const size_t written = room - stream.avail_out;
  deflateEnd(&stream);
  if (!done) return std::nullopt;
  return std::string(buffer.get(), written);
}

void AppendLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One gzip member, as GzipInPieces writes it but for the compressed bytes,
// which differ where the blocks meet: its data decompress to the same text.
common::Result<std::string> GzipInBlocks(std::string_view data) {
  const size_t count = (data.size() + kBlockBytes - 1) / kBlockBytes;
  std::vector<std::optional<std::string>> blocks(count);
  std::vector<uLong> checks(count);
  std::vector<std::function<void()>> tasks;
  tasks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    tasks.emplace_back([&, i] {
      const size_t begin = i * kBlockBytes;
      const std::string_view block = data.substr(begin, kBlockBytes);
      const size_t windowBegin = begin - std::min(begin, kWindowBytes);
      blocks[i] = DeflateBlock(data.substr(windowBegin, begin - windowBegin), block, i + 1 == count);
      checks[i] = crc32(0, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
    });
  }
  metrics::CollectionPool().RunAll(tasks);

  size_t size = 18;  // header and trailer
  for (const std::optional<std::string>& block : blocks) {
    if (!block) return common::Status::Error("gzip: compression failed");
    size += block->size();
  }
  std::string out;
  out.reserve(size);
  // Magic, deflate, no flags, no time, no extra flags, system unknown.
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  uLong check = crc32(0, nullptr, 0);
  for (size_t i = 0; i < count; ++i) {
    out += *blocks[i];
    const size_t length = std::min(kBlockBytes, data.size() - i * kBlockBytes);
    check = crc32_combine(check, checks[i], static_cast<z_off_t>(length));
  }
  AppendLittleEndian32(out, static_cast<uint32_t>(check));
  AppendLittleEndian32(out, static_cast<uint32_t>(data.size()));  // the size modulo 2^32
  return out;
}

}  // namespace

common::Result<std::string> Gzip(std::string_view data) {
  if (data.size() >= kParallelBytes) return GzipInBlocks(data);
  return GzipInPieces(data, kLargestInputPiece);
}

common::Result<std::string> GzipInPieces(std::string_view data, size_t maxInputPiece) {
  maxInputPiece = std::clamp<size_t>(maxInputPiece, 1, kLargestInputPiece);
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return common::Status::Error("gzip: cannot initialise zlib");
  }
  // The output grows by what zlib writes, a piece at a time: an output of
  // the bound's size, about that of the input, would stay resident with
  // the answer until it is sent, for an answer of a tenth of it.
  std::string out;
  Bytef piece[64 * 1024];
  int flush = Z_NO_FLUSH;
  int rc = Z_OK;
  while (flush != Z_FINISH && rc != Z_STREAM_ERROR) {
    const size_t length = std::min(data.size(), maxInputPiece);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(length);
    data.remove_prefix(length);
    if (data.empty()) flush = Z_FINISH;
    // zlib takes the whole piece once it leaves room in the output; with
    // Z_FINISH it has then also written the trailer.
    do {
      stream.next_out = piece;
      stream.avail_out = sizeof piece;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) break;
      out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  if (rc != Z_STREAM_END)
    return common::Status::Error("gzip: compression failed (zlib code " + std::to_string(rc) + ")");
  return out;
}

}  // namespace exposition
