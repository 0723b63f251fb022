/*
 * Exchanges raw bytes with a server over a blocking socket and splits what comes back into HTTP
 * answers. Receive appends what arrives to pending_, and ReadHead and ReadAnswer cut whole pieces
 * off its front, so the start of a following pipelined answer waits there for the next call.
 * ClosedByServer reads the socket directly and leaves pending_ alone.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace testsupport {

std::string RawAnswer::Header(const std::string& name) const {
  // The leading line break ties the match to the start of a line, so "Length" does not find
  // "Content-Length". Case must match too.
  const std::string key = "\r\n" + name + ": ";
  const size_t start = head.find(key);
  if (start == std::string::npos) return "";
  const size_t value = start + key.size();
  // For the last header the inner find gives npos; less value, that is still long enough for
  // substr to run to the end.
  return head.substr(value, head.find("\r\n", value) - value);
}

RawConnection::RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const timeval wait{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

size_t RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may stop reading what it refuses
    sent += static_cast<size_t>(n);
  }
  return sent;
}

void RawConnection::ShutdownSending() { shutdown(fd_, SHUT_WR); }

void RawConnection::Reset() {
  // Lingering for zero seconds makes close discard unsent data and send RST.
  const linger abort{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd_);
  // Keeps the destructor from closing this number again, when it may belong to another descriptor.
  fd_ = -1;
  connected_ = false;
}

bool RawConnection::Receive() {
  char buffer[65536];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string RawConnection::ReadHead() {
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Receive()) return "";
  }
  std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  return head;
}

RawAnswer RawConnection::ReadAnswer(bool headOnly) {
  RawAnswer answer{ReadHead(), ""};
  if (answer.head.empty() || headOnly) return answer;
  // Without the header this converts "" to 0, and the body stays empty.
  const size_t length = std::strtoull(answer.Header("Content-Length").c_str(), nullptr, 10);
  while (pending_.size() < length) {
    if (!Receive()) return {};
  }
  answer.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return answer;
}

size_t RawConnection::Drain(size_t bytes) {
  // Buffered bytes go first and alone: with 100 pending, a call for 300 returns 100 without
  // touching the socket.
  if (!pending_.empty()) {
    const size_t taken = std::min(bytes, pending_.size());
    pending_.erase(0, taken);
    return taken;
  }
  std::string buffer(bytes, '\0');
  const ssize_t n = recv(fd_, buffer.data(), bytes, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool RawConnection::ClosedByServer(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  for (;;) {
    // Measured against one deadline each round, so a server that keeps sending cannot stretch the
    // wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

}  // namespace testsupport
