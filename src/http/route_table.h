#pragma once
// The table of HTTP routes that the server answers from.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/status.h"
#include "http/message.h"

namespace http {

using RouteHandler = std::function<Response(const Request&)>;

class RouteTable {
 public:
  // Adds a route. A pattern that ends in "/" serves its whole subtree; any
  // other pattern serves exactly its own path. Fails on an empty pattern,
  // one that does not begin with "/", and one that is already a route.
  common::Status Add(const std::string& pattern, RouteHandler handler);

  // Answers a request of any method by its path: the route of exactly that
  // path, else the longest subtree pattern that the path begins with. A
  // path that is not a route itself but whose form with a trailing "/" is
  // gets 301 to that form, `rawQuery` (the undecoded query, without "?")
  // kept. Everything else gets 404 "404 page not found".
  Response Serve(const Request& request, std::string_view rawQuery = {}) const;

 private:
  const RouteHandler* Find(const std::string& path) const;

  std::map<std::string, RouteHandler, std::less<>> routes_;
};

}  // namespace http
