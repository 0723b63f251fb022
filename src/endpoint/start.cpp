#include "endpoint/start.h"

#include <string>
#include <string_view>
#include <utility>

#include "endpoint/log_path.h"
#include "endpoint/metrics_registry.h"
#include "endpoint/routes.h"
#include "http/listen_address.h"
#include "http/server.h"
#include "logging/svlogger.h"
#include "platform/memory.h"
#include "platform/path_separator.h"

namespace endpoint {
namespace {

// The server names no program: its troubles reach the log under ours.
void ReportServerTrouble(std::string_view trouble) {
  logging::LogError("Sentrova Exporter http server " + std::string(trouble));
}

}  // namespace

common::Status start(const std::string& logpath, const std::string& metricsPath, const std::string& port,
                     std::stop_token stop) {
  platform::ReturnLargeBlocksWhenFreed();
  const std::string finalLogpath = PrepareLogPath(logpath, platform::kPathSeparator);
  std::shared_ptr<metrics::Registry> registry = NewRegistry(finalLogpath);

  // The first scrape pass runs now; its samples are dropped, its effect on
  // the parser state stays.
  (void)registry->Gather();
  // Reading a large log leaves much of the heap free.
  platform::ReturnFreeMemory();

  auto routes = NewRoutes(registry, metricsPath);
  if (!routes.ok()) return routes.status();
  // Stopped during the first gathering: the port is not taken at all.
  if (stop.stop_requested()) return {};

  const std::string finalPort = http::PrepareAddress(port);
  logging::LogInfo("Starting Sentrova Exporter http server");
  http::Server server(std::move(routes).value(), {}, ReportServerTrouble);
  if (auto listening = server.Listen(finalPort); !listening.ok()) return listening;
  return ServeUntil(server, std::move(stop));
}

common::Status ServeUntil(http::Server& server, std::stop_token stop) {
  // Runs at once when `stop` was requested before; a Stop() before Serve()
  // ends serving as soon as it begins.
  std::stop_callback stopServing(stop, [&server] { server.Stop(); });
  return server.Serve();
}

}  // namespace endpoint
