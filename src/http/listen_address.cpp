/*
 * Turns a port or address into text with a colon, and splits such text into host and port. Each
 * malformed form gives an error that names the whole address, and the host is passed on without a
 * lookup.
 */
#include "http/listen_address.h"

#include <charconv>

namespace http {
namespace {

common::Status AddressError(std::string_view address, std::string_view problem) {
  return common::Status::Error("address " + std::string(address) + ": " + std::string(problem));
}

}  // namespace

std::string PrepareAddress(std::string_view port) {
  if (port.find(':') != std::string_view::npos) return std::string(port);
  return std::string(":").append(port);
}

common::Result<ListenAddress> ParseListenAddress(std::string_view address) {
  std::string_view host;
  std::string_view port;
  if (address.starts_with('[')) {
    const size_t close = address.find(']');
    if (close == std::string_view::npos) return AddressError(address, "missing ']' in address");
    if (close + 1 == address.size() || address[close + 1] != ':') {
      return AddressError(address, "missing port in address");
    }
    // For "[::1]:80" `close` is 4, so the host is "::1" and the port starts at index 6.
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return AddressError(address, "missing port in address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    // Split at the last colon, "::1:80" leaves "::1" as the host and is refused: an IPv6 address
    // needs brackets.
    if (host.find(':') != std::string_view::npos) return AddressError(address, "too many colons in address");
  }
  if (host.find_first_of("[]") != std::string_view::npos) {
    return AddressError(address, "unexpected bracket in address");
  }

  ListenAddress result{std::string(host), 0};
  if (!port.empty()) {
    unsigned value = 0;
    const char* last = port.data() + port.size();
    const auto [end, error] = std::from_chars(port.data(), last, value);
    // On overflow from_chars consumes all the digits but leaves `value` at 0, so the error code
    // counts as well as the value: "70000" fails by value, "99999999999" by code, "80x" by `end`.
    if (error == std::errc::invalid_argument || end != last) return AddressError(address, "unknown port");
    if (error == std::errc::result_out_of_range || value > 65535) return AddressError(address, "invalid port");
    result.port = static_cast<uint16_t>(value);
  }
  return result;
}

}  // namespace http
