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
#include "platform/listen_socket.h"
#include "platform/memory.h"

namespace http {
namespace {

// Descriptors kept free of connections: the process's own (standard
// streams, the listener, the I/O loop, its owner's few) and, for every
// worker, what one handler may open while it runs: a directory, a file or
// two and the process's figures fit.
constexpr std::size_t kProcessDescriptors = 32;
constexpr std::size_t kDescriptorsPerWorker = 8;
// How long accepting pauses when the system is short of a resource.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// How long no request may be with a worker before the memory that large
// work left free goes back to the system.
constexpr auto kIdleBeforeReturningMemory = std::chrono::seconds(1);

std::string ErrorText(const beast::error_code& error) {
  return error.category() == boost::system::system_category() ? platform::SocketErrorText(error.value())
                                                              : error.message();
}

}  // namespace

class Server::Impl {
 public:
  Impl(RouteTable routes, ServerLimits limits, Report report)
      : routes_(std::move(routes)), limits_(limits), report_(std::move(report)), table_(limits_.agesAtCap) {}

  common::Status Listen(const std::string& address);
  common::Status Serve();
  void Stop();
  int port() const { return port_; }

 private:
  common::Status Bind(const std::string& host, int port);
  void Accept();
  void AcceptAtCap();
  void OnAccepted(const beast::error_code& error, tcp::socket socket);
  void OnAcceptFailed(const beast::error_code& error);
  void OnRoomChanged();
  void CancelCapWait();
  void ReturnMemoryIfDue();
  void Shutdown();

  RouteTable routes_;
  ServerLimits limits_;
  Report report_;
  net::io_context io_;
  tcp::acceptor acceptor_{io_};
  net::steady_timer retryTimer_{io_};
  net::steady_timer capTimer_{io_};
  net::steady_timer memoryTimer_{io_};
  ConnectionTable table_;
  std::optional<ServingContext> context_;
  std::string address_;
  int port_ = 0;
  std::size_t cap_ = 0;
  // At the cap, what accepting waits for: a connection no longer busy, the
  // next closable one to have aged enough, or a newcomer.
  enum class CapWait { kNone, kRoom, kAge, kNewcomer };
  bool accepting_ = false;  // an accept is pending
  bool retrying_ = false;   // accepting pauses after failures
  CapWait capWait_ = CapWait::kNone;
  bool roomCheckPosted_ = false;
  bool failureReported_ = false;
  bool stopping_ = false;
  bool memoryDue_ = false;  // large work left memory free since it was last given back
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
  const std::size_t workers = std::max<std::size_t>(limits_.workers, 1);
  const std::size_t descriptors = platform::RaiseConnectionLimit();
  const std::size_t reserved = kProcessDescriptors + kDescriptorsPerWorker * workers;
  cap_ = std::min(limits_.maxConnections, descriptors > 2 * reserved ? descriptors - reserved : descriptors / 2);
  cap_ = std::max<std::size_t>(cap_, 1);
  // At the cap a connection is taken only when one is there (see AcceptAtCap).
  beast::error_code ignored;
  acceptor_.non_blocking(true, ignored);
  {
    WorkerPool pool(workers);
    // Quick routes run on a thread of their own, not on the I/O thread: a
    // quick handler gathers nothing but may still wait on the system (the
    // process's figures come from /proc, which can wait for the memory-map
    // lock that a gathering growing the heap holds, or from calls to the
    // wine server under Wine), and while the I/O thread waits, every
    // connection does.
    WorkerPool quickLane(1);
    context_.emplace(ServingContext{io_, routes_, limits_, table_, pool, quickLane, [this] { OnRoomChanged(); },
                                    [this] {
                                      memoryDue_ = true;
                                      ReturnMemoryIfDue();
                                    }});
    net::post(io_, [this] { Accept(); });
    // Returns once every connection is closed and every job of the pool has
    // posted its answer back (each holds a work guard of io_).
    io_.run();
    context_.reset();
  }
  return failure_.value_or(common::Status());
}

void Server::Impl::Stop() {
  net::post(io_, [this] { Shutdown(); });
}

void Server::Impl::Accept() {
  if (stopping_ || accepting_ || retrying_ || capWait_ != CapWait::kNone) return;
  if (table_.size() >= cap_) return AcceptAtCap();
  accepting_ = true;
  acceptor_.async_accept([this](const beast::error_code& error, tcp::socket socket) {
    accepting_ = false;
    OnAccepted(error, std::move(socket));
  });
}

// At the cap a newcomer closes the connection that became closable first
// (ConnectionTable: silent for a while, or a request or an answer that has
// taken too long), once there is one, and only a newcomer that is already
// there: one is taken at once if the system holds one, else the server waits
// until one comes. With every connection busy, accepting waits for room; the
// system's backlog holds the newcomers. A connection that closes or changes
// meanwhile ends the wait (OnRoomChanged).
void Server::Impl::AcceptAtCap() {
  const auto closable = table_.NextClosable();
  if (!closable) {
    capWait_ = CapWait::kRoom;
    return;
  }
  if (closable->from > std::chrono::steady_clock::now()) {
    capWait_ = CapWait::kAge;
    capTimer_.expires_at(closable->from);
    capTimer_.async_wait([this](const beast::error_code& waited) {
      if (waited == net::error::operation_aborted) return;  // CancelCapWait() or Shutdown()
      capWait_ = CapWait::kNone;
      Accept();
    });
    return;
  }
  beast::error_code error;
  tcp::socket socket(io_);
  acceptor_.accept(socket, error);
  if (error == net::error::would_block || error == net::error::try_again) {
    capWait_ = CapWait::kNewcomer;
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](const beast::error_code& waited) {
      if (waited == net::error::operation_aborted) return;  // CancelCapWait() or Shutdown()
      capWait_ = CapWait::kNone;
      if (waited) return OnAccepted(waited, tcp::socket(io_));
      Accept();
    });
    return;
  }
  if (!error) table_.NextClosable()->member->Close();
  OnAccepted(error, std::move(socket));
}

void Server::Impl::OnAccepted(const beast::error_code& error, tcp::socket socket) {
  if (stopping_) return;
  if (error) return OnAcceptFailed(error);
  failureReported_ = false;
  beast::error_code ignored;
  // Answers leave a piece at a time: with Nagle's algorithm a last small
  // piece would wait for the client's delayed acknowledgement.
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<Connection>(std::move(socket), *context_)->Start();
  Accept();
}

// Only an error of the listening socket itself ends serving. An error of
// the one connection being accepted (a client that reset before it was
// accepted) skips it, and accepting goes on at once: that connection has
// left the backlog, so this cannot spin, and a storm of resets must not keep
// out the connections behind it. A shortage of system resources, or an
// error not known to concern one connection, pauses accepting (reported once
// until a connection is accepted again).
void Server::Impl::OnAcceptFailed(const beast::error_code& error) {
  const bool systemError = error.category() == boost::system::system_category();
  const platform::AcceptError kind =
      systemError ? platform::ClassifyAcceptError(error.value()) : platform::AcceptError::kShortage;
  if (kind == platform::AcceptError::kListener || !acceptor_.is_open()) {
    failure_ = common::Status::Error("serve tcp " + address_ + ": accept: " + ErrorText(error));
    return Shutdown();
  }
  // Posted: at the cap the next accept may fail at once too, and a backlog
  // of resets must not become a recursion as deep.
  if (kind == platform::AcceptError::kConnection) return net::post(io_, [this] { Accept(); });
  if (!failureReported_) {
    if (report_) report_("cannot accept connections, retrying: " + ErrorText(error));
    failureReported_ = true;
  }
  retrying_ = true;
  retryTimer_.expires_after(kAcceptRetryDelay);
  retryTimer_.async_wait([this](const beast::error_code& waited) {
    retrying_ = false;
    if (!waited) Accept();
  });
}

// Called from inside a connection's close, so accepting goes on afterwards.
void Server::Impl::OnRoomChanged() {
  ReturnMemoryIfDue();
  if (capWait_ == CapWait::kNone || roomCheckPosted_) return;
  roomCheckPosted_ = true;
  net::post(io_, [this] {
    roomCheckPosted_ = false;
    // Waiting for room or for an age, any change may have made some (a
    // connection whose answer came back may be closable already); waiting
    // for a newcomer, only a close.
    if (capWait_ == CapWait::kNone || (capWait_ == CapWait::kNewcomer && table_.size() >= cap_)) return;
    CancelCapWait();
    Accept();
  });
}

void Server::Impl::CancelCapWait() {
  beast::error_code ignored;
  if (capWait_ == CapWait::kAge) capTimer_.cancel();
  if (capWait_ == CapWait::kNewcomer) acceptor_.cancel(ignored);
  capWait_ = CapWait::kNone;
}

// Once connections that held much are gone, or large work is done, a worker
// gives what the heap keeps free back (the I/O thread does not wait for
// that), when the server has been idle for a moment: every change puts it
// off, so that the scrapes of a burst, or large scrapes one after another,
// do not give back what the next one takes again with page faults.
void Server::Impl::ReturnMemoryIfDue() {
  if (table_.heldPeak() >= table_.heldBytes() + platform::kWorthReturningBytes) {
    table_.ResetHeldPeak();
    memoryDue_ = true;
  }
  if (!memoryDue_ || stopping_) return;
  memoryTimer_.expires_after(kIdleBeforeReturningMemory);  // a wait already pending ends, aborted
  memoryTimer_.async_wait([this](const beast::error_code& waited) {
    // A request still with a worker sets the timer again when it comes back.
    if (waited || stopping_ || !context_ || table_.busyCount() > 0) return;
    memoryDue_ = false;
    context_->workers.Post([] { platform::ReturnFreeMemory(); });
  });
}

void Server::Impl::Shutdown() {
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
  capTimer_.cancel();
  memoryTimer_.cancel();
  for (ConnectionTable::Member* member : table_.Members()) member->Close();
}

Server::Server(RouteTable routes, ServerLimits limits, Report report)
    : impl_(std::make_unique<Impl>(std::move(routes), limits, std::move(report))) {}

Server::~Server() = default;

common::Status Server::Listen(const std::string& address) { return impl_->Listen(address); }

int Server::port() const { return impl_->port(); }

common::Status Server::Serve() { return impl_->Serve(); }

void Server::Stop() { impl_->Stop(); }

}  // namespace http
