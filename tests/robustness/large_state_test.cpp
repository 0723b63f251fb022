// The real exporter with the state of a large site (100,000 cameras, an
// answer of some 32 MB; or 20,000 and some 6 MB) against clients that do not
// read their answers, and what it keeps resident after a burst of scrapes.
// Resident figures mean little under the sanitizers, so these tests are not
// built there. (wine_large_state_test.sh runs the budget's test with many
// clients against the Windows program under Wine.)

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"
#include "support/running_exporter.h"

namespace robustness {
namespace {

using testsupport::MemoryFigures;
using testsupport::ProcessMemory;
using testsupport::RawAnswer;
using testsupport::RawConnection;
using testsupport::RunningExporter;
using testsupport::TempDir;

constexpr double kBudget = 256 << 20;  // what all connections together may hold
constexpr int kWorkers = 4;

// Five series per camera: an AI result and its count, a camera status, a
// trigger and a push notification.
struct LargeSite {
  explicit LargeSite(int cameras = 100000) : logs(dir.path() + "/logs/") {
    mkdir(logs.c_str(), 0755);
    std::ofstream log(logs + "20261220_0.txt");
    for (int i = 0; i < cameras; ++i) {
      const std::string camera = "Cam" + std::to_string(1000000 + i).substr(1);
      log << "0 \t12/20/2026 1:00:00.000 AM\t" << camera << "\tAI: person:" << 40 + i % 60 << "% [1,2 3,4] "
          << 50 + i % 900 << "ms\n"
          << "0 \t12/20/2026 1:00:00.100 AM\t" << camera << "\tMOTION seq " << i << "\n"
          << "0 \t12/20/2026 1:00:00.200 AM\t" << camera << "\tPush: sent to phone\n";
    }
    log.close();
    exporter = std::make_unique<RunningExporter>(logs);
  }

  // One scrape on a connection of its own, read whole; its body's size.
  std::size_t Scrape() const {
    httplib::Client client = exporter->NewClient();
    const auto response = client.Get("/metrics");
    return response && response->status == 200 ? response->body.size() : 0;
  }

  static constexpr const char* kGet = "GET /metrics HTTP/1.1\r\nHost: exporter\r\n\r\n";
  TempDir dir;
  std::string logs;
  std::unique_ptr<RunningExporter> exporter;
};

// `clients` that ask and never read, on a site of `cameras`: what the exporter
// holds of their answers stays within the budget, and so the peak within
// what the budget and the workers' gatherings with their answers take.
void ExpectNonReadersHeldToTheBudget(int cameras, int clients) {
  LargeSite site(cameras);
  ASSERT_EQ(site.exporter->failure(), "");
  const double idle = ProcessMemory(site.exporter->pid()).resident;
  const double answer = static_cast<double>(site.Scrape());
  ASSERT_GT(answer, cameras * 200.0);
  // What one gathering with its answer takes beyond the idle state, at most.
  const double gathering = ProcessMemory(site.exporter->pid()).peak - idle;

  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < clients; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(site.exporter->port()));
    stalled.back()->Send(LargeSite::kGet);
  }
  // Answered after every request before it: all have been gathered.
  EXPECT_GT(static_cast<double>(site.Scrape()), 0.9 * answer);
  const double peak = ProcessMemory(site.exporter->pid()).peak;
  // Beside the answers within the budget, each worker gathers and answers.
  EXPECT_LE(peak, idle + kBudget + kWorkers * (gathering + answer))
      << "idle " << idle << ", one gathering " << gathering << ", answer " << answer;
  EXPECT_TRUE(site.exporter->Alive());
}

TEST(LargeState, ClientsThatDoNotReadTheirAnswersAreHeldToTheBudget) { ExpectNonReadersHeldToTheBudget(100000, 16); }

// Their answers together more than twice the budget: those the budget closes
// let go of their answers at once, also where a pending write would hold one.
TEST(LargeState, ManyClientsThatDoNotReadTheirAnswersAreHeldToTheBudget) {
  ExpectNonReadersHeldToTheBudget(20000, 100);
}

TEST(LargeState, MemoryIsGivenBackAfterABurstOfScrapes) {
  LargeSite site;
  ASSERT_EQ(site.exporter->failure(), "");
  const double before = ProcessMemory(site.exporter->pid()).resident;
  std::vector<std::thread> burst;
  for (int i = 0; i < 8; ++i) burst.emplace_back([&site] { EXPECT_GT(site.Scrape(), 20e6); });
  for (std::thread& scrape : burst) scrape.join();
  // The memory goes back once the server is quiet again, on a worker.
  double after = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    after = ProcessMemory(site.exporter->pid()).resident;
    if (after <= 1.5 * before) break;
  }
  EXPECT_LE(after, 1.5 * before) << "idle before the burst " << before;
}

}  // namespace
}  // namespace robustness
