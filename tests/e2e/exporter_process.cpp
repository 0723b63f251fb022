/*
 * Runs the exporter as a child process with its output on two pipes and collects what it writes.
 * waitForOutput and finish both read through readSome into the same result_, so text that arrived
 * during a wait is still in what finish returns. A caller that wants the child to end early calls
 * terminate before finish, which reaps the child; the destructor kills and reaps one that was
 * never finished.
 */
#include "e2e/exporter_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The -1 marks the pipe as closed for readSome, makes poll skip it, and keeps a second call from
// closing a number that has since been reused.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

ExporterProcess::ExporterProcess(const std::string& program, const std::vector<std::string>& arguments) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made on 1 and 2 below
  // do not carry the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<char*> argv;
  // The pointers borrow from program and arguments, which outlive the spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as the parent held a write end, reading would never reach the end of the file, even
  // after the child has ended.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  // posix_spawn returns its error instead of setting errno. The destructor does not run for a
  // constructor that throws, so the read ends are closed here.
  if (spawned != 0) {
    CloseFd(outFd_);
    CloseFd(errFd_);
    throw std::runtime_error("cannot start " + program);
  }
}

ExporterProcess::~ExporterProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(outFd_);
  CloseFd(errFd_);
}

// Takes at most 4096 bytes from each pipe per call. True means that a pipe is still open, not that
// text has arrived.
bool ExporterProcess::readSome(std::chrono::milliseconds budget) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  const int ready = poll(fds, 2, static_cast<int>(budget.count()));
  if (ready < 0 && errno != EINTR) return false;
  int* fdOf[2] = {&outFd_, &errFd_};
  std::string* textOf[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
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

bool ExporterProcess::waitForOutput(const std::function<bool(const std::string&)>& ready,
                                    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!ready(result_.out)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Asks once more before giving up, since the last read may have brought the awaited text along
    // with the end of the pipes.
    if (left.count() <= 0 || !readSome(left)) return ready(result_.out);
  }
  return true;
}

void ExporterProcess::terminate() { kill(pid_, SIGTERM); }

RunResult ExporterProcess::finish(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    // While a pipe is open the loop keeps draining, so a child cannot block on a full one; its
    // exit is asked for only after both have closed.
    if (readSome(std::min(left, std::chrono::milliseconds(50)))) continue;
    if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    usleep(10 * 1000);
  }
  reaped_ = true;
  // Once the child has ended its pipes close; take what is still in them.
  for (int round = 0; round < 100 && readSome(std::chrono::milliseconds(10)); ++round) {
  }
  // The exit status is set only for a child that ended by itself; one ended by a signal sets
  // killed instead.
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  result_.killed = WIFSIGNALED(status);
  return result_;
}

RunResult RunExporter(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
  return ExporterProcess(SENTROVA_EXPORTER_BINARY, arguments).finish(timeout);
}

std::string WithoutTimeStamps(const std::string& out) {
  // With (?m) the caret matches at the start of every line, so 2024.01.02 03:04:05 - [info]
  // becomes [info] wherever a line begins with a stamp.
  static const re2::RE2 kStamp(R"((?m)^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2} - )");
  std::string text = out;
  re2::RE2::GlobalReplace(&text, kStamp, "");
  return text;
}

}  // namespace e2e
