// The torture writer plays the server: it appends distinct events to the
// log directory at a high rate and in the awkward ways the server can, and
// at the end tells how often each series must have been counted.
//
//   sx_torture_writer <log directory> <seconds> <seed>
//
// What it does, at random:
//   - writes at arbitrary byte positions, so a scrape often sees the last
//     line half-written; some lines end in CRLF; runs of blanks and tabs;
//   - moves on to a new file (a newer name, each file starting with a
//     header line), first giving the old file an older modification time,
//     so that the new file is the newest entry from its first byte on;
//     before it moves on it asks for a scrape (so no file is skipped whole)
//     and then still appends to the old file, which the exporter must read
//     to its end when it changes files;
//   - right after a scrape that saw all of the current file, rewrites that
//     file from scratch under the same name;
//   - writes lines of more than 65,535 bytes, which must never count, and
//     lines of exactly 65,535 bytes, which must.
// Every event line carries a sequence number, so no two are alike. Header
// lines and over-long lines are written as trigger lines of cameras of
// their own; the exporter must count neither.
//
// The protocol on standard input and output is in torture_protocol.h.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "robustness/torture_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "torture writer: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

const char* const kCameras[] = {"Cam1", "Cam2", "FrontDoor", "Garage", "Home\\Porch", "Yard-East"};
const char* const kPushStatus[] = {"sent", "failed", "queued for retry"};
const char* const kPushTargets[] = {"phone", "tablet"};
const char* const kErrors[] = {"connection lost", "write failed on drive E:", "login rejected"};
const char* const kWarnings[] = {"low frame rate", "clock drift 2s", "queue is full"};
const char* const kObjects[] = {"person", "car", "dog"};

// The camera as the exporter names it: what follows the last backslash.
std::string CameraLabel(const std::string& camera) {
  const size_t backslash = camera.rfind('\\');
  return backslash == std::string::npos ? camera : camera.substr(backslash + 1);
}

class Writer {
 public:
  Writer(std::string dir, uint64_t seed) : dir_(std::move(dir)), random_(seed) {
    if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
    backdateBase_ = std::time(nullptr) - 1000000;
  }

  void Run(Clock::time_point deadline) {
    OpenNewFile();
    Clock::time_point nextMove = Later(100, 600);
    Clock::time_point nextRewrite = Later(300, 1500);
    for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
      if (now >= nextMove) {
        MoveToNewFile();
        nextMove = Later(100, 600);
      } else if (now >= nextRewrite) {
        Rewrite();
        nextRewrite = Later(300, 1500);
      } else {
        for (int n = Uniform(1, 16); n > 0; --n) AddLine();
        WriteSome();
        if (Uniform(0, 3) == 0) std::this_thread::sleep_for(std::chrono::microseconds(Uniform(0, 800)));
      }
    }
    Flush();
    Report();
  }

 private:
  Clock::time_point Later(int lowMs, int highMs) {
    return Clock::now() + std::chrono::milliseconds(Uniform(lowMs, highMs));
  }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Uniform(0, N - 1)];
  }

  void Expect(const std::string& key) { ++expected_[key]; }

  std::string Stamp() {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "3/14/2024 %d:%02d:%02d.%03d %s", Uniform(1, 12), Uniform(0, 59), Uniform(0, 59),
                  Uniform(0, 999), Uniform(0, 1) ? "AM" : "PM");
    return stamp;
  }
  std::string Seq() { return "[seq " + std::to_string(++sequence_) + "]"; }
  std::string Gap() { return Uniform(0, 3) == 0 ? "\t" : std::string(Uniform(1, 2), ' '); }
  std::string Ending() { return Uniform(0, 4) == 0 ? "\r\n" : "\n"; }

  // Appends one line of a random kind to what is still to be written.
  void AddLine() {
    const std::string camera = Pick(kCameras);
    const std::string label = CameraLabel(camera);
    std::string line;
    switch (Uniform(0, 9)) {
      case 0:
      case 1:
        line = "0 " + Stamp() + " " + camera + Gap() + (Uniform(0, 1) ? "MOTION" : "EXTERNAL") + " " + Seq();
        Expect(torture::SeriesKey("sentrova_triggers", {{"camera", label}}));
        break;
      case 2: {
        const std::string status = Pick(kPushStatus);
        const std::string target = Pick(kPushTargets);
        line = "0 " + Stamp() + " " + Seq() + " " + camera + " Push: " + status + " to " + target;
        Expect(torture::SeriesKey("sentrova_push_notifications",
                                  {{"camera", label}, {"status", status}, {"detail", target}}));
        break;
      }
      case 3:
        line = "0 " + Stamp() + " " + Seq() + " " + camera + Gap() + "AI:" + Gap() + Pick(kObjects) + ":" +
               std::to_string(Uniform(40, 99)) + "% [120,45 300,400] " + std::to_string(Uniform(20, 900)) + "ms";
        Expect(torture::SeriesKey("sentrova_ai_count", {{"camera", label}, {"type", "alert"}}));
        break;
      case 4:
        line = "0 " + Stamp() + " " + Seq() + " " + camera + " DeepStack: Alert cancelled [nothing found] " +
               std::to_string(Uniform(20, 900)) + "ms";
        Expect(torture::SeriesKey("sentrova_ai_count", {{"camera", label}, {"type", "canceled"}}));
        break;
      case 5: {
        const std::string error = Pick(kErrors);
        line = "2 " + Stamp() + " " + Seq() + (Uniform(0, 1) ? "   " : " \t ") + error;
        Expect(torture::SeriesKey("sentrova_logerror", {{"error", error}}));
        break;
      }
      case 6: {
        const std::string warning = Pick(kWarnings);
        line = "1 " + Stamp() + " " + Seq() + "   " + warning;
        Expect(torture::SeriesKey("sentrova_logwarning", {{"warning", warning}}));
        break;
      }
      case 7:
        if (Uniform(0, 199) == 0) {
          AddLongLine();
          return;
        }
        line = Uniform(0, 9) == 0 ? "" : "10 " + Stamp() + " " + Seq() + " " + camera + " heartbeat";
        break;
      default: line = "0 " + Stamp() + " " + Seq() + " " + camera + Gap() + "stream ok, 15 fps"; break;
    }
    pending_ += line + Ending();
  }

  // A trigger line of 65,536 bytes or more, which the exporter reads past,
  // or of exactly 65,535 bytes (carriage return counted), which it counts.
  void AddLongLine() {
    ++longLines_;
    const bool counted = Uniform(0, 2) == 0;
    const bool crlf = Uniform(0, 1) == 0;
    std::string line = "0 " + Stamp() + " " + Seq() + (counted ? " EdgeCam" : " LongCam") + " MOTION ";
    const size_t lengths[] = {65536, 65537, 70000, 300000};
    const size_t length = counted ? 65535 : lengths[Uniform(0, 3)];
    line.resize(length - (crlf ? 1 : 0), 'x');
    pending_ += line + (crlf ? "\r\n" : "\n");
    if (counted) Expect(torture::SeriesKey("sentrova_triggers", {{"camera", "EdgeCam"}}));
  }

  // Writes a random part of what is pending, often ending inside a line.
  void WriteSome() {
    if (pending_.empty()) return;
    size_t count = Uniform(0, 2) == 0 ? pending_.size() : static_cast<size_t>(Uniform(0, pending_.size()));
    while (count > 0) {
      const size_t chunk = std::min<size_t>(count, Uniform(1, 4096));
      WriteAll(pending_.data(), chunk);
      pending_.erase(0, chunk);
      count -= chunk;
      ++writes_;
    }
  }

  void Flush() {
    if (!pending_.empty()) WriteAll(pending_.data(), pending_.size());
    pending_.clear();
  }

  void WriteAll(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t written = write(fd_, data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        Fail("write " + path_);
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
  }

  // Every line so far is complete; returns once a scrape has seen them.
  void Sync() {
    Flush();
    std::printf("sync\n");
    std::fflush(stdout);
    char reply[64];
    if (std::fgets(reply, sizeof reply, stdin) == nullptr) Fail("no reply to sync");
    ++syncs_;
  }

  void StartFile() {
    pending_ = "Sentrova log " + std::to_string(fileIndex_) + " " + Seq() + " HeadCam MOTION" + Ending();
    WriteSome();
  }

  void OpenNewFile() {
    char name[64];
    std::snprintf(name, sizeof name, "sentrova_%06d.txt", fileIndex_);
    path_ = dir_ + name;
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("create " + path_);
    ++files_;
    StartFile();
  }

  void MoveToNewFile() {
    Sync();
    for (int n = Uniform(0, 40); n > 0; --n) AddLine();
    Flush();
    const timespec older[2] = {{backdateBase_ + fileIndex_, 0}, {backdateBase_ + fileIndex_, 0}};
    if (futimens(fd_, older) != 0) Fail("futimens " + path_);
    close(fd_);
    ++fileIndex_;
    OpenNewFile();
  }

  void Rewrite() {
    for (int n = Uniform(0, 4); n > 0; --n) AddLine();
    Sync();
    if (ftruncate(fd_, 0) != 0) Fail("truncate " + path_);
    ++rewrites_;
    StartFile();
  }

  void Report() {
    double events = 0;
    for (const auto& [key, count] : expected_) {
      std::printf("expect %s\t%.0f\n", key.c_str(), count);
      events += count;
    }
    std::printf(
        "stat events\t%.0f\nstat lines\t%llu\nstat files\t%d\nstat rewrites\t%d\nstat long lines\t%d\n"
        "stat writes\t%llu\nstat syncs\t%d\ndone\n",
        events, static_cast<unsigned long long>(sequence_), files_, rewrites_, longLines_,
        static_cast<unsigned long long>(writes_), syncs_);
    std::fflush(stdout);
  }

  std::string dir_;
  std::mt19937_64 random_;
  time_t backdateBase_ = 0;
  std::string path_;
  int fd_ = -1;
  int fileIndex_ = 0;
  std::string pending_;
  uint64_t sequence_ = 0;
  std::map<std::string, double> expected_;
  int files_ = 0;
  int rewrites_ = 0;
  int longLines_ = 0;
  int syncs_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <log directory> <seconds> <seed>\n", argv[0]);
    return 2;
  }
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::atof(argv[2])));
  Writer(argv[1], std::strtoull(argv[3], nullptr, 10)).Run(deadline);
  return 0;
}
