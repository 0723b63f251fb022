// The server over real HTTP on loopback: listening on every kind of
// address, the reasons it cannot, idle connections beside a request, and
// accepting through a shortage of descriptors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/running_server.h"
#include "http/server.h"
#include "support/descriptor_shortage.h"
#include "support/gate.h"
#include "support/raw_connection.h"

namespace http {
namespace {

using testing::RunningServer;

// "/metrics" answers "ok".
RouteTable FixedRoutes() {
  RouteTable routes;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(
      routes.Add("/metrics",
                 [](const Request&) {
                   return Response{200, {{"Content-Type", "text/plain"}}, "ok"};
                 })
          .ok());
  return routes;
}

// More idle keep-alive connections than the server has worker threads must
// not delay a scrape.
TEST(ServerConcurrency, IdleKeepAliveConnectionsDoNotBlockAScrape) {
  RunningServer server(FixedRoutes());
  ASSERT_TRUE(server.listening().ok());

  // hardware_concurrency may return 0 when the count is unknown; 16 then stands. With 32 hardware
  // threads this gives 34 connections.
  const size_t idle = std::max<size_t>(16, std::thread::hardware_concurrency() + 2);
  // Holding the clients keeps their connections open until the test ends. The vector is declared
  // after the server and so destroyed before it, as the server's destructor needs.
  std::vector<httplib::Client> clients;
  for (size_t i = 0; i < idle; ++i) {
    clients.push_back(server.NewClient());
    clients.back().set_keep_alive(true);
    // One finished request makes sure the connection is really open before it falls idle.
    const auto response = clients.back().Get("/metrics");
    ASSERT_TRUE(response && response->status == 200) << "connection " << i;
  }

  httplib::Client another = server.NewClient();
  // Shorter than the 20 seconds from NewClient, so a scrape stuck behind the idle connections
  // fails sooner.
  another.set_read_timeout(10);
  const auto response = another.Get("/metrics");
  ASSERT_TRUE(response) << httplib::to_string(response.error());
  EXPECT_EQ(response->status, 200);

  // The idle connections are still open and serve again.
  const auto again = clients.front().Get("/metrics");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

// Gatherings that stay in their handler until the test opens the gate.
RouteHandler HeldAt(testsupport::Gate& gate) {
  return [&gate](const Request&) {
    gate.Pass();
    return Response{200, {{"Content-Type", "text/plain"}}, "gathered"};
  };
}

// With every worker in a gathering and more gatherings queued, a quick
// route, a 404 and a redirect are answered meanwhile: they never wait in
// the workers' queue.
TEST(ServerLanes, QuickRoutesAndTheTablesOwnAnswersNeverWaitForTheWorkers) {
  testsupport::Gate held;
  RouteTable routes;
  ASSERT_TRUE(routes.Add("/gather", HeldAt(held)).ok());
  ASSERT_TRUE(routes.Add("/dir/", HeldAt(held)).ok());
  ASSERT_TRUE(routes
                  .Add(
                      "/vars",
                      [](const Request&) {
                        return Response{200, {{"Content-Type", "application/json"}}, "{}"};
                      },
                      Lane::kQuick)
                  .ok());
  ServerLimits limits;
  limits.workers = 2;
  RunningServer server(std::move(routes), "127.0.0.1:0", limits);
  ASSERT_TRUE(server.listening().ok());

  const std::string get = " HTTP/1.1\r\nHost: test\r\n\r\n";
  std::vector<std::unique_ptr<testsupport::RawConnection>> gatherings;
  for (int i = 0; i < 4; ++i) {
    gatherings.push_back(std::make_unique<testsupport::RawConnection>(server.port()));
    gatherings.back()->Send("GET /gather" + get);
  }
  ASSERT_TRUE(held.WaitForArrivals(2));

  const std::pair<std::string, std::string> kQuick[] = {
      {"/vars", "HTTP/1.1 200 OK"}, {"/nowhere", "HTTP/1.1 404 Not Found"}, {"/dir", "HTTP/1.1 301 Moved Permanently"}};
  for (const auto& [path, status] : kQuick) {
    testsupport::RawConnection connection(server.port());
    connection.Send("GET " + path + get);
    EXPECT_EQ(connection.ReadAnswer().status(), status) << path;
  }
  // Kept-alive, the same connection asks again: answered on the same lane.
  testsupport::RawConnection again(server.port());
  again.Send("GET /vars" + get + "GET /nowhere" + get);
  EXPECT_EQ(again.ReadAnswer().body, "{}");
  EXPECT_EQ(again.ReadAnswer().status(), "HTTP/1.1 404 Not Found");

  held.Open();
  for (auto& gathering : gatherings) EXPECT_EQ(gathering->ReadAnswer().body, "gathered");
}

// Whether this machine can listen on the IPv6 loopback address.
bool HasIpv6Loopback() {
  // Port 0 asks the system for a free port, so a port already in use cannot make the probe fail.
  Server probe{RouteTable()};
  return probe.Listen("[::1]:0").ok();
}

TEST(ServerListen, EmptyHostMeansEveryLocalAddress) {
  RunningServer server(FixedRoutes(), ":0");
  ASSERT_TRUE(server.listening().ok()) << server.listening().message();
  ASSERT_GT(server.port(), 0);
  std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
  if (HasIpv6Loopback()) hosts.push_back("::1");
  for (const std::string& host : hosts) {
    httplib::Client client = server.NewClient(host);
    const auto response = client.Get("/metrics");
    ASSERT_TRUE(response) << host << ": " << httplib::to_string(response.error());
    EXPECT_EQ(response->status, 200) << host;
  }
}

TEST(ServerListen, NamedAndBracketedHosts) {
  std::vector<std::string> addresses = {"localhost:0", "127.0.0.1:"};
  if (HasIpv6Loopback()) addresses.push_back("[::1]:0");
  for (const std::string& address : addresses) {
    RunningServer server(FixedRoutes(), address);
    ASSERT_TRUE(server.listening().ok()) << address << ": " << server.listening().message();
    // The client takes a host without brackets or port: "localhost:0" is cut at its first colon to
    // "localhost". The bracketed form has colons inside the host, so its host is written out.
    httplib::Client client = server.NewClient(address.starts_with("[") ? "::1" : address.substr(0, address.find(':')));
    const auto response = client.Get("/metrics");
    ASSERT_TRUE(response) << address;
    EXPECT_EQ(response->status, 200) << address;
  }
}

TEST(ServerListen, FailuresSayWhy) {
  Server everywhere{RouteTable()};
  // This server never serves, but it listens until the test ends, which keeps its port taken for
  // the first two rows.
  ASSERT_TRUE(everywhere.Listen(":0").ok());
  const std::string port = std::to_string(everywhere.port());

  // Failures to look up or bind put the address after "listen tcp "; malformed addresses give
  // "listen tcp: " and then the message of ParseListenAddress. The name under .invalid is reserved
  // never to resolve.
  const std::pair<std::string, std::string> cases[] = {
      {":" + port, "listen tcp :" + port + ": bind: Address already in use"},
      // The wildcard listener takes IPv4 too.
      {"127.0.0.1:" + port, "listen tcp 127.0.0.1:" + port + ": bind: Address already in use"},
      {"192.0.2.1:0", "listen tcp 192.0.2.1:0: bind: Cannot assign requested address"},
      {"host.invalid:0", "listen tcp host.invalid:0: lookup host.invalid: "},
      {":65536", "listen tcp: address :65536: invalid port"},
      {"::1:80", "listen tcp: address ::1:80: too many colons in address"},
  };
  for (const auto& [address, error] : cases) {
    Server server{RouteTable()};
    const common::Status listening = server.Listen(address);
    ASSERT_FALSE(listening.ok()) << address;
    // Compares the beginning only, since the lookup row stops where the resolver's own text
    // follows, and that differs between systems.
    EXPECT_EQ(listening.message().substr(0, error.size()), error) << address;
  }
}

TEST(ServerListen, StopBeforeServeEndsServingAtOnce) {
  Server server{RouteTable()};
  ASSERT_TRUE(server.Listen("127.0.0.1:0").ok());
  server.Stop();
  // Serve runs on the test's own thread after Stop. If the early Stop were forgotten, this call
  // would not return and the test would hang.
  EXPECT_TRUE(server.Serve().ok());
}

// A server that the system refuses new connections tells its owner once,
// however often it retries, and serves the client that waited once there
// are descriptors again.
TEST(ServerAccepting, AShortageIsToldOnceAndTheWaitingClientServedAfterIt) {
  std::mutex mutex;
  std::condition_variable told;
  std::vector<std::string> troubles;
  RunningServer server(FixedRoutes(), "127.0.0.1:0", {}, [&](std::string_view trouble) {
    std::lock_guard lock(mutex);
    troubles.emplace_back(trouble);
    told.notify_all();
  });
  ASSERT_TRUE(server.listening().ok());
  const std::string get = "GET /metrics HTTP/1.1\r\nHost: test\r\n\r\n";
  {
    // Serving has begun, and with it the server's own descriptors.
    testsupport::RawConnection first(server.port());
    first.Send(get);
    ASSERT_EQ(first.ReadAnswer().body, "ok");
  }

  testsupport::DescriptorShortage shortage;
  testsupport::RawConnection waiting(server.port());
  ASSERT_TRUE(waiting.connected());
  waiting.Send(get);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return !troubles.empty(); }));
  }
  // Retried every 100 ms meanwhile, told nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  shortage.End();
  EXPECT_EQ(waiting.ReadAnswer().body, "ok");

  std::lock_guard lock(mutex);
  ASSERT_EQ(troubles.size(), 1u);
  const std::string prefix = "cannot accept connections, retrying: ";
  EXPECT_EQ(troubles[0].substr(0, prefix.size()), prefix);
  EXPECT_GT(troubles[0].size(), prefix.size());
}

}  // namespace
}  // namespace http
