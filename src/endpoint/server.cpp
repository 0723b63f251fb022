#include "endpoint/server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <thread>
#include <utility>

#include "endpoint/listen_address.h"
#include "endpoint/thread_per_connection.h"
#include "platform/listen_socket.h"

namespace endpoint {
namespace {

// Long enough never to cut a scrape or an idle keep-alive connection, and
// short enough that the library's millisecond figure fits in an int.
constexpr time_t kNoTimeLimitSeconds = 7 * 24 * 3600;

// Every path: "[\s\S]" also matches a decoded line feed, which "." does not.
constexpr const char* kAnyPath = R"([\s\S]*)";

bool IsContentType(std::string_view name) {
  constexpr std::string_view kName = "content-type";
  return name.size() == kName.size() &&
         std::equal(name.begin(), name.end(), kName.begin(), [](unsigned char a, char b) { return std::tolower(a) == b; });
}

metrics::HttpRequest ToRequest(const httplib::Request& req) {
  metrics::HttpRequest request{req.method, req.path, {}};
  request.headers.assign(req.headers.begin(), req.headers.end());
  return request;
}

// The undecoded query of the request target, without "?".
std::string_view RawQuery(const httplib::Request& req) {
  const std::string_view target = req.target;
  const size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

// Hands a response to the library so that it sends the body as it stands:
// a body given through a fixed-length provider is never compressed by the
// library, whatever the request's Accept-Encoding says. Compression is the
// metrics handler's business.
void WriteResponse(metrics::HttpResponse response, httplib::Response& res) {
  res.status = response.status;
  std::string contentType;
  for (auto& [name, value] : response.headers) {
    if (IsContentType(name)) {
      contentType = std::move(value);
    } else {
      res.set_header(name, value);
    }
  }
  if (response.body.empty()) {
    if (!contentType.empty()) res.set_header("Content-Type", contentType);
    return;
  }
  auto body = std::make_shared<std::string>(std::move(response.body));
  res.set_content_provider(body->size(), contentType.c_str(),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

// The library closes its listening socket only by stopping a running accept
// loop; a socket that was bound but never served is closed here.
class HttpServer final : public httplib::Server {
 public:
  // Serves until stopped or until accepting fails; the listening socket is
  // closed after either.
  void Serve() {
    listen_after_bind();
    // After a failed accept the library has closed the socket but kept its
    // handle, which must not be closed again.
    svr_sock_ = INVALID_SOCKET;
  }

  socket_t Listener() const { return svr_sock_; }

  void CloseListener() {
    const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
    if (listener != INVALID_SOCKET) httplib::detail::close_socket(listener);
  }
};

}  // namespace

Server::Server(RouteTable routes) : routes_(std::move(routes)), http_(std::make_unique<HttpServer>()) {
  httplib::Server& http = *http_;
  const auto route = [this](const httplib::Request& req, httplib::Response& res) {
    WriteResponse(routes_.Serve(ToRequest(req), RawQuery(req)), res);
  };
  http.Get(kAnyPath, route);  // HEAD too
  http.Post(kAnyPath, route);
  http.Put(kAnyPath, route);
  http.Patch(kAnyPath, route);
  http.Delete(kAnyPath, route);
  http.Options(kAnyPath, route);
  http.set_pre_routing_handler([route](const httplib::Request& req, httplib::Response& res) {
    // The routes answer with whole bodies; left alone, the library would cut
    // a body to a requested Range and still send status 200. The request
    // object is not itself const, so dropping its ranges is well defined.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The library routes only the methods above; the others that it parses
    // (such as TRACE) reach the route table here.
    static const std::set<std::string> kRouted = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    if (kRouted.contains(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  http.new_task_queue = [] { return new ThreadPerConnection(); };
  // Headers and body leave in separate writes: with Nagle's algorithm the
  // body of every answer on a kept-alive connection would wait for the
  // client's delayed acknowledgement, about 40 ms.
  http.set_tcp_nodelay(true);
  http.set_read_timeout(kNoTimeLimitSeconds);
  http.set_write_timeout(kNoTimeLimitSeconds);
  http.set_keep_alive_timeout(kNoTimeLimitSeconds);
  http.set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  http.set_socket_options([](socket_t socket) { platform::SetListenerOptions(static_cast<std::uintptr_t>(socket)); });
}

Server::~Server() {
  Stop();
  static_cast<HttpServer&>(*http_).CloseListener();
}

common::Status Server::Listen(const std::string& address) {
  const auto error = [&](const std::string& reason) {
    return common::Status::Error("listen tcp " + address + ": " + reason);
  };
  auto parsed = ParseListenAddress(address);
  if (!parsed.ok()) return common::Status::Error("listen tcp: " + parsed.status().message());

  // The library reports only that binding failed; resolving first tells an
  // unknown host apart, and the socket error of the failed call says why.
  const auto bind = [&](const std::string& host) -> common::Status {
    if (auto resolved = platform::ResolveListenHost(host); !resolved.ok()) {
      return error("lookup " + host + ": " + resolved.message());
    }
    const int port = parsed->port == 0 ? http_->bind_to_any_port(host)
                                       : http_->bind_to_port(host, parsed->port) ? parsed->port : -1;
    if (port < 0) return error("bind: " + platform::LastSocketErrorText());
    platform::RaiseListenBacklog(static_cast<std::uintptr_t>(static_cast<HttpServer&>(*http_).Listener()));
    port_ = port;
    return {};
  };

  address_ = address;
  if (!parsed->host.empty()) return bind(parsed->host);
  // Every local address: the IPv6 wildcard takes IPv4 too; without IPv6, IPv4 alone.
  if (bind("::").ok()) return {};
  return bind("0.0.0.0");
}

common::Status Server::Serve() {
  if (port_ == 0) return common::Status::Error("serve: not listening");
  HttpServer& http = static_cast<HttpServer&>(*http_);
  serving_ = true;
  if (!stopRequested_) http.Serve();
  serving_ = false;
  if (stopRequested_) {
    http.CloseListener();
    return {};
  }
  return common::Status::Error("serve tcp " + address_ + ": accept: " + platform::LastSocketErrorText());
}

void Server::Stop() {
  stopRequested_ = true;
  // The library ignores stop() until its accept loop runs.
  while (serving_ && !http_->is_running()) std::this_thread::yield();
  http_->stop();
}

}  // namespace endpoint
