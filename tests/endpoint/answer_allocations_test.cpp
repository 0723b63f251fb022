// The heap allocations of one answer of the metrics route, counted by this
// program's own operator new: they must not grow with the series. A large
// site's answer is half a million series; an allocation for each (a list of
// labels per sample, say) is as many trips through the heap per scrape, and
// where the heap serialises them, concurrent scrapes queue on its lock.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "endpoint/metrics_handler.h"
#include "endpoint/metrics_registry.h"
#include "support/files.h"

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

namespace endpoint {
namespace {

// Cameras `from` to `to` - 1, five series each: an AI result and its count,
// a camera status, a trigger and a push notification.
void AppendCameras(const std::string& path, int from, int to) {
  std::ofstream log(path, std::ios::app);
  for (int i = from; i < to; ++i) {
    const std::string camera = "Cam" + std::to_string(1000000 + i).substr(1);
    log << "0 \t12/20/2026 1:00:00.000 AM\t" << camera << "\tAI: person:" << 40 + i % 60 << "% [1,2 3,4] "
        << 50 + i % 900 << "ms\n"
        << "0 \t12/20/2026 1:00:00.100 AM\t" << camera << "\tMOTION seq " << i << "\n"
        << "0 \t12/20/2026 1:00:00.200 AM\t" << camera << "\tPush: sent to phone\n";
  }
}

TEST(AnswerAllocations, DoNotGrowWithTheSeries) {
  testsupport::TempDir dir;
  const std::string log = dir.path() + "/20261220_0.txt";
  std::ofstream(log) << "0 \t12/20/2026 12:00:00.000 AM\tApp\tLog file started\n"
                     << "0 \t12/20/2026 12:00:00.001 AM\tApp\tmarker\n";
  const MetricsHandler handler(NewRegistry(dir.path() + "/"));

  const std::string proto = "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=";
  const struct {
    const char* what;
    http::Request request;
  } cases[] = {
      {"text", {"GET", "/metrics", {}}},
      {"text, gzip", {"GET", "/metrics", {{"Accept-Encoding", "gzip"}}}},
      {"protobuf", {"GET", "/metrics", {{"Accept", proto + "delimited"}}}},
      {"protobuf text", {"GET", "/metrics", {{"Accept", proto + "text"}}}},
      {"protobuf compact text", {"GET", "/metrics", {{"Accept", proto + "compact-text"}}}},
  };
  // The allocations of each answer, the body made and freed, on a state
  // that the pass has read whole before.
  const auto countAnswers = [&] {
    std::vector<size_t> counts;
    (void)handler.Serve(cases[0].request);
    for (const auto& c : cases) {
      const size_t before = allocations.load();
      { EXPECT_EQ(handler.Serve(c.request).status, 200) << c.what; }
      counts.push_back(allocations.load() - before);
    }
    return counts;
  };

  constexpr int kFew = 2000;
  constexpr int kMany = 10000;  // 40,000 series more
  AppendCameras(log, 0, kFew);
  const std::vector<size_t> few = countAnswers();
  AppendCameras(log, kFew, kMany);
  const std::vector<size_t> many = countAnswers();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Beyond a few blocks more as the gathering's memory and the body grow,
    // the same work: one allocation per 1,000 extra series is already far
    // too many.
    EXPECT_LE(many[i], few[i] + 40) << cases[i].what << ": " << few[i] << " allocations for " << 5 * kFew << " series, "
                                    << many[i] << " for " << 5 * kMany;
  }
}

}  // namespace
}  // namespace endpoint
