// What the server makes of an error of accepting: only errors of the
// listener end serving, and only those known to be one connection's are
// skipped without a pause.

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "platform/listen_socket.h"

namespace platform {
namespace {

TEST(ClassifyAcceptError, ListenerErrorsEndServingConnectionErrorsAreSkippedTheRestPause) {
  const std::pair<int, AcceptError> kCases[] = {
      {EBADF, AcceptError::kListener},          {ENOTSOCK, AcceptError::kListener},
      {EINVAL, AcceptError::kListener},         {EOPNOTSUPP, AcceptError::kListener},
      {EMFILE, AcceptError::kShortage},         {ENFILE, AcceptError::kShortage},
      {ENOBUFS, AcceptError::kShortage},        {ENOMEM, AcceptError::kShortage},
      {ECONNABORTED, AcceptError::kConnection}, {EPROTO, AcceptError::kConnection},
      {EPERM, AcceptError::kConnection},        {ENETDOWN, AcceptError::kConnection},
      {EHOSTUNREACH, AcceptError::kConnection}, {ECONNRESET, AcceptError::kConnection},
      {ETIMEDOUT, AcceptError::kConnection},    {EIO, AcceptError::kShortage},  // not known: a pause
  };
  for (const auto& [code, kind] : kCases) EXPECT_EQ(ClassifyAcceptError(code), kind) << code;
}

}  // namespace
}  // namespace platform
