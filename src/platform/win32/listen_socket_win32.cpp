#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "platform/listen_socket.h"

namespace platform {
namespace {

std::string ErrorText(int code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : "socket error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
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
