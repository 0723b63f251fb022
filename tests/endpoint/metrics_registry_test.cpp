/*
 * Checks that MustRegister returns for a valid collector, and that for an invalid one it logs an
 * error and then ends the process. The log goes through an event log that writes to standard
 * error, the stream that a death test matches.
 */
#include "endpoint/metrics_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logging/svlogger.h"
#include "metrics/desc.h"
#include "platform/event_log.h"

namespace endpoint {
namespace {

using metrics::DescPtr;
using metrics::NewDesc;

// A collector that announces `descs` and sends nothing.
class DescribingCollector final : public metrics::Collector {
 public:
  explicit DescribingCollector(std::vector<DescPtr> descs) : descs_(std::move(descs)) {}
  void Describe(metrics::DescSink& sink) override {
    for (const DescPtr& desc : descs_) sink.Send(desc);
  }
  void Collect(metrics::MetricSink&) override {}

 private:
  std::vector<DescPtr> descs_;
};

// An event log that writes each event to standard error at once, where a
// death test reads it.
class StderrEventLog final : public platform::EventLog {
 public:
  // Installs itself for the whole process, so the destructor must take it out again or the logger
  // would keep a pointer to a destroyed object.
  StderrEventLog() { logging::UseEventLog(this); }
  ~StderrEventLog() override { logging::UseEventLog(nullptr); }
  common::Result<std::unique_ptr<platform::EventLogWriter>> Open(const std::string&) override {
    return std::unique_ptr<platform::EventLogWriter>(std::make_unique<Writer>());
  }

 private:
  struct Writer final : platform::EventLogWriter {
    common::Status Info(uint32_t, const std::string&) override { return {}; }
    common::Status Warning(uint32_t, const std::string&) override { return {}; }
    common::Status Error(uint32_t, const std::string& message) override {
      std::fprintf(stderr, "event log error: %s\n", message.c_str());
      return {};
    }
    common::Status Close() override { return {}; }
  };
};

TEST(MustRegisterDeathTest, LogsTheRefusalAsAnErrorBeforeItEndsTheProcess) {
  metrics::Registry registry;
  // A valid descriptor first, to show that the death below comes from the name and not from
  // MustRegister as such.
  MustRegister(registry, std::make_shared<DescribingCollector>(std::vector<DescPtr>{NewDesc("fine", "h", {})}));
  // The block runs in a child process, so the event log is installed there and not in the test
  // program itself. The hyphen makes the name invalid. The pattern is a regular expression, hence
  // the escaped braces.
  EXPECT_DEATH(
      {
        StderrEventLog log;
        MustRegister(registry,
                     std::make_shared<DescribingCollector>(std::vector<DescPtr>{NewDesc("bad-name", "h", {})}));
      },
      "event log error: registering a collector failed: descriptor Desc\\{fqName: \"bad-name\".* is invalid");
}

}  // namespace
}  // namespace endpoint
