#pragma once
// The metrics endpoint of a service run, on a thread of its own, and the
// end of that thread when the service stops.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "common/status.h"

namespace service {

// The endpoint as a service run starts it: serves the metrics of the log
// path on the metrics path and the listen address until `stop` is
// requested, then returns success; returns earlier only with the failure
// to serve.
using EndpointStart = std::function<common::Status(const std::string& logpath, const std::string& metricsPath,
                                                   const std::string& port, std::stop_token stop)>;

class EndpointThread {
 public:
  // Runs `start` with the three values on a thread of its own. A failure
  // to serve before Stop is logged ("Error starting sentrova_exporter.
  // err: ...") and then requests failed().
  EndpointThread(const EndpointStart& start, std::string logpath, std::string metricsPath, std::string port);
  // Stops the endpoint and waits for its thread, however long that takes.
  ~EndpointThread() = default;
  EndpointThread(const EndpointThread&) = delete;
  EndpointThread& operator=(const EndpointThread&) = delete;

  std::stop_token failed() const { return failed_.get_token(); }

  // Asks the endpoint to stop and waits up to `limit` for its thread to
  // end, the scrapes in progress with it. True when it has ended and been
  // joined; false when it still runs, as it does while a scrape pass waits
  // for a log file on a share that does not answer.
  bool StopWithin(std::chrono::steady_clock::duration limit);

  // Whether the thread has not been joined yet.
  bool running() const { return thread_.joinable(); }

 private:
  std::stop_source failed_;
  std::mutex mutex_;
  std::condition_variable endedChanged_;
  bool ended_ = false;
  std::jthread thread_;  // last: it runs as soon as it is made
};

}  // namespace service
