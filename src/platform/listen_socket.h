#pragma once
// What the HTTP server needs of the sockets layer to listen with the
// behaviour we want and to report why listening failed.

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

// Lets the bound, listening `socket` queue as many connections as the
// system allows, instead of the few that the HTTP library asks for, so that
// a burst of new scrapers is not refused.
void RaiseListenBacklog(std::uintptr_t socket);

// The text of the error of the last socket call that failed on this thread.
std::string LastSocketErrorText();

// Succeeds iff `host` resolves to an address that a TCP listener can bind;
// otherwise the resolver's error text.
common::Status ResolveListenHost(const std::string& host);

}  // namespace platform
