/*
 * Drives a route table directly, without a network: the handlers answer with their own names, so
 * the body of a 200 shows which route served. Get builds the request and passes the raw query
 * beside it, and HeaderOf picks single headers out of the answer. Every test builds its own table
 * and adds the routes before it asks for them.
 */
#include "http/route_table.h"

#include <gtest/gtest.h>

namespace http {
namespace {

// A handler that answers with its own name.
RouteHandler Named(std::string name) {
  // The name is captured by value, because the handler is called after Named has returned.
  return [name](const http::Request&) { return http::Response{200, {}, name}; };
}

// Compares names exactly, case included, and returns the first match. A missing header and one
// with an empty value both give "".
std::string HeaderOf(const http::Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

http::Response Get(const RouteTable& routes, std::string path, std::string_view rawQuery = {}) {
  return routes.Serve(http::Request{"GET", std::move(path), {}}, rawQuery);
}

TEST(RouteTable, RefusesPatternsThatCannotBeRoutes) {
  RouteTable routes;
  ASSERT_TRUE(routes.Add("/debug/vars", Named("vars")).ok());
  const std::pair<const char*, const char*> refused[] = {
      {"", "empty route pattern"},
      {"metrics", R"(route pattern "metrics" does not begin with "/")"},
      {"/debug/vars", R"(route "/debug/vars" is already served)"},
  };
  // The refused handlers answer "other", so the last check of this test would show a refused
  // duplicate that had replaced the first handler.
  for (const auto& [pattern, error] : refused) {
    const common::Status added = routes.Add(pattern, Named("other"));
    ASSERT_FALSE(added.ok()) << pattern;
    EXPECT_EQ(added.message(), error);
  }
  EXPECT_EQ(Get(routes, "/debug/vars").body, "vars");
}

TEST(RouteTable, ExactPathsSubtreesAndRedirects) {
  RouteTable routes;
  ASSERT_TRUE(routes.Add("/metrics", Named("metrics")).ok());
  ASSERT_TRUE(routes.Add("/tree/", Named("tree")).ok());
  ASSERT_TRUE(routes.Add("/tree/deep/", Named("deep")).ok());

  struct Case {
    const char* path;
    int status;
    const char* body;  // for 200
  };
  // A pattern that ends in "/" also covers what lies below it; one that does not covers only
  // itself. "/tree/deeper" begins with "/tree/deep" but not with "/tree/deep/", so it falls to
  // "/tree/".
  const Case cases[] = {
      {"/metrics", 200, "metrics"},  {"/metrics/", 404, nullptr}, {"/metrics/x", 404, nullptr},
      {"/metricsx", 404, nullptr},   {"/tree/", 200, "tree"},     {"/tree/a/b", 200, "tree"},
      {"/tree/deep/x", 200, "deep"},  // the longest subtree wins
      {"/tree/deeper", 200, "tree"}, {"/", 404, nullptr},         {"", 404, nullptr},
      {"/other", 404, nullptr},
  };
  for (const auto& c : cases) {
    const http::Response response = Get(routes, c.path);
    EXPECT_EQ(response.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(response.body, c.body) << c.path;
    }
    if (c.status == 404) {
      EXPECT_EQ(response.body, "404 page not found\n") << c.path;
      EXPECT_EQ(HeaderOf(response, "Content-Type"), "text/plain; charset=utf-8") << c.path;
    }
  }

  // "/tree/deep" also lies below "/tree/", yet it is sent to its own subtree instead of being
  // served by "tree".
  const std::pair<const char*, const char*> redirects[] = {{"/tree", "/tree/"}, {"/tree/deep", "/tree/deep/"}};
  for (const auto& [path, location] : redirects) {
    const http::Response response = Get(routes, path);
    EXPECT_EQ(response.status, 301) << path;
    EXPECT_EQ(HeaderOf(response, "Location"), location) << path;
  }
  // The query is carried over as it came: "%20" is neither decoded nor encoded again to "%2520".
  EXPECT_EQ(HeaderOf(Get(routes, "/tree", "a=1&b=%20"), "Location"), "/tree/?a=1&b=%20");
}

TEST(RouteTable, AnExactRouteWinsOverSubtreesAndRedirects) {
  RouteTable routes;
  ASSERT_TRUE(routes.Add("/", Named("root")).ok());
  ASSERT_TRUE(routes.Add("/debug/vars", Named("vars")).ok());
  // With this route alone, "/debug/vars" would be a redirect; the exact route added before it
  // answers 200 instead.
  ASSERT_TRUE(routes.Add("/debug/vars/", Named("below vars")).ok());

  EXPECT_EQ(Get(routes, "/debug/vars").body, "vars");
  EXPECT_EQ(Get(routes, "/debug/vars/x").body, "below vars");
  EXPECT_EQ(Get(routes, "/anything").body, "root");
  EXPECT_EQ(Get(routes, "/").body, "root");
}

// The server runs each handler on the lane of its route and makes the
// table's own answers itself, so LaneOf has to agree with Serve.
TEST(RouteTable, LaneOfIsTheLaneOfTheRouteThatServes) {
  RouteTable routes;
  // Added without a lane, this route is expected on Lane::kWorker below.
  ASSERT_TRUE(routes.Add("/metrics", Named("metrics")).ok());
  ASSERT_TRUE(routes.Add("/vars", Named("vars"), Lane::kQuick).ok());
  ASSERT_TRUE(routes.Add("/tree/", Named("tree"), Lane::kQuick).ok());
  ASSERT_TRUE(routes.Add("/tree/deep/", Named("deep"), Lane::kWorker).ok());

  const std::pair<const char*, std::optional<Lane>> cases[] = {
      {"/metrics", Lane::kWorker},     {"/vars", Lane::kQuick}, {"/tree/a", Lane::kQuick},
      {"/tree/deep/x", Lane::kWorker}, {"/tree", std::nullopt},  // 301
      {"/vars/", std::nullopt},        {"/", std::nullopt},      // 404
  };
  for (const auto& [path, lane] : cases) {
    EXPECT_EQ(routes.LaneOf(path), lane) << path;
    // The handlers here all answer 200, so that status means a route served, and just then a lane
    // must be named.
    EXPECT_EQ(Get(routes, path).status == 200, lane.has_value()) << path;
  }
}

TEST(RouteTable, RedirectLocationCarriesNoRawBytes) {
  RouteTable routes;
  ASSERT_TRUE(routes.Add("/a b\r\n\"/", Named("odd")).ok());
  const http::Response response = Get(routes, "/a b\r\n\"");
  EXPECT_EQ(response.status, 301);
  // A raw line break would end the header line early. Space, CR, LF and the quote become %20, %0D,
  // %0A and %22, while the slashes stay.
  EXPECT_EQ(HeaderOf(response, "Location"), "/a%20b%0D%0A%22/");
}

}  // namespace
}  // namespace http
