#pragma once
// The metrics endpoint.

#include <string>

#include "common/status.h"

namespace endpoint {

// Prepares the log path and the listen address, registers the collectors
// with a registry of its own, gathers once, and serves metricsPath over
// HTTP on `port` until listening or serving fails; then returns that error.
// A metrics path that is empty, does not begin with "/" or is "/debug/vars"
// is refused before listening.
common::Status start(const std::string& logpath, const std::string& metricsPath, const std::string& port);

}  // namespace endpoint
