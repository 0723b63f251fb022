#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdint>

#include "platform/listen_socket.h"
#include "platform/win32/text_win32.h"

namespace platform {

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

std::string SocketErrorText(int code) {
  std::string text = win32::ErrorText(static_cast<uint32_t>(code));
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

common::Status ResolveListenHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), "0", &hints, &result);
  if (rc != 0) return common::Status::Error(SocketErrorText(rc));
  freeaddrinfo(result);
  return {};
}

AcceptError ClassifyAcceptError(int code) {
  switch (code) {
    case WSAEBADF:
    case WSAENOTSOCK:
    case WSAEINVAL:
    case WSAEOPNOTSUPP:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_PARAMETER: return AcceptError::kListener;
    // A client that reset before it was accepted: Windows completes the
    // accept with ERROR_NETNAME_DELETED, which Asio takes for an aborted
    // connection and accepts again by itself; Wine with ERROR_UNEXP_NET_ERR,
    // which reaches the server.
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_CONNECTION_ABORTED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAETIMEDOUT:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH: return AcceptError::kConnection;
    default:  // WSAEMFILE, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY, WSAENETDOWN, and what is not known
      return AcceptError::kShortage;
  }
}

// Windows sets no per-process limit on sockets that a server would meet
// before the server's own cap.
std::size_t RaiseConnectionLimit() { return SIZE_MAX; }

}  // namespace platform
