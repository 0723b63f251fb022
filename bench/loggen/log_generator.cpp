/*
 * Generates server log lines from a seeded random engine and appends them to files. AppendLine
 * moves a simulated clock forward, draws a kind from 0 to 999 and writes one line of that kind,
 * with AppendStamp supplying its start. AppendBytes and AppendLines collect such lines in a block
 * of about 1 MiB and write it out when it is full or the goal is reached. The clock and the engine
 * belong to the generator, so successive calls with the same one continue its sequence instead of
 * repeating it.
 */
#include "loggen/log_generator.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

namespace loggen {
namespace {

constexpr uint64_t kMillisecondsPerDay = 24ull * 3600 * 1000;

constexpr std::array<std::string_view, 6> kCameras = {"FrontDoor", "Garage", "Backyard", "Driveway", "Porch", "Cam6"};
constexpr std::array<std::string_view, 3> kFolders = {"New", "Stored", "Alerts"};
constexpr std::array<std::string_view, 10> kQuiet = {"Clip saved to New",
                                                     "Recording started",
                                                     "Recording stopped",
                                                     "Stream connected 1920x1080 25fps",
                                                     "Snapshot written to Alerts",
                                                     "Web server: 192.168.1.20 GET /admin",
                                                     "Encoder: bitrate 4096 kbps",
                                                     "Playback requested",
                                                     "Database: 1204 clips indexed",
                                                     "Schedule: next event at 18:00"};
constexpr std::array<std::string_view, 4> kTriggers = {"MOTION_A", "EXTERNAL", "Triggered", "Re-triggered"};
constexpr std::array<std::string_view, 4> kObjects = {"person", "car", "dog", "truck"};
constexpr std::array<std::string_view, 3> kSignals = {"Signal: network retry", "Signal: restored", "Signal: lost"};
constexpr std::array<std::string_view, 3> kProfiles = {"Home", "Away", "Night"};
constexpr std::array<std::string_view, 2> kWarnings = {"No frames received", "Frame rate low"};
constexpr std::array<std::string_view, 2> kErrors = {"Database write failed", "Video decoder error"};
constexpr std::array<std::string_view, 7> kAiEvents = {
    "AI: timeout",          "AI has been restarted",       "AI: error 500 from server", "AI: is being started",
    "AI: has been started", "DeepStack: Server error 500", "AI: not responding"};

// Pads with leading zeros up to minDigits and never shortens: 7 with minDigits 3 gives 007, 1234
// gives 1234. The buffer cannot be too small, since the largest 64-bit value has 20 digits.
void AppendNumber(std::string& out, uint64_t value, int minDigits = 1) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (int pad = minDigits - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
  out.append(digits, end);
}

// Wraps the index, so callers can pass a raw draw or the line's kind: index 850 among four choices
// gives entry 2. The list must not be empty.
template <size_t N>
std::string_view PickFrom(const std::array<std::string_view, N>& choices, uint32_t index) {
  return choices[index % N];
}

}  // namespace

LogGenerator::LogGenerator(uint64_t seed) : random_(seed) {}

void LogGenerator::AppendStamp(std::string& out, char severity) {
  const uint64_t ms = millisecondOfDay_;
  const uint64_t hour = ms / 3600000;
  out += severity;
  out += " 7/14/2023 ";
  // Hours 0 and 12 are both written as 12 and 13 becomes 1, so 45296007 ms gives 12:34:56.007 PM.
  AppendNumber(out, hour % 12 == 0 ? 12 : hour % 12);
  out += ':';
  AppendNumber(out, ms / 60000 % 60, 2);
  out += ':';
  AppendNumber(out, ms / 1000 % 60, 2);
  out += '.';
  AppendNumber(out, ms % 1000, 3);
  out += hour < 12 ? " AM\t" : " PM\t";
}

void LogGenerator::AppendLine(std::string& out) {
  // Moves on by 1 to 400 ms, so neighbouring stamps differ. At midnight the time wraps to the
  // start of the day while the date in the stamp stays fixed.
  millisecondOfDay_ = (millisecondOfDay_ + 1 + Pick(400)) % kMillisecondsPerDay;
  // The bounds below are cumulative thousandths: under 850 is 85% of lines, 850 to 889 is 4%, and
  // so on. The output for a seed depends on the order of the Pick calls; adding, removing or
  // moving one changes the lines that follow.
  const uint32_t kind = Pick(1000);
  const std::string_view camera = PickFrom(kCameras, Pick(1000));
  if (kind < 850) {  // of no interest
    AppendStamp(out, '0');
    out.append(kind % 3 == 0 ? std::string_view("Server") : camera);
    out += '\t';
    // The kind also selects the text, which saves a draw: kind 7 gives entry 7, and kind 9,
    // divisible by 3, comes from Server with entry 9.
    out.append(PickFrom(kQuiet, kind));
  } else if (kind < 890) {
    AppendStamp(out, '0');
    out.append(camera).append("\t").append(PickFrom(kTriggers, kind));
  } else if (kind < 910) {  // AI result with an object
    AppendStamp(out, '0');
    out.append(camera).append("\tAI: ").append(PickFrom(kObjects, kind)).append(":");
    // A confidence of 40 to 99.
    AppendNumber(out, 40 + Pick(60));
    out += "% [";
    AppendNumber(out, Pick(1920));
    out += ',';
    AppendNumber(out, Pick(1080));
    out += ' ';
    AppendNumber(out, Pick(1920));
    out += ',';
    AppendNumber(out, Pick(1080));
    out += "] ";
    AppendNumber(out, 50 + Pick(400));
    out += "ms";
  } else if (kind < 920) {  // AI result that found nothing
    AppendStamp(out, '0');
    out.append(camera).append("\tAI: Alert cancelled [nothing found] ");
    AppendNumber(out, 50 + Pick(400));
    out += "ms";
  } else if (kind < 935) {
    AppendStamp(out, '0');
    out.append(camera).append("\tPush: Sent to ").append(kind % 2 ? "phone" : "tablet");
  } else if (kind < 945) {
    AppendStamp(out, '0');
    out.append(camera).append("\t").append(PickFrom(kSignals, kind));
  } else if (kind < 950) {
    AppendStamp(out, '0');
    // Five kinds fall on three profiles, so Home and Away come up twice as often as Night.
    out.append("App\tCurrent profile: ").append(PickFrom(kProfiles, kind));
  } else if (kind < 960) {  // storage figures
    AppendStamp(out, '0');
    out.append(PickFrom(kFolders, kind)).append("\tDelete: ");
    AppendNumber(out, 1 + Pick(20));
    out += " items [";
    AppendNumber(out, Pick(720));
    out += "/720 hrs, ";
    // Whole and tenth are drawn separately, giving 0.0 to 999.9, so the used figure stays below
    // 1.00T.
    AppendNumber(out, Pick(1000));
    out += '.';
    AppendNumber(out, Pick(10));
    out += "G/1.00T, ";
    AppendNumber(out, Pick(4000));
    out += '.';
    AppendNumber(out, Pick(10));
    out += "G free]";
  } else if (kind < 975) {
    AppendStamp(out, '1');
    out.append(camera).append("\t\t\t").append(PickFrom(kWarnings, kind));
  } else if (kind < 985) {
    AppendStamp(out, '2');
    out.append(camera).append("\t\t\t").append(PickFrom(kErrors, kind));
  } else {
    AppendStamp(out, '0');
    out.append("AI\t").append(PickFrom(kAiEvents, kind));
  }
  out += "\r\n";
}

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen does not lead to fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes lines in blocks of about this size.
constexpr size_t kBlock = 1 << 20;

common::Status Write(std::FILE* file, const std::string& text, const std::string& path) {
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
    return common::Status::Error("cannot write " + path);
  return {};
}

}  // namespace

common::Result<uint64_t> AppendBytes(const std::string& path, LogGenerator& generator, uint64_t bytes) {
  // Binary append mode keeps CR LF as generated on every platform and adds after existing content.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "ab"));
  if (!file) return common::Status::Error("cannot open " + path);
  std::string block;
  uint64_t lines = 0;
  for (uint64_t written = 0; written < bytes;) {
    block.clear();
    // Counting the unwritten block too stops the file at the first line that reaches the goal:
    // with 60-byte lines, 100 bytes take two lines. A goal of 0 still opens the file but writes
    // nothing.
    while (block.size() < kBlock && written + block.size() < bytes) {
      generator.AppendLine(block);
      ++lines;
    }
    // On failure, blocks written earlier remain in the file and the generator has already moved
    // past their lines.
    if (auto status = Write(file.get(), block, path); !status.ok()) return status;
    written += block.size();
  }
  return lines;
}

common::Status AppendLines(const std::string& path, LogGenerator& generator, uint64_t lines) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "ab"));
  if (!file) return common::Status::Error("cannot open " + path);
  std::string block;
  for (uint64_t i = 0; i < lines; ++i) {
    generator.AppendLine(block);
    // The second condition writes out the last, partly filled block, which would otherwise be
    // dropped.
    if (block.size() >= kBlock || i + 1 == lines) {
      if (auto status = Write(file.get(), block, path); !status.ok()) return status;
      block.clear();
    }
  }
  return {};
}

}  // namespace loggen
