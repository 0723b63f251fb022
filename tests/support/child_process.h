#pragma once
// A program run as a child process for a test: its standard output and
// standard error captured through pipes or written to files, and the child
// killed and reaped on every way out of the test.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Everything a finished run wrote and how it ended.
struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;    // when it exited by itself
  bool killed = false;    // ended by a signal, ours or another
  int signal = 0;         // that signal
  bool timedOut = false;  // we killed it because it ran too long
};

// What the child gets as its standard output.
enum class StandardOutput {
  kCaptured,           // read by this process, or written to outputFile
  kPipeWithoutReader,  // a pipe whose read end is closed before the start
  kClosed,             // descriptor 1 closed, as by the shell's 1>&-
};

struct ProcessOptions {
  // When both are set, standard output and standard error are appended to
  // these files (a long run logs more than a pipe holds) and the result
  // holds no output.
  std::string outputFile;
  std::string errorFile;
  // Run it as the user "nobody" when this process is root, so that
  // permission bits keep it out as they would keep out a service account.
  bool unprivileged = false;
  StandardOutput standardOutput = StandardOutput::kCaptured;
  // When set, the child's limit of open descriptors, soft and hard.
  std::size_t maxOpenFiles = 0;
  // Standard input a pipe that WriteInput() writes to, instead of
  // /dev/null.
  bool pipeInput = false;
};

// The user id of "nobody", whom unprivileged children run as.
inline constexpr uid_t kNobody = 65534;

class ChildProcess {
 public:
  // Starts `program` (looked up in PATH unless it holds a "/") with
  // `arguments` (program path not included), standard input from
  // /dev/null unless piped, and SIGPIPE at its default action, as a shell
  // starts it.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const ProcessOptions& options = {});
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until `ready` holds for standard output so far, the
  // child closes its output, or `timeout` passes. Returns whether `ready`
  // held.
  bool waitForOutput(const std::function<bool(const std::string& out)>& ready, std::chrono::milliseconds timeout);
  // The next line of standard output that no call read yet, without its
  // line feed; false when the output ends first or `timeout` passes.
  bool readLine(std::string& line, std::chrono::milliseconds timeout);
  // Writes `text` to the piped standard input; false when it cannot.
  bool writeInput(std::string_view text);

  pid_t pid() const { return pid_; }
  // Whether the child still runs; once it has ended, it is reaped and
  // finish() returns at once.
  bool running();

  // Sends SIGTERM now, unless the child has been reaped.
  void terminate();

  // Closes the piped standard input, reads the rest of the output and
  // waits for the child to end, killing it once `timeout` has passed.
  RunResult finish(std::chrono::milliseconds timeout);

 private:
  // Reads what is available within `budget`; false once both streams closed.
  bool readSome(std::chrono::milliseconds budget);
  void reaped(int status);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int inFd_ = -1;
  size_t linesRead_ = 0;  // bytes of standard output that readLine took
  bool reaped_ = false;
  RunResult result_;
};

// A loopback port that was free a moment ago, outside the range of
// outgoing connections; 0 if none was found.
int FreeLoopbackPort();

}  // namespace testsupport
