#pragma once
// What a client can make the HTTP server hold, and for how long a
// connection keeps its place at the open-connection cap.

#include <chrono>
#include <cstddef>

namespace http {

// How long a connection that is not busy keeps its place at the cap.
struct AgesAtCap {
  // Neither sending nor reading, waiting for a request or within one.
  std::chrono::milliseconds silent{1000};
  // An unfinished request, from its first byte.
  std::chrono::milliseconds request{3000};
  // An answer in writing, from when it was handed to the connection.
  std::chrono::milliseconds answer{10000};
};

struct ServerLimits {
  // Open connections at most; the process's descriptor limit may lower it,
  // keeping descriptors for the handlers. At the cap a new connection closes
  // one that is not busy once agesAtCap lets it (the soonest first); when
  // every one is busy, accepting waits until one is not.
  std::size_t maxConnections = 10000;
  // The request line and fields (headers and chunked trailers) of one
  // request together (414 for a request line, 431 for fields beyond it).
  std::size_t maxHeaderBytes = 64 * 1024;
  // What one connection reads ahead of the parser: bounds chunk-size lines,
  // chunk extensions and trailers, which the header limit does not cover.
  std::size_t maxReadBufferBytes = 96 * 1024;
  // A request body is read and dropped up to this size; beyond it, 413.
  std::size_t maxBodyBytes = 64 * 1024;
  // What all connections together hold: read buffers, parsed headers,
  // requests with the workers and answers being written. Beyond it a client
  // that has not read its answer goes first, then the one heard from longest
  // ago (ConnectionTable::ShedTo).
  std::size_t maxHeldBytes = std::size_t{256} << 20;
  // Threads that run the handlers of Lane::kWorker; requests beyond them
  // wait in order.
  std::size_t workers = 4;
  // Below the cap no connection is closed for its age.
  AgesAtCap agesAtCap{};
};

}  // namespace http
