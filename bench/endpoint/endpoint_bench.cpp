// Measures the HTTP endpoint of one or more exporter programs side by side,
// each serving a copy of the sample logs (scripts/sample-logs) on loopback:
//  - scrape latency (median and 99th percentile of sequential scrapes on a
//    kept-alive connection) with 0, 1,000 and 10,000 idle connections open;
//  - the process's CPU time while 1,000 connections sit idle;
//  - its peak resident memory with 10,000 idle connections;
//  - its CPU time per request served under `wrk -t4 -c16 -d10s` (when wrk is
//    installed): a steadier figure on a shared machine than wrk's requests
//    per second, which varies 1.5x between runs of one program.
//
// endpoint_bench [--cpu-seconds N] [--idle-cap N] NAME=PROGRAM...
// --idle-cap limits the idle connections opened for every program after the
// first (an endpoint that polls its idle connections burns several cores at
// 2,000 of them); --cpu-seconds sets the CPU window (default 30).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RawConnection;

const std::string kScrape = "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n";

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmRSS or VmHWM of `pid`, in MB.
double MemoryMb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  double kib = 0;
  while (status >> word) {
    if (word == field + ":" && status >> kib) return kib / 1024;
  }
  return 0;
}

class Exporter {
 public:
  Exporter(const std::string& program, const std::string& logs) : port_(FreePort()) {
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> words = {program, "--logpath", logs, "--telemetry.addr", address};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      RawConnection probe(port_);
      if (probe.connected()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Exporter() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  int port_;
  pid_t pid_ = -1;
};

struct Latency {
  double medianMs = 0;
  double p99Ms = 0;
};

Latency ScrapeLatency(int port, int scrapes) {
  RawConnection connection(port);
  std::vector<double> ms;
  for (int i = 0; i < scrapes; ++i) {
    const auto start = Clock::now();
    connection.Send(kScrape);
    if (connection.ReadAnswer().head.empty()) break;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// Opens connections until `idle` are open, each after one answered request.
void OpenIdle(std::vector<std::unique_ptr<RawConnection>>& idle, int port, size_t count) {
  while (idle.size() < count) {
    auto connection = std::make_unique<RawConnection>(port);
    connection->Send("GET /debug/vars HTTP/1.1\r\nHost: bench\r\n\r\n");
    if (connection->ReadAnswer().head.empty()) {
      std::fprintf(stderr, "idle connection %zu got no answer\n", idle.size());
      return;
    }
    idle.push_back(std::move(connection));
  }
}

// The exporter's CPU milliseconds per request served by a wrk run; -1
// without wrk.
double WrkCpuMsPerRequest(pid_t pid, int port) {
  const std::string command = "wrk -t4 -c16 -d10s http://127.0.0.1:" + std::to_string(port) + "/metrics 2>/dev/null";
  const double before = ProcessCpuSeconds(pid);
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  char line[512];
  long requests = 0;
  while (std::fgets(line, sizeof line, out) != nullptr) std::sscanf(line, " %ld requests in", &requests);
  pclose(out);
  if (requests == 0) return -1;
  return (ProcessCpuSeconds(pid) - before) * 1e3 / static_cast<double>(requests);
}

struct Figures {
  std::string name;
  std::vector<std::pair<size_t, Latency>> latency;
  double cpuShare = -1;
  double peakMb = -1;
  double rssMb = -1;
  double wrkCpuMs = -1;
};

Figures Measure(const std::string& name, const std::string& program, const std::string& logs, size_t idleCap,
                int cpuSeconds) {
  Figures figures{name, {}, -1, -1, -1, -1};
  Exporter exporter(program, logs);
  if (exporter.pid() <= 0) return figures;
  figures.wrkCpuMs = WrkCpuMsPerRequest(exporter.pid(), exporter.port());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (const size_t count : {size_t{0}, size_t{1000}, size_t{10000}}) {
    if (count > idleCap) break;
    OpenIdle(idle, exporter.port(), count);
    if (idle.size() < count) break;
    figures.latency.emplace_back(count, ScrapeLatency(exporter.port(), 300));
    if (count == 1000) {
      const double before = ProcessCpuSeconds(exporter.pid());
      std::this_thread::sleep_for(std::chrono::seconds(cpuSeconds));
      figures.cpuShare = (ProcessCpuSeconds(exporter.pid()) - before) / cpuSeconds;
    }
    if (count == 10000) {
      figures.peakMb = MemoryMb(exporter.pid(), "VmHWM");
      figures.rssMb = MemoryMb(exporter.pid(), "VmRSS");
    }
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  int cpuSeconds = 30;
  size_t idleCap = 10000;
  std::vector<std::pair<std::string, std::string>> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--cpu-seconds" && i + 1 < argc) {
      cpuSeconds = std::atoi(argv[++i]);
    } else if (argument == "--idle-cap" && i + 1 < argc) {
      idleCap = std::strtoul(argv[++i], nullptr, 10);
    } else if (const size_t equals = argument.find('='); equals != std::string::npos) {
      programs.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    } else {
      std::fprintf(stderr, "usage: endpoint_bench [--cpu-seconds N] [--idle-cap N] NAME=PROGRAM...\n");
      return 2;
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr, "usage: endpoint_bench [--cpu-seconds N] [--idle-cap N] NAME=PROGRAM...\n");
    return 2;
  }

  const std::filesystem::path logs =
      std::filesystem::temp_directory_path() / ("endpoint_bench." + std::to_string(getpid()));
  // Dated as on a server, so that the newest sample is the file served.
  const std::string copy = "bash " SENTROVA_SOURCE_DIR "/scripts/sample-logs " + logs.string() + " >/dev/null";
  if (std::system(copy.c_str()) != 0) {
    std::fprintf(stderr, "cannot copy the sample logs to %s\n", logs.c_str());
    return 1;
  }
  std::vector<Figures> all;
  for (size_t i = 0; i < programs.size(); ++i) {
    all.push_back(
        Measure(programs[i].first, programs[i].second, logs.string() + "/", i == 0 ? 10000 : idleCap, cpuSeconds));
  }
  std::filesystem::remove_all(logs);

  std::printf("%-10s %6s %12s %12s\n", "program", "idle", "median ms", "p99 ms");
  for (const Figures& figures : all) {
    for (const auto& [idle, latency] : figures.latency) {
      std::printf("%-10s %6zu %12.3f %12.3f\n", figures.name.c_str(), idle, latency.medianMs, latency.p99Ms);
    }
  }
  std::printf("\n%-10s %22s %26s %20s\n", "program", "CPU, 1,000 idle (%)", "RSS/peak, 10,000 idle (MB)",
              "wrk: CPU ms/request");
  for (const Figures& figures : all) {
    const std::string memory = figures.peakMb < 0 ? "-"
                                                  : std::to_string(static_cast<int>(figures.rssMb)) + " / " +
                                                        std::to_string(static_cast<int>(figures.peakMb));
    std::printf("%-10s %22.2f %26s %20.4f\n", figures.name.c_str(), figures.cpuShare * 100, memory.c_str(),
                figures.wrkCpuMs);
  }
  return 0;
}
