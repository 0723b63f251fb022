#pragma once
// A raw TCP connection to a server on the IPv4 loopback address, for tests
// that send what no HTTP client library would: partial, pipelined and
// malformed requests. Every wait gives up after ten seconds.

#include <chrono>
#include <string>

namespace testsupport {

// One answer read off a connection.
struct RawAnswer {
  std::string head;  // the status line and headers, without the empty line
  std::string body;
  std::string status() const { return head.substr(0, head.find("\r\n")); }
  // The value of header `name` (as written in the answer), or "".
  std::string Header(const std::string& name) const;
};

class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Sends all of `bytes`, or as much as the server takes before it stops
  // reading; returns how much was sent.
  size_t Send(const std::string& bytes);
  // Ends the sending side: the server reads the end of the stream.
  void ShutdownSending();
  // Closes the connection with a reset (RST) instead of an orderly end, as
  // a client does that gives up, or a port scanner.
  void Reset();

  // The status line and headers of the next answer; "" if the connection
  // closed or ten seconds passed first.
  std::string ReadHead();
  // The next answer, with as much body as its Content-Length says; an
  // empty head if none came whole. With `headOnly` (the answer to HEAD)
  // no body is read.
  RawAnswer ReadAnswer(bool headOnly = false);
  // Reads and drops what comes next, up to `bytes`, as a client that reads
  // its answer at a pace of its own; returns how much, 0 once the connection
  // closed or ten seconds passed.
  size_t Drain(size_t bytes);
  // Whether the server closed the connection (end of stream or reset)
  // within `wait`, once what it sent before is read and dropped.
  bool ClosedByServer(std::chrono::milliseconds wait = std::chrono::seconds(10));

 private:
  // Reads more into pending_; false at the end of the stream, on an error
  // or after ten seconds.
  bool Receive();

  int fd_;
  bool connected_ = false;
  std::string pending_;
};

}  // namespace testsupport
