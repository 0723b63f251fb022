#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "platform/listen_socket.h"
#include "platform/win32/text_win32.h"

namespace platform {
namespace {

// The system's text, fetched as UTF-16 like every other, without the full
// stop that ends it.
std::string ErrorText(int code) {
  std::string text = win32::ErrorText(static_cast<uint32_t>(code));
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

void SetListenerOptions(std::uintptr_t socket) {
  const SOCKET s = static_cast<SOCKET>(socket);
  const DWORD yes = 1;
  const DWORD no = 0;
  // Windows lets a second socket take a port in use unless the first one
  // asks for exclusive use.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
  // Fails harmlessly on an IPv4 socket.
  setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&no), sizeof(no));
  // Accepted connections take this over: a peer that vanished without
  // closing is noticed, at the system's keep-alive pace, and its connection
  // ends instead of waiting idle for its next request.
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&yes), sizeof(yes));
}

// Winsock keeps the backlog of the first listen() call, so the Windows build
// compiles the HTTP library with CPPHTTPLIB_LISTEN_BACKLOG=SOMAXCONN instead
// (cmake/Dependencies.cmake); nothing is left to do here.
void RaiseListenBacklog(std::uintptr_t) {}

std::string LastSocketErrorText() { return ErrorText(WSAGetLastError()); }

common::Status ResolveListenHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), "0", &hints, &result);
  if (rc != 0) return common::Status::Error(ErrorText(rc));
  freeaddrinfo(result);
  return {};
}

}  // namespace platform
