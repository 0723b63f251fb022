#pragma once
// What the HTTP server needs of the sockets layer beyond what is the same
// on every system: the options of its listener, the texts and meaning of
// socket errors and the number of connections the process may hold open.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status.h"

namespace platform {

// Sets the options of a TCP socket that is about to be bound for listening:
// its address can be bound again right after an earlier listener closed, but
// not while another socket listens on it, an IPv6 socket accepts IPv4
// connections as well, and accepted connections probe an idle peer with
// TCP keep-alive. `socket` is the native socket handle.
void SetListenerOptions(std::uintptr_t socket);

// The system's text for the socket error `code` (errno on POSIX systems,
// a WSA code on Windows), in UTF-8.
std::string SocketErrorText(int code);

// Succeeds iff `host` resolves to an address that a TCP listener can bind;
// otherwise the resolver's error text.
common::Status ResolveListenHost(const std::string& host);

// What an error of accepting a connection means for the server.
enum class AcceptError {
  kListener,  // the listening socket itself is unusable: serving ends
  // The system is short of descriptors, buffers or memory for now, or the
  // error is not known to concern one connection: accepting pauses.
  kShortage,
  // The connection being accepted failed (reset or aborted before it was
  // accepted, unreachable): it is skipped and accepting goes on at once.
  kConnection,
};

// The meaning of `code` (errno on POSIX systems, a Windows or WSA error
// code on Windows) as an error of accepting.
AcceptError ClassifyAcceptError(int code);

// Raises the process's limit of open descriptors as far as it may go and
// returns how many sockets it may hold open at once.
std::size_t RaiseConnectionLimit();

}  // namespace platform
