#pragma once
// One client connection of the HTTP server. Everything here runs on the
// server's I/O thread but the route handler, which runs on a worker.
//
// At most one request of a connection is in progress: the next one
// (pipelined or not) is parsed only once the answer to the one before is
// written, so answers leave in the order of the requests.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "http/asio.h"
#include "http/connection_table.h"
#include "http/message.h"
#include "http/route_table.h"
#include "http/server.h"
#include "http/worker_pool.h"

namespace http {

// What every connection of one server shares.
struct ServingContext {
  net::io_context& io;
  const RouteTable& routes;
  const ServerLimits& limits;
  ConnectionTable& table;
  WorkerPool& workers;
  // Called whenever a connection closed or stopped being busy.
  std::function<void()> roomChanged;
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

  // Joins the table and starts reading requests.
  void Start();
  // Closes the socket at once and leaves the table; what is in progress
  // ends without an answer.
  void Close();

 private:
  enum class Parsed { kNeedMore, kComplete, kRefused };

  void ReadNext();
  void ReadMore();
  void OnRead(const beast::error_code& error, std::size_t bytes);
  Parsed ParseBuffered();
  bool CheckFraming();
  void Refuse(beast::http::status status);
  void Dispatch();
  void Answer(Response response);
  void SendContinue();
  void CloseAfterAnswer();
  void Drain();
  void UpdateHeld();

  tcp::socket socket_;
  ServingContext& context_;
  beast::flat_buffer buffer_;
  std::optional<beast::http::request_parser<DiscardedBody>> parser_;
  std::size_t headerBytes_ = 0;  // of the request being read, as far as parsed
  bool framingChecked_ = false;
  bool continueWanted_ = false;
  // Of the request being answered.
  bool head_ = false;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  bool closed_ = false;
  std::unique_ptr<std::array<char, 4096>> drainBuffer_;
  std::size_t drained_ = 0;
  std::optional<net::steady_timer> lingerTimer_;
};

}  // namespace http
