#pragma once
// The HTTP server of the endpoint: plain HTTP/1.1 on one TCP address,
// every request of every method answered from a route table.

#include <atomic>
#include <memory>
#include <string>

#include "common/status.h"
#include "endpoint/route_table.h"

namespace httplib {
class Server;
}

namespace endpoint {

class Server {
 public:
  explicit Server(RouteTable routes);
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
  int port() const { return port_; }

  // Serves connections until Stop() or until accepting fails. Returns
  // success after Stop() and the error otherwise. Connections are served on
  // threads of their own, without time limits; returns once all have ended.
  common::Status Serve();

  // Makes Serve() return; may be called from any thread, also before Serve().
  void Stop();

 private:
  RouteTable routes_;
  std::unique_ptr<httplib::Server> http_;
  std::string address_;
  int port_ = 0;
  std::atomic<bool> serving_ = false;
  std::atomic<bool> stopRequested_ = false;
};

}  // namespace endpoint
