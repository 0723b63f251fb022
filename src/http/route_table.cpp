/*
 * Maps a request path to a handler, a redirect or a 404. Add fills the map, refusing bad or
 * repeated patterns. LaneOf and Serve then look a path up in the same order, first Redirects and
 * then Find, so the lane reported for a path belongs to the handler that Serve calls. The lookups
 * are const and leave the map unchanged.
 */
#include "http/route_table.h"

#include <utility>

namespace http {
namespace {

Response NotFound() {
  return {404,
          {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
          "404 page not found\n"};
}

// Percent-encodes every byte of `path` but the unreserved characters and
// "/", so that the Location header carries no raw bytes of the request.
std::string EncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type matters: a signed byte above 0x7F would give a negative index into kHex.
  // Byte 0xC3 becomes "%C3".
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

Response MovedPermanently(std::string_view path, std::string_view rawQuery) {
  std::string location = EncodePath(path);
  // The query is still encoded as it came; encoding it again would turn "%20" into "%2520".
  if (!rawQuery.empty()) location.append("?").append(rawQuery);
  return {301, {{"Location", location}, {"Content-Type", "text/plain; charset=utf-8"}}, "Moved Permanently.\n"};
}

}  // namespace

common::Status RouteTable::Add(const std::string& pattern, RouteHandler handler, Lane lane) {
  if (pattern.empty()) return common::Status::Error("empty route pattern");
  if (!pattern.starts_with('/')) {
    return common::Status::Error("route pattern \"" + pattern + "\" does not begin with \"/\"");
  }
  // Without this check emplace would keep the old route and still report success.
  if (routes_.contains(pattern)) return common::Status::Error("route \"" + pattern + "\" is already served");
  routes_.emplace(pattern, Route{std::move(handler), lane});
  return {};
}

bool RouteTable::Redirects(const std::string& path) const {
  return !path.ends_with('/') && !routes_.contains(path) && routes_.contains(path + "/");
}

const RouteTable::Route* RouteTable::Find(const std::string& path) const {
  if (const auto exact = routes_.find(path); exact != routes_.end()) return &exact->second;
  const Route* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [pattern, route] : routes_) {
    // The map is sorted by text, so length decides: for "/a/b", "/a/" (3) beats "/" (1).
    if (pattern.ends_with('/') && path.starts_with(pattern) && pattern.size() > bestLength) {
      best = &route;
      bestLength = pattern.size();
    }
  }
  return best;
}

std::optional<Lane> RouteTable::LaneOf(const std::string& path) const {
  if (Redirects(path)) return std::nullopt;
  if (const Route* route = Find(path)) return route->lane;
  return std::nullopt;
}

Response RouteTable::Serve(const Request& request, std::string_view rawQuery) const {
  const std::string& path = request.path;
  // Checked before Find, or a "/" route would answer "/a" although "/a/" is a route.
  if (Redirects(path)) return MovedPermanently(path + "/", rawQuery);
  if (const Route* route = Find(path)) return route->handler(request);
  return NotFound();
}

}  // namespace http
