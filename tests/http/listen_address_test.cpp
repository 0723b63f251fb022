/*
 * Covers the two text steps between a configured port or address and a socket: PrepareAddress,
 * which turns a bare port into an address, and ParseListenAddress, which splits an address into
 * host and port or says why it cannot. Both work on strings alone, so the tests open no socket.
 * Inputs and expected results sit in tables, and a new case is a new row.
 */
#include "http/listen_address.h"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(PrepareAddress, APortGetsAColonAndAnAddressStays) {
  // Input without a colon gets one in front, so "2112" becomes ":2112" and empty input becomes
  // ":", which ParseListenAddress below reads as an empty host and port 0.
  const std::pair<const char*, const char*> cases[] = {
      {"2112", ":2112"},
      {"127.0.0.1:9100", "127.0.0.1:9100"},
      {"[::1]:9100", "[::1]:9100"},
      {"localhost:9100", "localhost:9100"},
      {":2112", ":2112"},
      {"", ":"},
  };
  for (const auto& [port, address] : cases) EXPECT_EQ(PrepareAddress(port), address) << "port " << port;
}

TEST(ParseListenAddress, SplitsHostAndPort) {
  struct Case {
    const char* address;
    const char* host;
    uint16_t port;
  };
  // Brackets are not part of the host, and an absent port counts as 0. 65535 is the largest value
  // a uint16_t holds.
  const Case cases[] = {
      {":2112", "", 2112},
      {"127.0.0.1:9100", "127.0.0.1", 9100},
      {"[::1]:9100", "::1", 9100},
      {"[::]:80", "::", 80},
      {"localhost:9100", "localhost", 9100},
      {":", "", 0},
      {"localhost:", "localhost", 0},
      {":0", "", 0},
      {":65535", "", 65535},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseListenAddress(c.address);
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(parsed.ok()) << c.address << ": " << parsed.status().message();
    EXPECT_EQ(parsed->host, c.host) << c.address;
    EXPECT_EQ(parsed->port, c.port) << c.address;
  }
}

TEST(ParseListenAddress, RefusesMalformedAddresses) {
  // Digits out of range, such as 65536, are an "invalid port"; a port with any other character,
  // even a sign or a trailing space, is an "unknown port".
  const std::pair<const char*, const char*> cases[] = {
      {"2112", "missing port in address"},
      {"::1:9100", "too many colons in address"},
      {"[::1", "missing ']' in address"},
      {"[::1]", "missing port in address"},
      {"[::1]9100", "missing port in address"},
      {"a[b:1", "unexpected bracket in address"},
      {":65536", "invalid port"},
      {":99999999999999999999", "invalid port"},
      {":http", "unknown port"},
      {":-1", "unknown port"},
      {":+80", "unknown port"},
      {":80 ", "unknown port"},
  };
  for (const auto& [address, problem] : cases) {
    const auto parsed = ParseListenAddress(address);
    ASSERT_FALSE(parsed.ok()) << address;
    // The message repeats the address as given: "2112" yields "address 2112: missing port in
    // address".
    EXPECT_EQ(parsed.status().message(), std::string("address ") + address + ": " + problem);
  }
}

}  // namespace
}  // namespace http
