#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/listen_socket.h"
#include "platform/posix/error_text_posix.h"

namespace platform {

void SetListenerOptions(std::uintptr_t socket) {
  const int fd = static_cast<int>(socket);
  const int yes = 1;
  const int no = 0;
  // SO_REUSEADDR, not SO_REUSEPORT: a second listener on a port in use must
  // fail instead of sharing the connections.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  // Fails harmlessly on an IPv4 socket.
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
  // Accepted connections take these over: a peer that vanished without
  // closing is noticed within minutes, and its connection ends, instead of
  // waiting idle for its next request.
  const int probeSeconds = 15;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof(yes));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &probeSeconds, sizeof(probeSeconds));
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &probeSeconds, sizeof(probeSeconds));
}

std::string SocketErrorText(int code) { return posix::ErrorText(code); }

common::Status ResolveListenHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), "0", &hints, &result);
  if (rc != 0) {
    return common::Status::Error(rc == EAI_SYSTEM ? posix::ErrorText(errno) : gai_strerror(rc));
  }
  freeaddrinfo(result);
  return {};
}

AcceptError ClassifyAcceptError(int code) {
  switch (code) {
    case EBADF:
    case ENOTSOCK:
    case EINVAL:  // not listening
    case EOPNOTSUPP: return AcceptError::kListener;
    // Linux passes the errors of the new connection on to accept (accept(2)
    // lists those of TCP); EPERM is a firewall's refusal of it.
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case EPERM:
    case ETIMEDOUT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT: return AcceptError::kConnection;
    default:  // EMFILE, ENFILE, ENOBUFS, ENOMEM, and what is not known
      return AcceptError::kShortage;
  }
}

std::size_t RaiseConnectionLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace platform
