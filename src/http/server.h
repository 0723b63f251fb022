#pragma once
// The HTTP server of the endpoint: HTTP/1.1 on one TCP address, every
// request of every method answered from a route table.
//
// One thread (the one in Serve) reads and writes every connection; the
// handlers run on a few worker threads, so a long gathering never stops
// other connections from being accepted, read or answered, and the number
// of threads never depends on the number of clients. What a client can make
// the server hold is bounded (see ServerLimits), without time limits on a
// well-behaved connection: no client can end serving, and none can make the
// server hold more than the open-connection cap or the memory budget.
//
// The handlers of quick routes (Lane::kQuick) run on one thread of their
// own, and the route table's own answers (301, 404) on the I/O thread, so
// neither waits for a worker.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "common/status.h"
#include "http/connection_table.h"
#include "http/route_table.h"

namespace http {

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

class Server {
 public:
  explicit Server(RouteTable routes, ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address` ("host:port", "[ipv6]:port" or ":port").
  // An empty host means every local address, IPv6 and IPv4 where the system
  // has IPv6, else IPv4; port 0 lets the system choose one (see port()).
  // Fails with the reason: a malformed address, a host that does not
  // resolve, a port in use.
  common::Status Listen(const std::string& address);

  // The port bound by Listen.
  int port() const;

  // Serves connections until Stop() or until accepting fails for good.
  // Returns success after Stop() and the error otherwise; returns once every
  // connection is closed and every handler has returned.
  common::Status Serve();

  // Makes Serve() return; may be called from any thread, also before Serve().
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
