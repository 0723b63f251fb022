#pragma once
// The scrape pass over many new bytes: their lines are classified in chunks
// on the threads of a pool of the pass's own, each chunk into a parser
// state of its own, and the chunks' changes and messages are merged into
// the parser state in file order. The outcome is exactly that of reading
// them one after the other.

#include <cstddef>
#include <string>

#include "common/status.h"
#include "metrics/task_pool.h"
#include "platform/filesystem.h"
#include "sentrova/classifying_sink.h"
#include "sentrova/log_reader.h"

namespace sentrova {

struct ParallelReading {
  metrics::TaskPool& pool;
  size_t threads;     // chunks classified at once
  size_t chunkBytes;  // bytes read for one chunk
};

// Reads the new lines of `file` as ReadNewLines(file, position, onChanged,
// sink) does. At most 2 x threads chunks are held at a time. The pool's
// threads write no message themselves: each chunk's are written when it is
// merged. The caller holds the lock of sink.state().
common::Status ReadNewLinesInParallel(platform::ReadableFile& file, ReadPosition& position, OnChangedFile onChanged,
                                      ClassifyingSink& sink, const ParallelReading& how);

// One thread per processor that the process may use, made on first use and
// never ended: only the pass holding the parser lock uses them, so a pass
// finds them all idle, whatever the gatherings on the collection pool hold.
metrics::TaskPool& ReadingPool();

}  // namespace sentrova
