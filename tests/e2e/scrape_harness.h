#pragma once
// For the tests of scrapes: a temporary log directory whose files get the
// modification times a test chooses, the exporter running on it as a child
// process, and scrapes of its metrics over HTTP.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/exporter_process.h"
#include "metrics/family.h"
#include "support/temp_dir.h"

namespace e2e {

// A temporary directory, removed with everything in it at the end.
class LogDir {
 public:
  LogDir();

  // The directory with a "/" at its end, as --logpath takes it.
  const std::string& path() const { return path_; }

  // Replaces the file `name` by `content`, modified at `seconds` and
  // `nanoseconds` since 1970.
  void Write(const std::string& name, std::string_view content, int64_t seconds, long nanoseconds = 0) const;
  // Adds `content` at the end of the file `name`, then sets its time.
  void Append(const std::string& name, std::string_view content, int64_t seconds) const;
  void MakeDirectory(const std::string& name, int64_t seconds) const;
  void MakeFifo(const std::string& name, int64_t seconds) const;
  // A local socket, bound once and closed again.
  void MakeSocket(const std::string& name, int64_t seconds) const;
  // A symbolic link to `target`; its time is the target's.
  void MakeSymlink(const std::string& name, const std::string& target) const;
  void Remove(const std::string& name) const;

 private:
  void SetTime(const std::string& name, int64_t seconds, long nanoseconds) const;

  testsupport::TempDir dir_;
  std::string path_;
};

// The text samples of one family: the label pairs "name=value" joined by
// "," in the order written (by label name), mapped to the value.
using Samples = std::map<std::string, double>;

struct Scrape {
  int status = 0;
  std::string body;
  std::vector<metrics::MetricFamily> families;  // in the order written

  // The samples of the family `name`; empty when it is not in the body.
  Samples Of(std::string_view name) const;
  // The names of the families written, in order, of those that begin with
  // `prefix`.
  std::vector<std::string> FamilyNames(std::string_view prefix = "sentrova_") const;
};

// The exporter serving the log directory `logpath` on a free loopback
// port. When the constructor returns, it listens and its start-up pass
// has run.
class RunningExporter {
 public:
  explicit RunningExporter(const std::string& logpath);

  // GET /metrics; the body is read as text exposition when the status is 200.
  Scrape Get();
  // GET /metrics with the header Accept: `accept`; the body is left as sent.
  Scrape GetRaw(const std::string& accept);
  // Standard output so far, time stamps taken off.
  std::string Output();

 private:
  bool Start(const std::string& logpath);

  int port_ = 0;
  std::unique_ptr<ExporterProcess> process_;
};

// A complete error line of the server whose message is `text`: the
// exporter counts it under sentrova_logerror{error="<text>"}.
std::string ErrorLine(std::string_view text);

}  // namespace e2e
