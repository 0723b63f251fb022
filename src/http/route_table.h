#pragma once
// The table of HTTP routes that the server answers from.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "http/message.h"

namespace http {

using RouteHandler = std::function<Response(const Request&)>;

// Which thread of the server runs a route's handler.
enum class Lane {
  // A request worker: the handler may take long (a gathering), and requests
  // beyond the workers wait in order.
  kWorker,
  // The quick lane, a thread of its own: the handler answers at once from
  // what the process holds, so its requests never wait behind a worker.
  kQuick,
};

class RouteTable {
 public:
  // Adds a route whose handler runs on `lane`. A pattern that ends in "/"
  // serves its whole subtree; any other pattern serves exactly its own path.
  // Fails on an empty pattern, one that does not begin with "/", and one
  // that is already a route.
  common::Status Add(const std::string& pattern, RouteHandler handler, Lane lane = Lane::kWorker);

  // The lane of the route that Serve answers `path` from, or nullopt when
  // the table answers it itself (301, 404): that takes no handler, so the
  // server answers it where it reads it.
  std::optional<Lane> LaneOf(const std::string& path) const;

  // Answers a request of any method by its path: the route of exactly that
  // path, else the longest subtree pattern that the path begins with. A
  // path that is not a route itself but whose form with a trailing "/" is
  // gets 301 to that form, `rawQuery` (the undecoded query, without "?")
  // kept. Everything else gets 404 "404 page not found".
  Response Serve(const Request& request, std::string_view rawQuery = {}) const;

 private:
  struct Route {
    RouteHandler handler;
    Lane lane;
  };

  // Whether `path` gets 301 to its form with a trailing "/".
  bool Redirects(const std::string& path) const;
  const Route* Find(const std::string& path) const;

  std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace http
