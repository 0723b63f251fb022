/*
 * Runs a server on a thread of its own: the constructor listens on the caller's thread and starts
 * serving only if that worked, and the destructor stops the server, joins the thread and checks
 * how serving ended.
 */
#include "http/running_server.h"

#include <gtest/gtest.h>

#include <utility>

namespace http::testing {

RunningServer::RunningServer(RouteTable routes, const std::string& address, ServerLimits limits, Report report)
    : server_(std::move(routes), limits, std::move(report)) {
  listening_ = server_.Listen(address);
  if (listening_.ok()) thread_ = std::thread([this] { served_ = server_.Serve(); });
}

RunningServer::~RunningServer() {
  server_.Stop();
  // Joining first makes served_, which the thread writes, ready to read. After a failed Listen
  // there is no thread.
  if (thread_.joinable()) thread_.join();
  EXPECT_TRUE(served_.ok()) << served_.message();
}

httplib::Client RunningServer::NewClient(const std::string& host) const {
  httplib::Client client(host, port());
  client.set_decompress(false);
  client.set_connection_timeout(10);
  client.set_read_timeout(20);
  client.set_write_timeout(20);
  return client;
}

std::string Header(const httplib::Result& response, const std::string& name) {
  return response ? response->get_header_value(name) : "";
}

}  // namespace http::testing
