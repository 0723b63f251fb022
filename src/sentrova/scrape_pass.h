#pragma once
// The scrape pass: under the parser lock, reads the lines added to the
// newest log file since the last pass, classifies them, and sends the
// samples of the whole parser state, the exporter-error sample and the
// collector-duration sample.
//
// Reading resumes where the last pass stopped while the newest file keeps
// its name and still holds the last line read at the remembered offset;
// otherwise the file is read from its start. Line 1 of a file is never
// classified, nor a line equal to the one handed on just before it. When
// another file becomes the newest, what was added to the previous one is
// read first. A previous file that is gone is left silently; one that is
// there but cannot be opened loses its unread rest to the newest file,
// with an "error" line and the exporter-error sample 1 in that pass.
//
// Only regular files are read, each only up to the size it had when the
// pass opened it, so that every pass ends: a newest entry of another kind
// (a subdirectory, a FIFO, a device, a socket) is passed over and the file
// read before is read on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "metric_info/metric_info.h"
#include "metrics/collector.h"
#include "metrics/task_pool.h"
#include "platform/filesystem.h"
#include "sentrova/parser_state.h"

namespace sentrova {

// How a pass reads. A pass with more than `parallelAbove` new bytes in the
// files it reads, on a machine with more than one usable processor, has
// their lines classified in chunks of `chunkBytes` on `threads` threads of
// `pool`; the outcome is the same as read one line after the other. It
// lists, opens and reads the log files through `fileSystem`.
struct PassReading {
  uint64_t parallelAbove;
  size_t chunkBytes;
  metrics::TaskPool* pool;  // ReadingPool() when null
  size_t threads;
  platform::FileSystem* fileSystem = nullptr;  // SystemFileSystem() when null

  // The program's choice: the pool of the pass, made on its first use, one
  // thread per usable processor, and the system's file system.
  static PassReading Default();
};

// The collection function of catalogue entry 1, over the process-wide
// parser state. `logpath` ends with a path separator; entry names are
// appended to it.
void Sentrova(metrics::MetricSink& ch, const metric_info::MetricInfo& m,
              const std::vector<metric_info::MetricInfo>& SecMet, const std::string& logpath);

// One pass over `state`.
void ScrapePass(ParserState& state, metrics::MetricSink& ch, const metric_info::MetricInfo& m,
                const std::vector<metric_info::MetricInfo>& secMet, const std::string& logpath,
                const PassReading& reading = PassReading::Default());

}  // namespace sentrova
