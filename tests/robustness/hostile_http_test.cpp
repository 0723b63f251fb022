// The real exporter against clients that no scrape should suffer from:
// crowds of idle connections, pipelined scrapes, requests whose headers or
// bodies never end, clients that reset before they are accepted, and crowds
// larger than the descriptors the exporter may hold, and the health check
// beside slow scrapes. (SENTROVA_EXPORTER_UNDER_TEST runs the Windows program
// under Wine instead; wine_hostile_http_test.sh does that for the idle,
// pipelining, reset and health-check tests.)

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "support/running_exporter.h"

namespace robustness {
namespace {

using testsupport::ExporterOptions;
using testsupport::ProcessMemory;
using testsupport::RunningExporter;
using testsupport::TempDir;
using testsupport::WriteFile;

using testsupport::RawAnswer;
using testsupport::RawConnection;

constexpr long kOld = 1689300000;

// User and system CPU time of process `pid` so far, in seconds; 0 when gone.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t afterName = stat.rfind(')');
  if (afterName == std::string::npos) return 0;
  std::istringstream fields(stat.substr(afterName + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Fields 3 to 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU time of the exporter, and under Wine of the wineserver processes
// as well, which carry the waiting of the program's sockets.
double ExporterCpuSeconds(pid_t exporter) {
  double seconds = CpuSeconds(exporter);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return seconds;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || pid == exporter) continue;
    std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "wineserver") seconds += CpuSeconds(pid);
  }
  closedir(proc);
  return seconds;
}

int ThreadCount(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string field;
  int threads = 0;
  while (status >> field) {
    if (field == "Threads:" && status >> threads) break;
  }
  return threads;
}

struct Served {
  explicit Served(ExporterOptions options = {}) : logs(dir.path() + "/logs/") {
    mkdir(logs.c_str(), 0755);
    WriteFile(logs + "a.txt", "header\n0 7/14/2023 12:32:00.194 AM\tCam1    \tMOTION_A 1\n", kOld);
    exporter = std::make_unique<RunningExporter>(logs, options);
  }

  TempDir dir;
  std::string logs;
  std::unique_ptr<RunningExporter> exporter;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: exporter\r\n\r\n"; }

TEST(HostileHttp, IdleKeptAliveConnectionsTakeNoCpuNorThreadsAndHoldUpNoScrape) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  constexpr int kIdle = 500;
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConnection>(served.exporter->port()));
    ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
    idle.back()->Send(Get("/debug/vars"));
    ASSERT_EQ(idle.back()->ReadAnswer().status(), "HTTP/1.1 200 OK") << "connection " << i;
  }

  // No thread per connection: the number stays that of an exporter at rest
  // (Wine adds a few threads of its own).
  EXPECT_LT(ThreadCount(served.exporter->pid()), 24);

  const double before = ExporterCpuSeconds(served.exporter->pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double share = (ExporterCpuSeconds(served.exporter->pid()) - before) / elapsed;
  EXPECT_LT(share, 0.05) << kIdle << " idle connections took " << share * 100 << "% of a core";

  RawConnection fresh(served.exporter->port());
  fresh.Send(Get("/metrics"));
  const RawAnswer scrape = fresh.ReadAnswer();
  EXPECT_EQ(scrape.status(), "HTTP/1.1 200 OK");
  EXPECT_NE(scrape.body.find("sentrova_triggers{camera=\"Cam1\"} 1"), std::string::npos) << scrape.body;
  idle.front()->Send(Get("/metrics"));
  EXPECT_EQ(idle.front()->ReadAnswer().status(), "HTTP/1.1 200 OK");
}

TEST(HostileHttp, PipelinedScrapesAreAnsweredInOrder) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  constexpr int kRequests = 300;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += Get(i % 2 == 0 ? "/metrics" : "/debug/vars");
  RawConnection connection(served.exporter->port());
  ASSERT_EQ(connection.Send(requests), requests.size());
  for (int i = 0; i < kRequests; ++i) {
    const RawAnswer answer = connection.ReadAnswer();
    ASSERT_EQ(answer.status(), "HTTP/1.1 200 OK") << "answer " << i;
    const std::string type = answer.Header("Content-Type");
    EXPECT_EQ(type.substr(0, 10), i % 2 == 0 ? "text/plain" : "applicatio") << "answer " << i;
  }
}

TEST(HostileHttp, EndlessHeadersAndBodiesAreRefusedWithMemoryBounded) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  const std::string endless(64 << 20, 'x');
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'b') + "\r\n";
  std::string chunks;
  for (int i = 0; i < 64; ++i) chunks += chunk;
  const std::pair<std::string, std::string> kCases[] = {
      {"GET /" + endless, "HTTP/1.1 414"},
      {"GET /metrics HTTP/1.1\r\nX-Big: " + endless, "HTTP/1.1 431"},
      {"GET /metrics HTTP/1.1\r\nX-Many: y\r\n" + std::string(1 << 20, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n" + endless, "HTTP/1.1 413"},
      {"POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, "HTTP/1.1 413"},
      {"POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;" + endless, "HTTP/1.1 400"},
  };
  for (const auto& [request, status] : kCases) {
    SCOPED_TRACE(request.substr(0, 60));
    RawConnection connection(served.exporter->port());
    connection.Send(request);
    EXPECT_EQ(connection.ReadHead().substr(0, status.size()), status);
  }
  RawConnection after(served.exporter->port());
  after.Send(Get("/metrics"));
  EXPECT_EQ(after.ReadAnswer().status(), "HTTP/1.1 200 OK");
  // Each request above, read whole, would take far more.
  EXPECT_LT(ProcessMemory(served.exporter->pid()).peak, 200e6);
}

// Lets this process open as many connections as its hard limit allows.
void RaiseOwnDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// As port scanners and some load balancers do: connect, then reset.
TEST(HostileHttp, ClientsThatResetBeforeTheyAreAcceptedDoNotEndServing) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  for (int i = 0; i < 300; ++i) RawConnection(served.exporter->port()).Reset();
  RawConnection after(served.exporter->port());
  after.Send(Get("/metrics"));
  EXPECT_EQ(after.ReadAnswer().status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(served.exporter->Alive());
}

// Port scanners by the hundred a second, connecting and resetting before
// they are accepted: scrapes are answered meanwhile, and accepting never
// pauses, which it would say with a "cannot accept" line.
TEST(HostileHttp, AStormOfResetsBeforeAcceptNeverPausesAccepting) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  std::atomic<bool> storming{true};
  std::thread storm([&] {
    auto next = std::chrono::steady_clock::now();
    while (storming) {
      RawConnection(served.exporter->port()).Reset();
      next += std::chrono::milliseconds(2);
      std::this_thread::sleep_until(next);
    }
  });
  for (int i = 0; i < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    RawConnection scrape(served.exporter->port());
    scrape.Send(Get("/metrics"));
    EXPECT_EQ(scrape.ReadAnswer().status(), "HTTP/1.1 200 OK") << "scrape " << i;
  }
  storming = false;
  storm.join();
  const std::string output = served.exporter->Output();
  EXPECT_EQ(output.find("cannot accept"), std::string::npos) << output;
}

// With passes made slow by a log directory of 30,000 entries (a pass looks
// at each to find the newest file, one pass at a time; under Wine 0.25 s),
// every request worker in one and twice as many scrapes queued behind them,
// /debug/vars is answered before the scrapes that wait for a worker: fewer
// scrapes than there are workers were answered before it.
TEST(HostileHttp, DebugVarsIsAnsweredBeforeTheScrapesQueuedBehindSlowPasses) {
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(WriteFile(served.logs + "old" + std::to_string(i) + ".txt", "", kOld - 1));
  }
  constexpr int kWorkers = 4;
  constexpr int kScrapes = 3 * kWorkers;
  std::vector<std::unique_ptr<RawConnection>> connections;  // the scrapes, then /debug/vars
  for (int i = 0; i <= kScrapes; ++i) {
    connections.push_back(std::make_unique<RawConnection>(served.exporter->port()));
    connections.back()->Send(Get(i < kScrapes ? "/metrics" : "/debug/vars"));
  }
  std::atomic<int> answered{0};
  std::vector<int> place(connections.size(), -1);  // among the answers, from 0
  std::vector<std::thread> readers;
  for (size_t i = 0; i < connections.size(); ++i) {
    readers.emplace_back([&, i] {
      if (connections[i]->ReadAnswer().status() == "HTTP/1.1 200 OK") place[i] = answered++;
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < kScrapes; ++i) EXPECT_GE(place[i], 0) << "scrape " << i << " unanswered";
  ASSERT_GE(place[kScrapes], 0) << "/debug/vars unanswered";
  EXPECT_LT(place[kScrapes], kWorkers) << "scrapes answered before /debug/vars";
}

// More connections than the exporter may hold descriptors for, each sending
// its scrape at once: the connections beyond the cap wait in the system's
// backlog, and the scrape pass still has the descriptors for its files.
TEST(HostileHttp, ACrowdLargerThanTheDescriptorLimitIsServedWithoutErrors) {
  RaiseOwnDescriptorLimit();
  ExporterOptions options;
  options.maxOpenFiles = 256;
  Served served(options);
  ASSERT_EQ(served.exporter->failure(), "");
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 1000; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(served.exporter->port()));
    ASSERT_TRUE(crowd.back()->connected()) << "connection " << i;
    crowd.back()->Send(Get("/metrics"));
  }
  int served200 = 0, withoutErrors = 0;
  for (auto& connection : crowd) {
    const RawAnswer answer = connection->ReadAnswer();
    served200 += answer.status() == "HTTP/1.1 200 OK" ? 1 : 0;
    withoutErrors +=
        answer.body.find("\nsentrova_exporter_errors{function=\"Sentrova\"} 0\n") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(served200, 1000);
  EXPECT_EQ(withoutErrors, 1000);
}

// 64 KiB of header fields of four bytes each, never finished: the parser
// would keep each field in a node twenty times its size.
TEST(HostileHttp, TinyHeaderFieldsAreRefusedWithMemoryBounded) {
  RaiseOwnDescriptorLimit();
  Served served;
  ASSERT_EQ(served.exporter->failure(), "");
  std::string fields = "GET /metrics HTTP/1.1\r\n";
  while (fields.size() < 64 * 1024 - 4) fields += "a:\r\n";
  std::vector<std::unique_ptr<RawConnection>> holders;
  for (int i = 0; i < 1000; ++i) {
    holders.push_back(std::make_unique<RawConnection>(served.exporter->port()));
    holders.back()->Send(fields);
  }
  EXPECT_EQ(holders.back()->ReadHead().substr(0, 12), "HTTP/1.1 431");
  RawConnection after(served.exporter->port());
  after.Send(Get("/metrics"));
  EXPECT_EQ(after.ReadAnswer().status(), "HTTP/1.1 200 OK");
  EXPECT_LT(ProcessMemory(served.exporter->pid()).peak, 250e6);
}

}  // namespace
}  // namespace robustness
