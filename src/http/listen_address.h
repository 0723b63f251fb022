#pragma once
// The TCP address the endpoint listens on.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace http {

// A value with a ':' is an address and stays as it is; any other value is
// a port, which becomes ":" and the port (every local address).
std::string PrepareAddress(std::string_view port);

struct ListenAddress {
  std::string host;   // empty: every local address
  uint16_t port = 0;  // 0: the system chooses a free port
};

// Splits "host:port", "[ipv6]:port" or ":port". An empty port is 0. The
// port is a decimal number up to 65535; the host is resolved later, when
// the server binds.
common::Result<ListenAddress> ParseListenAddress(std::string_view address);

}  // namespace http
