#pragma once
// Runs the real exporter executable as a child process with its standard
// output and standard error captured, for the tests of the whole program.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Everything a finished run wrote and how it ended.
struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;     // when it exited by itself
  bool killed = false;     // ended by a signal, ours or another
  bool timedOut = false;   // we killed it because it ran too long
};

class ExporterProcess {
 public:
  // Starts the executable at `program` with `arguments` (program path not
  // included), standard input from /dev/null.
  ExporterProcess(const std::string& program, const std::vector<std::string>& arguments);
  // Kills the child if it still runs, and reaps it.
  ~ExporterProcess();
  ExporterProcess(const ExporterProcess&) = delete;
  ExporterProcess& operator=(const ExporterProcess&) = delete;

  // Reads output until `ready` holds for standard output so far, the
  // child closes its output, or `timeout` passes. Returns whether `ready`
  // held.
  bool waitForOutput(const std::function<bool(const std::string& out)>& ready, std::chrono::milliseconds timeout);

  // Sends SIGTERM now.
  void terminate();

  // Reads the rest of the output and waits for the child to end, killing
  // it once `timeout` has passed.
  RunResult finish(std::chrono::milliseconds timeout);

 private:
  // Reads what is available within `budget`; false once both streams closed.
  bool readSome(std::chrono::milliseconds budget);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
  RunResult result_;
};

// Runs the exporter binary under test to its end (at most `timeout`).
RunResult RunExporter(const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Standard output with the time stamp taken off every logger line, so that
// each line begins with its "[level] - ".
std::string WithoutTimeStamps(const std::string& out);

}  // namespace e2e
