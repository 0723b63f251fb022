/*
 * Runs the endpoint on its own thread and bounds the wait for its end through ended_, since
 * joining a jthread takes no time limit.
 */
#include "service/endpoint_thread.h"

#include <utility>

#include "logging/svlogger.h"

namespace service {

EndpointThread::EndpointThread(const EndpointStart& start, std::string logpath, std::string metricsPath,
                               std::string port)
    : thread_([this, start, logpath = std::move(logpath), metricsPath = std::move(metricsPath),
               port = std::move(port)](std::stop_token stop) {
        const common::Status served = start(logpath, metricsPath, port, stop);
        // Once stopping, a failure of the endpoint is no longer news.
        if (!served.ok() && !stop.stop_requested()) {
          logging::LogError("Error starting sentrova_exporter. err: " + served.message());
          failed_.request_stop();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        endedChanged_.notify_all();
      }) {}

bool EndpointThread::StopWithin(std::chrono::steady_clock::duration limit) {
  // An earlier call has already joined the thread.
  if (!thread_.joinable()) return true;
  thread_.request_stop();
  {
    std::unique_lock lock(mutex_);
    // A thread that ended before this call satisfies the predicate at once. After a timeout it
    // stays joinable, so a later call can try again.
    if (!endedChanged_.wait_for(lock, limit, [this] { return ended_; })) return false;
  }
  thread_.join();
  return true;
}

}  // namespace service
