// Throughput of the log-line classifier over lines like those of a busy
// server's log: most lines of no interest, some of every kind; and each
// hand-written scanner against RE2 with the pattern it replaces, on the
// lines of that mix that the chain hands to it, which is the reason the
// scanners exist. Beside them, the adversarial mix: the longest lines the
// reader gives, made to cost each scanner the most
// (tests/sentrova/adversarial_lines.h), through the classifier and each
// scanner against RE2 on them; a scanner linear in its line keeps its
// bytes per second there.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sentrova/adversarial_lines.h"
#include "sentrova/chain_keywords.h"
#include "sentrova/compiled_patterns.h"
#include "sentrova/find_object.h"
#include "sentrova/line_scanners.h"
#include "sentrova/utf8_repair.h"

namespace {

// Builds the part of a log line between its leading number and its source: a space, the date, a
// 12-hour time with milliseconds and a closing tab. Callers put the number directly in front, so
// "0" + Stamp(36000) begins a line with 0 7/14/2023 11:00:00.000 AM and a tab. Taking the hour
// modulo 12 before adding 1 keeps it within 1 to 12.
std::string Stamp(int second) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, " 7/14/2023 %d:%02d:%02d.%03d %s\t", 1 + (second / 3600) % 12, (second / 60) % 60,
                second % 60, (second * 37) % 1000, (second / 43200) % 2 ? "PM" : "AM");
  return stamp;
}

const char* const kCameras[] = {"FrontDoor", "Driveway", "Garage", "Backyard", "Porch", "Home\\Yard\\Cam6"};

// Lines that no test of the classifier picks up.
std::string NoInterest(int i, const std::string& stamp) {
  // Camera and kind both follow i % 6, so a kind that names a camera names the same one each time:
  // kind 0 FrontDoor, kind 1 Driveway.
  const std::string camera = kCameras[i % 6];
  switch (i % 6) {
    case 0: return "0" + stamp + camera + "\tRecording started";
    case 1: return "0" + stamp + camera + "\tClip saved: " + camera + ".20230714_" + std::to_string(i) + ".bvr";
    case 2: return "0" + stamp + "Web server\tRequest from 192.168.1." + std::to_string(i % 250) + ": /mjpg/video";
    case 3: return "0" + stamp + camera + "\tRecording stopped, 18.4 MB written";
    case 4: return "10" + stamp + camera + "   \tReconnected after 2 attempts";
    default: return "0" + stamp + "App\t\tDatabase: 1024 records compacted";
  }
}

// One line of each kind that changes the state or is returned.
std::string OfInterest(int i, const std::string& stamp) {
  // Cameras repeat every 6 lines and kinds every 14, so kind 0 (i = 0, 14, 28) meets FrontDoor,
  // Garage and Porch before the pairs start again at i = 42.
  const std::string camera = kCameras[i % 6];
  switch (i % 14) {
    case 0: return "0" + stamp + camera + "\tMOTION_A";
    case 1: return "0" + stamp + camera + "\tEXTERNAL";
    case 2: return "0" + stamp + camera + "\tPush: sent to phone";
    case 3: return "0" + stamp + camera + "\tAI: person:87% [120,45 300,400] 153ms";
    case 4: return "0" + stamp + camera + "\tAI: Alert cancelled [nothing found] 95ms";
    case 5: return "0" + stamp + camera + "\tDeepStack: Alert car:66% 210ms";
    case 6: return "2" + stamp + camera + "\tSignal: network retry";
    case 7: return "4" + stamp + camera + "\tSignal: restored";
    case 8: return "0" + stamp + "App\tCurrent profile: Away";
    case 9: return "0" + stamp + "New\tDelete: 3 items [50/720 hrs, 100.5G/1.00T, 350.2G free]";
    case 10: return "0" + stamp + "Stored\tDelete: 2 items [100.5G/1.00T, 350.2G free]";
    case 11: return "2" + stamp + "App   \tUnable to open database";
    case 12: return "1" + stamp + "App   \tDisk D: nearly full";
    default: return "0" + stamp + "AI\tAI: not responding";
  }
}

// Draws a number from 0 to 99 per line and takes a line of interest when it is below the
// percentage: 0 gives none, 100 gives all, 10 gives about 410 of the 4096. The seed is fixed, so
// calls with the same percentage return the same lines, which lets separate benchmarks work on
// equal input.
std::vector<std::string> Lines(int interestingPercent) {
  std::mt19937 random(2112);
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<std::string> lines;
  for (int i = 0; i < 4096; ++i) {
    // Stamps are 7 seconds apart from second 36000 on, so they pass from AM to PM at i = 1029.
    const std::string stamp = Stamp(36000 + i * 7);
    lines.push_back(percent(random) < interestingPercent ? OfInterest(i, stamp) : NoInterest(i, stamp));
  }
  return lines;
}

// One state is carried through all passes, so a later pass starts from what the earlier ones left
// in it, apart from parseErrors. The byte count of a pass is summed before the timed loop and
// multiplied by the passes afterwards.
void Classify(benchmark::State& bench, const std::vector<std::string>& lines) {
  sentrova::ParserState state;
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  for (auto _ : bench) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(findObject(state, line));
    state.parseErrors.clear();  // as every scrape pass does
  }
  const auto passes = static_cast<double>(bench.iterations());
  // kIsRate divides the total by the elapsed time: 1000 passes over 4096 lines in 2 seconds show
  // as 2,048,000 lines/s.
  bench.counters["lines/s"] = benchmark::Counter(passes * lines.size(), benchmark::Counter::kIsRate);
  bench.SetBytesProcessed(static_cast<int64_t>(passes * bytes));
}

// A realistic mix: one line in ten is of interest.
void BM_FindObjectMix(benchmark::State& bench) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the lines are then built just once.
  static const std::vector<std::string> lines = Lines(10);
  Classify(bench, lines);
}
BENCHMARK(BM_FindObjectMix);

// Only lines of no interest: the substring tests alone.
void BM_FindObjectNoInterest(benchmark::State& bench) {
  static const std::vector<std::string> lines = Lines(0);
  Classify(bench, lines);
}
BENCHMARK(BM_FindObjectNoInterest);

// Only lines of interest, the pattern searches included.
void BM_FindObjectAllOfInterest(benchmark::State& bench) {
  static const std::vector<std::string> lines = Lines(100);
  Classify(bench, lines);
}
BENCHMARK(BM_FindObjectAllOfInterest);

constexpr size_t kLongestLine = 65534;  // the reader cuts longer lines

// Every adversarial line as the chain gets it, with its front: each row
// completed and just missed.
std::vector<std::string> AdversarialLines() {
  std::vector<std::string> lines;
  for (const auto& row : sentrova::adversarial::kRows) {
    for (std::string_view ending : {row.completing, row.nearMiss}) {
      lines.push_back(LineOf(row, true, ending, kLongestLine));
    }
  }
  return lines;
}

void BM_FindObjectAdversarialMix(benchmark::State& bench) {
  static const std::vector<std::string> lines = AdversarialLines();
  Classify(bench, lines);
}
BENCHMARK(BM_FindObjectAdversarialMix)->Unit(benchmark::kMillisecond);

// The repair that every line goes through before it is classified.
void BM_RepairUtf8Mix(benchmark::State& bench) {
  // The same lines as in BM_FindObjectMix, so the two rates can be set side by side. They are
  // plain ASCII and so valid UTF-8 already: what is timed is the case with nothing to repair.
  static const std::vector<std::string> lines = Lines(10);
  size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  for (auto _ : bench) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(sentrova::RepairUtf8(line));
  }
  const auto passes = static_cast<double>(bench.iterations());
  bench.counters["lines/s"] = benchmark::Counter(passes * lines.size(), benchmark::Counter::kIsRate);
  bench.SetBytesProcessed(static_cast<int64_t>(passes * bytes));
}
BENCHMARK(BM_RepairUtf8Mix);

// One scanner and the pattern it replaces.
struct ScannerCase {
  const char* name;
  sentrova::patterns::PatternId pattern;
  bool (*handedTo)(std::string_view line);  // the lines of the mix that reach the scanner
  bool (*scan)(std::string_view subject);
  bool normalised;                             // searched in the white-space-normalised copy, as AI results are
  sentrova::adversarial::Scanner adversarial;  // which rows of the adversarial lines are its own
};

// Searches the line for the keywords anew on each call and reads one test. It is reached only
// through SubjectsOf, before the timed loop, so its cost stays out of the figures.
bool Has(std::string_view line, sentrova::ChainTest test) { return sentrova::FindKeywords(line)[test]; }

using sentrova::ChainTest;
using sentrova::adversarial::Scanner;
using sentrova::patterns::PatternId;
const ScannerCase kScanners[] = {
    {"trigger", PatternId::kTrigger, [](std::string_view l) { return Has(l, ChainTest::kTrigger); },
     [](std::string_view s) {
       sentrova::TriggerGroups g;
       return sentrova::ScanTrigger(s, g);
     },
     false, Scanner::kTrigger},
    {"push", PatternId::kPush, [](std::string_view l) { return Has(l, ChainTest::kPush); },
     [](std::string_view s) {
       sentrova::PushGroups g;
       return sentrova::ScanPush(s, g);
     },
     false, Scanner::kPush},
    {"full_ai", PatternId::kFullAi, [](std::string_view l) { return Has(l, ChainTest::kAiResult); },
     [](std::string_view s) {
       sentrova::FullAiGroups g;
       return sentrova::ScanFullAi(s, g);
     },
     true, Scanner::kFullAi},
    {"signal", PatternId::kSignal, [](std::string_view l) { return Has(l, ChainTest::kSignal); },
     [](std::string_view s) {
       sentrova::SignalGroups g;
       return sentrova::ScanSignal(s, g);
     },
     false, Scanner::kSignal},
    {"profile", PatternId::kProfile, [](std::string_view l) { return Has(l, ChainTest::kCurrentProfile); },
     [](std::string_view s) {
       sentrova::ProfileGroups g;
       return sentrova::ScanProfile(s, g);
     },
     false, Scanner::kProfile},
    {"message", PatternId::kError, [](std::string_view l) { return l.starts_with("2") || l.starts_with("1"); },
     [](std::string_view s) {
       sentrova::MessageGroups g;
       return sentrova::ScanMessage(s, g);
     },
     false, Scanner::kMessage},
    {"with_hours", PatternId::kWithHours,
     [](std::string_view l) { return l.starts_with("0 ") && Has(l, ChainTest::kDeleteItems); },
     [](std::string_view s) {
       sentrova::WithHoursGroups g;
       return sentrova::ScanWithHours(s, g);
     },
     false, Scanner::kWithHours},
};

std::vector<std::string> SubjectsOf(const ScannerCase& scanner) {
  std::vector<std::string> subjects;
  std::string buffer;
  for (const std::string& line : Lines(10)) {
    if (!scanner.handedTo(line)) continue;
    // Each subject becomes a string of its own at once, because the next line reuses the buffer.
    subjects.emplace_back(scanner.normalised ? sentrova::NormaliseWhiteSpace(line, buffer) : std::string_view(line));
  }
  return subjects;
}

// Both benchmarks of a pair come through here and get equal subjects. Choosing and normalising
// them happens before the timed loop, so items per second compares the searches alone.
template <typename Search>
void SearchAll(benchmark::State& bench, const ScannerCase& scanner, Search search) {
  const std::vector<std::string> subjects = SubjectsOf(scanner);
  for (auto _ : bench) {
    for (const std::string& subject : subjects) benchmark::DoNotOptimize(search(subject));
  }
  bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations() * subjects.size()));
}

void BM_Scanner(benchmark::State& bench, const ScannerCase* scanner) { SearchAll(bench, *scanner, scanner->scan); }

// RE2 asked for every group, as the scanner gives them.
void BM_Pattern(benchmark::State& bench, const ScannerCase* scanner) {
  // Fetched before the timed loop, so that no iteration pays for obtaining the compiled pattern.
  const sentrova::Pattern& pattern = sentrova::Compiled(scanner->pattern);
  sentrova::Groups groups;
  SearchAll(bench, *scanner, [&](const std::string& subject) { return pattern.Search(subject, groups); });
}

// One adversarial line and the scanner of its row.
struct LongLineCase {
  const ScannerCase* scanner;
  std::string subject;
};

const ScannerCase& CaseOf(sentrova::adversarial::Scanner which) {
  return *std::find_if(std::begin(kScanners), std::end(kScanners),
                       [which](const ScannerCase& scanner) { return scanner.adversarial == which; });
}

void BM_LongLineScanner(benchmark::State& bench, const LongLineCase* line) {
  for (auto _ : bench) benchmark::DoNotOptimize(line->scanner->scan(line->subject));
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * line->subject.size()));
}

void BM_LongLinePattern(benchmark::State& bench, const LongLineCase* line) {
  const sentrova::Pattern& pattern = sentrova::Compiled(line->scanner->pattern);
  sentrova::Groups groups;
  for (auto _ : bench) benchmark::DoNotOptimize(pattern.Search(line->subject, groups));
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * line->subject.size()));
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const ScannerCase& scanner : kScanners) {
    benchmark::RegisterBenchmark((std::string("BM_Scanner/") + scanner.name).c_str(), BM_Scanner, &scanner);
    benchmark::RegisterBenchmark((std::string("BM_Pattern/") + scanner.name).c_str(), BM_Pattern, &scanner);
  }
  // Each row's line of the adversarial mix, completed and just missed: the
  // scanner, then RE2 on the same subject.
  static std::vector<LongLineCase> longLines;
  longLines.reserve(2 * std::size(sentrova::adversarial::kRows));
  std::string buffer;
  for (const auto& row : sentrova::adversarial::kRows) {
    for (const bool completed : {true, false}) {
      const ScannerCase& scanner = CaseOf(row.scanner);
      const std::string line = LineOf(row, true, completed ? row.completing : row.nearMiss, kLongestLine);
      longLines.push_back(
          {&scanner, scanner.normalised ? std::string(sentrova::NormaliseWhiteSpace(line, buffer)) : line});
      const std::string name = std::string(row.name) + (completed ? "/completed" : "/near_miss");
      benchmark::RegisterBenchmark(("BM_LongLineScanner/" + name).c_str(), BM_LongLineScanner, &longLines.back())
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("BM_LongLinePattern/" + name).c_str(), BM_LongLinePattern, &longLines.back())
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
