#include "http/server.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "http/asio.h"
#include "http/connection.h"
#include "http/connection_table.h"
#include "http/listen_address.h"
#include "http/worker_pool.h"
#include "logging/svlogger.h"
#include "platform/listen_socket.h"

namespace http {
namespace {

// Descriptors kept free of connections: log files, the event log, the
// listener, and a connection accepted beyond the cap before another closes.
constexpr std::size_t kReservedDescriptors = 64;
// How long accepting pauses when the system has no descriptor or buffer left.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

std::string ErrorText(const beast::error_code& error) {
  return error.category() == boost::system::system_category() ? platform::SocketErrorText(error.value())
                                                              : error.message();
}

// Errors of accepting that pass once the system has freed a resource.
bool IsResourceShortage(const beast::error_code& error) {
  return error == net::error::no_descriptors || error == net::error::no_buffer_space ||
         error == net::error::no_memory || error == boost::system::errc::too_many_files_open_in_system;
}

// Errors of accepting that concern only the connection being accepted.
bool IsConnectionError(const beast::error_code& error) {
  return error == net::error::connection_aborted || error == net::error::connection_reset ||
         error == net::error::interrupted || error == net::error::would_block || error == net::error::try_again ||
         error == net::error::timed_out || error == net::error::network_unreachable ||
         error == net::error::host_unreachable || error == boost::system::errc::protocol_error ||
         error == boost::system::errc::operation_not_permitted;
}

}  // namespace

class Server::Impl {
 public:
  Impl(RouteTable routes, ServerLimits limits) : routes_(std::move(routes)), limits_(limits) {}

  common::Status Listen(const std::string& address);
  common::Status Serve();
  void Stop();
  int port() const { return port_; }

 private:
  common::Status Bind(const std::string& host, int port);
  void Accept();
  void OnAccepted(const beast::error_code& error, tcp::socket socket);
  void OnRoomChanged();
  void Shutdown();

  RouteTable routes_;
  ServerLimits limits_;
  net::io_context io_;
  tcp::acceptor acceptor_{io_};
  net::steady_timer retryTimer_{io_};
  ConnectionTable table_;
  std::optional<ServingContext> context_;
  std::string address_;
  int port_ = 0;
  std::size_t cap_ = 0;
  bool acceptPaused_ = false;
  bool shortageLogged_ = false;
  bool stopping_ = false;
  std::optional<common::Status> failure_;
};

common::Status Server::Impl::Listen(const std::string& address) {
  auto parsed = ParseListenAddress(address);
  if (!parsed.ok()) return common::Status::Error("listen tcp: " + parsed.status().message());
  address_ = address;
  const auto bind = [&](const std::string& host) -> common::Status {
    if (auto bound = Bind(host, parsed->port); !bound.ok()) {
      return common::Status::Error("listen tcp " + address + ": " + bound.message());
    }
    return {};
  };
  if (!parsed->host.empty()) return bind(parsed->host);
  // Every local address: the IPv6 wildcard takes IPv4 too; without IPv6, IPv4 alone.
  if (bind("::").ok()) return {};
  return bind("0.0.0.0");
}

// Tries each address of `host` in turn. Opened, set up, bound and listening
// step by step: the acceptor's constructor would set SO_REUSEADDR, which on
// Windows lets a second listener take a port in use.
common::Status Server::Impl::Bind(const std::string& host, int port) {
  if (auto resolved = platform::ResolveListenHost(host); !resolved.ok()) {
    return common::Status::Error("lookup " + host + ": " + resolved.message());
  }
  beast::error_code error;
  tcp::resolver resolver(io_);
  const auto endpoints =
      resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error) return common::Status::Error("lookup " + host + ": " + ErrorText(error));
  for (const auto& entry : endpoints) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptor_.open(entry.endpoint().protocol(), error);
    if (error) continue;
    platform::SetListenerOptions(static_cast<std::uintptr_t>(acceptor_.native_handle()));
    acceptor_.bind(entry.endpoint(), error);
    if (error) continue;
    acceptor_.listen(net::socket_base::max_listen_connections, error);
    if (error) continue;
    port_ = acceptor_.local_endpoint(error).port();
    if (!error) return {};
  }
  beast::error_code ignored;
  acceptor_.close(ignored);
  return common::Status::Error("bind: " + ErrorText(error));
}

common::Status Server::Impl::Serve() {
  if (!acceptor_.is_open()) return common::Status::Error("serve: not listening");
  const std::size_t descriptors = platform::RaiseConnectionLimit();
  cap_ = std::min(limits_.maxConnections,
                  descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors : descriptors / 2);
  cap_ = std::max<std::size_t>(cap_, 1);
  {
    WorkerPool workers(std::max<std::size_t>(limits_.workers, 1));
    context_.emplace(ServingContext{io_, routes_, limits_, table_, workers, [this] { OnRoomChanged(); }});
    net::post(io_, [this] { Accept(); });
    io_.run();
    context_.reset();
  }
  return failure_.value_or(common::Status());
}

void Server::Impl::Stop() {
  net::post(io_, [this] { Shutdown(); });
}

void Server::Impl::Accept() {
  if (stopping_) return;
  // At the cap a new connection closes the one silent longest; when every
  // connection is busy, accepting waits until one is no longer.
  if (table_.size() >= cap_ && table_.LongestSilent() == nullptr) {
    acceptPaused_ = true;
    return;
  }
  acceptor_.async_accept(
      [this](const beast::error_code& error, tcp::socket socket) { OnAccepted(error, std::move(socket)); });
}

void Server::Impl::OnAccepted(const beast::error_code& error, tcp::socket socket) {
  if (stopping_) return;
  if (error) {
    if (IsConnectionError(error)) return Accept();
    if (IsResourceShortage(error)) {
      if (!shortageLogged_) {
        logging::LogError("Sentrova Exporter http server cannot accept connections, retrying: " + ErrorText(error));
        shortageLogged_ = true;
      }
      retryTimer_.expires_after(kAcceptRetryDelay);
      retryTimer_.async_wait([this](const beast::error_code& waited) {
        if (!waited) Accept();
      });
      return;
    }
    failure_ = common::Status::Error("serve tcp " + address_ + ": accept: " + ErrorText(error));
    return Shutdown();
  }
  shortageLogged_ = false;
  if (table_.size() >= cap_) {
    if (auto* silent = static_cast<Connection*>(table_.LongestSilent())) silent->Close();
  }
  beast::error_code ignored;
  // Headers and body of an answer leave in separate writes: with Nagle's
  // algorithm the body would wait for the client's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<Connection>(std::move(socket), *context_)->Start();
  Accept();
}

void Server::Impl::OnRoomChanged() {
  if (!acceptPaused_ || stopping_) return;
  acceptPaused_ = false;
  Accept();
}

void Server::Impl::Shutdown() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
  for (ConnectionTable::Member* member : table_.Members()) static_cast<Connection*>(member)->Close();
}

Server::Server(RouteTable routes, ServerLimits limits) : impl_(std::make_unique<Impl>(std::move(routes), limits)) {}

Server::~Server() = default;

common::Status Server::Listen(const std::string& address) { return impl_->Listen(address); }

int Server::port() const { return impl_->port(); }

common::Status Server::Serve() { return impl_->Serve(); }

void Server::Stop() { impl_->Stop(); }

}  // namespace http
