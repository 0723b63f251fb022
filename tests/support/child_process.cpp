#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The reset to -1 makes a second call harmless, and poll skips negative descriptors, so a closed
// stream simply drops out of readSome.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const ProcessOptions& options) {
  // With only one of the two paths set, both streams still go through pipes.
  const bool toFiles = !options.outputFile.empty() && !options.errorFile.empty();
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const auto OpenFile = [](const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  };
  // A write end left at -1, as a failed open or pipe2 leaves it, stops the
  // start below.
  switch (options.standardOutput) {
    case StandardOutput::kCaptured:
      if (toFiles) {
        out[1] = OpenFile(options.outputFile);
      } else {
        (void)pipe2(out, O_CLOEXEC);
      }
      break;
    case StandardOutput::kPipeWithoutReader:
      (void)pipe2(out, O_CLOEXEC);
      // With no read end left anywhere, the child's first write to standard output raises SIGPIPE,
      // or fails with EPIPE if it ignores that signal.
      CloseFd(out[0]);
      break;
    case StandardOutput::kClosed: break;
  }
  const bool closeOut = options.standardOutput == StandardOutput::kClosed;
  if (toFiles) {
    err[1] = OpenFile(options.errorFile);
  } else {
    (void)pipe2(err, O_CLOEXEC);
  }
  // Close-on-exec matters for the write end: a child that kept a copy of it would never see the
  // end of its own standard input.
  int inPipe[2] = {-1, -1};
  if (options.pipeInput) {
    (void)pipe2(inPipe, O_CLOEXEC);
  } else {
    inPipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  const int in = inPipe[0];
  inFd_ = inPipe[1];
  outFd_ = out[0];
  errFd_ = err[0];

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const bool dropRoot = options.unprivileged && geteuid() == 0;
  // Only async-signal-safe calls between fork and exec.
  pid_ = in < 0 || (out[1] < 0 && !closeOut) || err[1] < 0 ? -1 : fork();
  if (pid_ == 0) {
    // An ignored signal stays ignored across exec, so a parent that ignores SIGPIPE would
    // otherwise pass that on.
    signal(SIGPIPE, SIG_DFL);
    if (closeOut) close(1);
    // The copies that dup2 makes do not carry the close-on-exec flag, so they outlive the exec
    // while the originals close.
    if (dup2(in, 0) < 0 || (!closeOut && dup2(out[1], 1) < 0) || dup2(err[1], 2) < 0) _exit(126);
    // Set while still root, because raising a hard limit needs privilege that the next step gives
    // up.
    const rlimit files{options.maxOpenFiles, options.maxOpenFiles};
    if (options.maxOpenFiles > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
    // Groups and group id go first; after setuid the process may no longer change them.
    if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    execvpe(argv[0], argv.data(), environ);
    // A program that cannot be executed therefore shows up as exit status 127, not as an exception
    // in the parent.
    _exit(127);
  }
  // The parent has to drop its copies of the write ends, or readSome would never see end of file
  // after the child is gone.
  for (int fd : {in, out[1], err[1]}) {
    if (fd >= 0) close(fd);
  }
  // The destructor does not run when a constructor throws, so the ends kept by the parent are
  // closed here.
  if (pid_ < 0) {
    CloseFd(outFd_);
    CloseFd(errFd_);
    CloseFd(inFd_);
    reaped_ = true;
    throw std::runtime_error("cannot start " + program);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
  CloseFd(inFd_);
}

bool ChildProcess::readSome(std::chrono::milliseconds budget) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  const int ready = poll(fds, 2, static_cast<int>(budget.count()));
  // An interrupted poll leaves both revents at 0, so nothing is read below and the caller tries
  // again with the time it has left.
  if (ready < 0 && errno != EINTR) return false;
  int* fdOf[2] = {&outFd_, &errFd_};
  std::string* textOf[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    // A hangup also sets revents; the read then drains what remains, and a later read of 0 bytes
    // closes the stream.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = read(*fdOf[i], buffer, sizeof buffer);
    if (got > 0) {
      textOf[i]->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      CloseFd(*fdOf[i]);
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

bool ChildProcess::waitForOutput(const std::function<bool(const std::string&)>& ready,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ready(result_.out)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !readSome(left)) return ready(result_.out);
  }
  return true;
}

// linesRead_ is an offset into result_.out. With "ab\ncd\n" the first call finds the line feed at
// 2, returns "ab" and moves the offset to 3; the second returns "cd" and moves it to 6. A last
// line without a line feed is not returned but stays in result_.out.
bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds timeout) {
  const auto complete = [this](const std::string& out) { return out.find('\n', linesRead_) != std::string::npos; };
  if (!waitForOutput(complete, timeout)) return false;
  const size_t end = result_.out.find('\n', linesRead_);
  line = result_.out.substr(linesRead_, end - linesRead_);
  linesRead_ = end + 1;
  return true;
}

bool ChildProcess::writeInput(std::string_view text) {
  while (!text.empty()) {
    // A pipe may take only part of the text, so the loop goes on with the rest. Without a piped
    // input inFd_ is -1 and the write fails.
    const ssize_t wrote = write(inFd_, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child is still running.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped(status);
  return false;
}

void ChildProcess::terminate() {
  if (!reaped_) kill(pid_, SIGTERM);
}

RunResult ChildProcess::finish(std::chrono::milliseconds timeout) {
  // Gives a child that reads its input to the end the chance to stop by itself.
  CloseFd(inFd_);
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      reaped(status);
      break;
    }
    if (readSome(std::min(left, std::chrono::milliseconds(50)))) continue;
    if (!running()) break;
    // Reached when both streams are closed or went to files, where readSome returns at once; the
    // pause keeps the loop from spinning.
    usleep(10 * 1000);
  }
  // Once the child has ended its pipes close; take what is still in them.
  for (int round = 0; round < 100 && readSome(std::chrono::milliseconds(10)); ++round) {
  }
  return result_;
}

// An exit with 3 gives exitStatus 3 and killed false; a death by SIGKILL gives killed true, signal
// 9 and leaves exitStatus at -1.
void ChildProcess::reaped(int status) {
  reaped_ = true;
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  result_.killed = WIFSIGNALED(status);
  if (result_.killed) result_.signal = WTERMSIG(status);
}

int FreeLoopbackPort() {
  // Below the range the system hands out to outgoing connections: a port of
  // that range, free a moment ago, may be taken by a client of a test running
  // beside this one before the program under test binds it.
  int firstOutgoing = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> firstOutgoing;
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> below(10000, std::max(firstOutgoing - 1, 10000));
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = below(random);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace testsupport
