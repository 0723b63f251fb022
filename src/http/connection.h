#pragma once
// One client connection of the HTTP server. Everything here runs on the
// server's I/O thread but the route handler, which runs on a worker or on
// the quick lane (the table's own answers, 301 and 404, are made here).
//
// At most one request of a connection is in progress: the next one
// (pipelined or not) is parsed only once the answer to the one before is
// written, so answers leave in the order of the requests. While a request
// is with a worker or its answer is being written, the connection keeps
// reading into its bounded buffer, so that a client that has gone is
// noticed and its request is not served for nobody.
//
// Answers are written without waiting as far as the socket takes them, and
// the rest once the socket has room again: only room that the client made
// counts as hearing from it, and no pending write holds the answer, so a
// closed connection lets go of it at once.
//
// Ownership: the connection is shared by the operations pending on it (each
// handler holds a shared_ptr), so it lives exactly as long as something may
// still complete on it. It leaves the connection table when it closes or is
// destroyed, whichever comes first, and lets go of its buffers, its parsed
// request and the copy a worker has not taken yet when it closes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "http/asio.h"
#include "http/connection_table.h"
#include "http/message.h"
#include "http/route_table.h"
#include "http/server_limits.h"
#include "http/worker_pool.h"

namespace http {

// What every connection of one server shares. The server owns all of it and
// ends serving only after the last connection is destroyed.
struct ServingContext {
  net::io_context& io;
  const RouteTable& routes;
  const ServerLimits& limits;
  ConnectionTable& table;
  WorkerPool& workers;
  WorkerPool& quickLane;  // one thread, for the routes of Lane::kQuick
  // A connection closed or stopped being busy: there may be room to accept.
  std::function<void()> roomChanged;
  // An answer of large work came back: what the work left free in the heap
  // is to go back to the system once the server is idle.
  std::function<void()> largeWorkDone;
};

// A request body that is counted against the parser's body limit and dropped.
struct DiscardedBody {
  struct value_type {};

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(beast::http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      return net::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};

class Connection final : public ConnectionTable::Member, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServingContext& context);
  ~Connection();

  // Joins the table and starts reading requests.
  void Start();
  // Closes the socket at once and leaves the table; a request in progress
  // ends without an answer, and one waiting for a worker is dropped.
  void Close() override;
  bool ClientTookMore() override;

 private:
  enum class State {
    kReading,   // waiting for a request, or reading one
    kHandling,  // the request is with a worker (busy)
    kWriting,   // the answer is going out
    kClosing,   // after an answer that ends the connection: what comes is dropped
  };
  // kStopped: refused or closed, nothing more to do now.
  enum class Parsed { kNeedMore, kComplete, kStopped };
  struct Outgoing;
  struct Handed;

  // Each of these may close the connection (or refuse its request, which
  // ends it): a caller that goes on checks the result or closed_ first.
  void ContinueOrClose();
  void ReadOrRefuse();
  Parsed ParseOrRefuse();
  bool CheckFramingOrRefuse();
  bool CheckTrailerOrRefuse();
  // Counts what the connection holds against the server's budget; false
  // when that closed this connection.
  [[nodiscard]] bool ChargeOrClose();
  std::size_t HeldBytes() const;

  void OnRead(const beast::error_code& error, std::size_t bytes);
  void Dispatch();
  void OnHandled(std::optional<Response> response);
  void Answer(Response response);
  void Write();
  void OnWritable(const beast::error_code& error);
  // Counts `bytes` more written of the answer: once its client has taken
  // more than a client that never reads could, the table hears from it, now
  // and at every write after. Returns whether it did.
  bool Took(std::size_t bytes);
  void FinishAnswer();
  void ReleaseMemory();
  void SendContinue();
  void Refuse(beast::http::status status);
  void CloseAfterAnswer();

  tcp::socket socket_;
  ServingContext& context_;
  State state_ = State::kReading;
  bool closed_ = false;
  bool reading_ = false;   // a read is pending
  bool writing_ = false;   // a write, or a wait for room to write, is pending
  bool peerDone_ = false;  // the client ended its stream (it may still read)

  std::vector<char> incoming_;  // what the pending read fills
  beast::flat_buffer buffer_;   // read, not yet parsed
  // Of the request being read.
  std::optional<beast::http::request_parser<DiscardedBody>> parser_;
  std::size_t emptyLines_ = 0;    // before its request line
  std::size_t headerBytes_ = 0;   // as far as parsed
  std::size_t headerLines_ = 0;   // line feeds among them
  std::size_t headerFields_ = 0;  // once the header is done
  bool framingChecked_ = false;
  bool continueWanted_ = false;

  // Of the request being answered.
  bool head_ = false;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  std::size_t requestBytes_ = 0;      // what the request handed to the worker holds
  std::shared_ptr<Handed> handed_;    // while with the worker
  std::unique_ptr<Outgoing> answer_;  // while being written
  std::size_t answerBytes_ = 0;
  bool answerWaited_ = false;         // the socket was full once
  std::size_t writtenAfterWait_ = 0;  // of the answer since then
  bool answerTaken_ = false;

  std::size_t drained_ = 0;
  std::optional<net::steady_timer> lingerTimer_;
};

}  // namespace http
