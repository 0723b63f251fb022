#pragma once
// The metrics endpoint.

#include <stop_token>
#include <string>

#include "common/status.h"
#include "http/server.h"

namespace endpoint {

// Prepares the log path and the listen address, registers the collectors
// with a registry of its own, gathers once, and serves metricsPath over
// HTTP on `port` until listening or serving fails, then returns that error,
// or until `stop` is requested, then returns success once every connection
// is closed and every scrape in progress has ended. A metrics path that is
// empty, does not begin with "/" or is "/debug/vars" is refused before
// listening.
common::Status start(const std::string& logpath, const std::string& metricsPath, const std::string& port,
                     std::stop_token stop = {});

// Serves on the listening `server` until serving fails or `stop` is
// requested (also before the call), as start does.
common::Status ServeUntil(http::Server& server, std::stop_token stop);

}  // namespace endpoint
