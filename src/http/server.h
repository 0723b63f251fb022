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
//
// The server names no program and writes no log: what it rides out without
// ending serving it tells its owner through a Report.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/status.h"
#include "http/route_table.h"
#include "http/server_limits.h"

namespace http {

// Told a trouble that serving goes on through, as one line that the owner
// may put after a name of its own: "cannot accept connections, retrying:
// <reason>" when the system refuses new connections (no descriptors or
// memory left), once until a connection is accepted again. Called on the
// I/O thread: every connection waits while it runs.
using Report = std::function<void(std::string_view trouble)>;

class Server {
 public:
  // With no `report`, troubles go untold.
  explicit Server(RouteTable routes, ServerLimits limits = {}, Report report = {});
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
