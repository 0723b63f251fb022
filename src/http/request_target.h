#pragma once
// The request target of an HTTP request as the route table sees it.

#include <string>
#include <string_view>

namespace http {

struct RequestTarget {
  std::string path;      // percent-decoded
  std::string rawQuery;  // undecoded, without "?"
};

// Splits `target` into its path and query. An absolute-form target
// ("http://host/metrics") is served as its path ("/metrics"; "/" when it
// names none). In the path every "%" followed by two hex digits is the
// byte they give; any other "%" stays as it is.
RequestTarget ParseRequestTarget(std::string_view target);

}  // namespace http
