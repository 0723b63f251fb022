// The heap allocations of a large gathering and of the answers made from
// it, counted by this program's own operator new: per gathering
// (Registry::Gather, its result freed) and per answer of the metrics route
// (MetricsHandler::Serve, the body made and freed) in text, gzip and
// protobuf, each with its time. The state is that of CAMERAS cameras with
// five series each, from a log in a temporary folder that the registry
// has read before anything is counted.
//
// answer_allocations_bench [CAMERAS] (default 100000)
//
// Standard C++ and the program's public interfaces only, so that the same
// file builds against an older tree and for Windows, to run under Wine:
//   bash scripts/build-windows -DSENTROVA_BUILD_BENCHMARKS=ON
//   cmake --build build-windows --target answer_allocations_bench -j 8
//   wine build-windows/bench/answer_allocations/answer_allocations_bench.exe

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "endpoint/metrics_handler.h"
#include "endpoint/metrics_registry.h"

namespace {

std::atomic<size_t> allocations{0};

void* Allocate(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// malloc's block with room before the aligned one for where it begins.
void* AllocateAligned(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  char* const raw = static_cast<char*>(Allocate(size + align + sizeof(void*)));
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  void** const block = reinterpret_cast<void**>((first + align - 1) / align * align);
  block[-1] = raw;
  return block;
}

void FreeAligned(void* block) {
  if (block != nullptr) std::free(static_cast<void**>(block)[-1]);
}

}  // namespace

// The nothrow forms and the sized aligned ones call these.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { FreeAligned(block); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeAligned(block); }

namespace {

// Five series per camera: an AI result and its count, a camera status, a
// trigger and a push notification.
void WriteLog(const std::filesystem::path& path, int cameras) {
  std::ofstream log(path);
  log << "0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n";
  for (int i = 0; i < cameras; ++i) {
    char camera[16];
    std::snprintf(camera, sizeof camera, "Cam%06d", i);
    log << "0 \t12/20/2026 1:00:00.000 AM\t" << camera << "\tAI: person:" << 40 + i % 60 << "% [1,2 3,4] "
        << 50 + i % 900 << "ms\n"
        << "0 \t12/20/2026 1:00:00.100 AM\t" << camera << "\tMOTION seq " << i << "\n"
        << "0 \t12/20/2026 1:00:00.200 AM\t" << camera << "\tPush: sent to phone\n";
  }
}

// Runs `work` three times and prints the allocations of the last run, with
// its time; the first runs grow what is reused from one run to the next.
void Row(const char* what, size_t series, const std::function<void()>& work) {
  size_t counted = 0;
  double seconds = 0;
  for (int round = 0; round < 3; ++round) {
    const size_t before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    counted = allocations.load() - before;
  }
  std::printf("%-10s %12zu %16.4f %10.0f\n", what, counted, double(counted) / series, seconds * 1e3);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int cameras = argc > 1 ? std::atoi(argv[1]) : 100000;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sentrova-allocations-" + std::to_string(cameras));
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteLog(dir / "20261220_0.txt", cameras);

  const auto registry = endpoint::NewRegistry((dir / "").string());
  const endpoint::MetricsHandler handler(registry);
  // The first gathering reads the log, and exports each AI result once more.
  (void)registry->Gather();
  size_t series = 0;
  for (const auto& family : registry->Gather().families) series += family.samples.size();

  std::printf("%zu series\n%-10s %12s %16s %10s\n", series, "what", "allocations", "per series", "ms");
  Row("gathering", series, [&] { (void)registry->Gather(); });
  const std::string proto =
      "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited";
  const struct {
    const char* what;
    http::Request request;
  } answers[] = {
      {"text", {"GET", "/metrics", {}}},
      {"gzip", {"GET", "/metrics", {{"Accept-Encoding", "gzip"}}}},
      {"protobuf", {"GET", "/metrics", {{"Accept", proto}}}},
  };
  for (const auto& answer : answers) Row(answer.what, series, [&] { (void)handler.Serve(answer.request); });
  fs::remove_all(dir);
  return series > 0 ? 0 : 1;
}
