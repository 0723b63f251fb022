#pragma once
// An HTTP request and response as the handlers of the endpoint see them:
// the transport parses and writes them.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

struct Request {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header named `name` (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

// An answer this large comes from a gathering that grew the heap with many
// small blocks, which the heap keeps when they are freed: the server gives
// free memory back once it has been idle for a moment after one.
constexpr std::size_t kLargeAnswerBytes = 4 << 20;

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::string body;
  // The handler's work was as large as that of a large answer, though its
  // body is smaller (compressed); a body of kLargeAnswerBytes counts so by
  // itself.
  bool largeWork = false;
};

}  // namespace http
