#pragma once
// An endpoint server serving on a thread of its own for the length of a
// test, and clients for it.

#include <httplib.h>

#include <string>
#include <thread>

#include "http/route_table.h"
#include "http/server.h"

namespace http::testing {

class RunningServer {
 public:
  // Listens on `address` and serves `routes` until destroyed, telling
  // `report` its troubles. Check listening() before use.
  explicit RunningServer(RouteTable routes, const std::string& address = "127.0.0.1:0", ServerLimits limits = {},
                         Report report = {});
  // Stops serving and waits for the connections to end: destroy clients first.
  ~RunningServer();

  const common::Status& listening() const { return listening_; }
  int port() const { return server_.port(); }

  // A client of this server on `host`, with generous time limits, that
  // neither asks for nor decodes compressed bodies by itself.
  httplib::Client NewClient(const std::string& host = "127.0.0.1") const;

 private:
  Server server_;
  common::Status listening_;
  common::Status served_;
  std::thread thread_;
};

// The value of header `name` of `response`, or "".
std::string Header(const httplib::Result& response, const std::string& name);

}  // namespace http::testing
