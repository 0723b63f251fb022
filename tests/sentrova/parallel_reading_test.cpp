// The parallel pass against the serial one: random logs, read through
// sequences of scrape passes (appends, lines finished later, rewrites, file
// switches with their drain), once one line after the other and once in
// chunks of a few bytes on a pool, must leave the same parser state, send
// the same samples and write the same messages after every pass.

#include "sentrova/parallel_reading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "logging/svlogger.h"
#include "sentrova/pass_catalogue.h"
#include "sentrova/scrape_pass.h"
#include "support/files.h"

namespace sentrova {
namespace {

using testing_support::Catalogue;
using testing_support::MakeCatalogue;

// The samples of one pass but the collector duration, by series.
class RecordingSink final : public metrics::MetricSink {
 public:
  void Send(metrics::Metric metric) override {
    if (metric.desc->fqName() == "sentrova_collector_duration_seconds") return;
    std::lock_guard lock(mutex_);
    std::string key = metric.desc->fqName();
    for (const metrics::LabelPair& label : metric.sample.labels) key += "|" + label.value;
    samples[key].push_back(metric.sample.value);
  }
  std::map<std::string, std::vector<double>> samples;

 private:
  std::mutex mutex_;
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Everything in a parser state, in an order that does not depend on the
// order of insertion.
std::string StateText(const ParserState& s) {
  std::ostringstream out;
  for (double counter :
       {s.timeoutcount, s.restartCount, s.aiErrorCount, s.aiRestartingCount, s.aiRestartedCount, s.servererrorcount,
        s.notrespondingcount, s.errorMetricsTotal, s.warningMetricsTotal, s.parseErrorsTotal}) {
    out << Number(counter) << ' ';
  }
  out << '\n';
  const auto counts = [&out](const char* name, const CounterMap& table) {
    for (const auto& [key, count] : std::map<std::string, double>(table.begin(), table.end())) {
      out << name << ' ' << key << " = " << Number(count) << '\n';
    }
  };
  counts("triggers", s.triggerCount);
  counts("errors", s.errorMetrics);
  counts("warnings", s.warningMetrics);
  counts("parse errors", s.parseErrors);
  counts("profiles", s.profileCount);
  std::map<std::string, double> pushes;
  for (const auto& [key, count] : s.pushCount) pushes[key.camera + "|" + key.status + "|" + key.detail] = count;
  for (const auto& [key, count] : pushes) out << "push " << key << " = " << Number(count) << '\n';
  for (const auto& [key, r] : std::map<std::string, aidata>(s.aiMetrics.begin(), s.aiMetrics.end())) {
    out << "ai " << key << ": " << r.camera << ' ' << Number(r.duration) << ' ' << r.object << ' '
        << Number(r.alertcount) << ' ' << r.detail << ' ' << r.type << ' ' << r.latest << '\n';
  }
  for (const auto& [folder, figures] : s.diskStats) {
    for (const auto& [name, value] : std::map<std::string, double>(figures.begin(), figures.end())) {
      out << "disk " << folder << ' ' << name << " = " << Number(value) << '\n';
    }
  }
  std::map<std::string, std::string> cameras;
  for (const auto& [camera, values] : s.camerastatus) {
    for (const auto& [name, value] : values) {
      cameras[camera + " " + name] =
          value.index() == 0 ? Number(std::get<double>(value)) : std::get<SharedText>(value).str();
    }
  }
  for (const auto& [key, value] : cameras) out << "camera " << key << " = " << value << '\n';
  for (const auto& [key, line] : std::map<std::string, std::string>(s.latestai.begin(), s.latestai.end())) {
    out << "latestai " << key << " = " << line << '\n';
  }
  out << "file " << s.lastLogFile << "\nmarker " << s.lastLogLine << "\nposition " << s.readPosition.offset << ' '
      << s.readPosition.scannedTo << ' ' << s.readPosition.lineEnd << '\n';
  return out.str();
}

// The texts that the state's tables hold in more than one copy: a camera's
// name, an AI object or a status text is to be kept once, whichever tables
// hold it and whichever chunk of a parallel pass found it.
std::string TextsKeptTwice(const ParserState& s) {
  std::map<std::string_view, const char*> seen;
  std::set<std::string_view> twice;
  const auto note = [&](const SharedText& text) {
    if (text.empty()) return;
    const auto [found, added] = seen.emplace(text.view(), text.view().data());
    if (!added && found->second != text.view().data()) twice.insert(text.view());
  };
  for (const auto& [camera, count] : s.triggerCount) note(camera);
  for (const auto& [key, count] : s.pushCount) {
    for (const SharedText* text : {&key.camera, &key.status, &key.detail}) note(*text);
  }
  for (const auto& [key, record] : s.aiMetrics) {
    for (const SharedText* text : {&record.camera, &record.object, &record.detail, &record.type}) note(*text);
  }
  for (const auto& [camera, values] : s.camerastatus) {
    note(camera);
    for (const auto& [name, value] : values) {
      if (const SharedText* text = std::get_if<SharedText>(&value)) note(*text);
    }
  }
  std::string out;
  for (const std::string_view text : twice) out.append(text).append("\n");
  return out;
}

// Lines of every kind the classifier knows, some of them malformed, with
// few distinct cameras, folders and texts so that keys repeat.
class LineMaker {
 public:
  explicit LineMaker(uint32_t seed) : random_(seed) {}

  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  std::string Line() {
    const std::string cam = std::string("Cam") + "1234"[Pick(4)];
    const std::string stamp = "0 \t12/20/2026 1:0" + std::to_string(Pick(10)) + ":00.000 AM\t" + cam + "\t";
    switch (Pick(24)) {
      case 0:
        return stamp + "AI: " + Pick3("person", "car", "dog") + ":" + std::to_string(40 + Pick(60)) + "% [1,2 3,4] " +
               std::to_string(50 + Pick(900)) + "ms";
      case 1: return stamp + "AI: Alert cancelled [nothing found] " + std::to_string(Pick(900)) + "ms";
      case 2: return stamp + "AI: person:87% [1,2 3,4] ms";  // no duration: it does not parse
      case 3: return stamp + "AI: person:87% [1,2 3,4] " + std::string(400, '9') + "ms";  // beyond a double
      case 4: return stamp + "DeepStack: Alert  person:91%\t210ms";
      case 5: return stamp + "AI: Alert cancelled [nothing found]";  // short pattern only
      case 6: return stamp + Pick3("MOTION", "EXTERNAL", "Re-triggered") + " seq " + std::to_string(Pick(3));
      case 7: return stamp + "Push: sent to " + Pick3("phone", "tablet", "all");
      case 8: return "4 \t12/20/2026 1:00:00.000 AM\t" + cam + "\tSignal: " + Pick3("restored", "network retry", "no");
      case 9:
        return "0 3:00:00 AM " + Pick3("New", "Stored", "Alerts") + " Delete: 3 items [" + std::to_string(Pick(720)) +
               "/720 hrs, 100.5G/1.00T, " + std::to_string(Pick(999)) + ".2G free]";
      case 10:
        return "0 3:00:00 AM " + Pick3("New", "Stored", "Alerts") + " Delete: 3 items [" +
               std::to_string(1 + Pick(99)) + "G/1.00T, 350.2G free]";
      case 11: return "0 3:00:00 AM Stored Delete: 3 items [100.55G/1.00T, 350.2G free]";  // echoed, logged
      case 12: return "0 3:00:00 AM New Delete: 3 items [50/720 hrs, 1.2.3G/1.00T, 350.2G free]";
      case 13: return "0 3:00:00 AM New Delete: 3 items [50/720 hrs, 100/200X, 150G free]";  // unknown unit
      case 14: return "0 3:00:00 AM New Delete: nothing";                                    // parse error
      case 15: return "2 \t12/20/2026 1:00:00.000 AM\t" + cam + "   Error " + std::to_string(Pick(4)) + ": lost";
      case 16: return "1 \t12/20/2026 1:00:00.000 AM\t" + cam + "   Warning " + std::to_string(Pick(4));
      case 17: return stamp + "App Current profile: " + Pick3("Away", "Home", "Night");
      case 18: return stamp + Pick3("AI: timeout", "AI has been restarted", "AI: not responding");
      case 19: return "";
      case 20: return stamp + "bad \xff\xfe UTF-8 \xc3";
      case 21: return stamp + "lone \r carriage return";
      case 22: {  // around the longest length, and past the room a reading keeps
        const size_t lengths[] = {kMaxLineLength - 1, kMaxLineLength, kMaxLineLength + 1, 140000};
        return Pick(2) == 0 ? std::string(lengths[Pick(4)], 'x') : stamp + "AI: error";
      }
      default: return stamp + "Connecting to stream seq " + std::to_string(Pick(5));
    }
  }

  // `count` lines with their ends, some repeated right after themselves or
  // after one other line (an over-long one among them).
  std::string Lines(size_t count) {
    std::string out;
    std::string line, before;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t repeat = Pick(8);
      if (repeat == 1 && i >= 2) {
        std::swap(line, before);
      } else {
        before = line;
        if (repeat != 0 || i == 0) line = Line();
      }
      out += line;
      out += Pick(2) == 0 ? "\r\n" : "\n";
    }
    return out;
  }

 private:
  std::string Pick3(const char* a, const char* b, const char* c) { return std::vector<const char*>{a, b, c}[Pick(3)]; }

  std::mt19937 random_;
};

// One way of reading, with its own parser state.
struct Reading {
  PassReading how;
  ParserState state;
  RecordingSink samples;
  logging::HeldMessages written;

  void Pass(const Catalogue& catalogue, const std::string& logpath) {
    samples.samples.clear();
    written = {};
    const logging::HoldMessages hold(written);
    ScrapePass(state, samples, catalogue.primary, catalogue.secondary, logpath, how);
  }
};

TEST(ParallelReading, GivesExactlyWhatTheSerialPassGives) {
  const Catalogue catalogue = MakeCatalogue();
  metrics::TaskPool pool(3);
  // Fewer threads than the pass asks for: a task with no idle thread runs
  // on the pass's own, before its own task.
  metrics::TaskPool smallPool(1);
  for (uint32_t round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LineMaker make(round);
    testsupport::LogDir dir;
    Reading serial{PassReading{UINT64_MAX, 1 << 20, &pool, 3}, {}, {}, {}};
    Reading parallel{
        PassReading{0, 1 + make.Pick(round % 3 == 0 ? 64 : 8), round % 4 == 1 ? &smallPool : &pool, 3}, {}, {}, {}};
    int64_t time = 1700000000;
    int file = 0;
    const auto name = [&file] { return "log" + std::to_string(file) + ".txt"; };
    dir.Write(name(), "header\n" + make.Lines(make.Pick(40)), time);
    for (int step = 0; step < 8; ++step) {
      switch (make.Pick(6)) {
        case 0:  // an unfinished line, finished by a later step
          dir.Append(name(), make.Line().substr(0, 10), time);
          break;
        case 1:  // more lines to the file read last, then a new newest file
          dir.Append(name(), make.Lines(make.Pick(10)), time);
          ++file;
          dir.Write(name(), make.Lines(1 + make.Pick(20)), ++time);
          break;
        case 2:  // the newest file rewritten from scratch
          dir.Write(name(), "rewritten " + std::to_string(step) + "\n" + make.Lines(make.Pick(30)), time);
          break;
        default: dir.Append(name(), make.Lines(make.Pick(30)), time); break;
      }
      for (Reading* reading : {&serial, &parallel}) reading->Pass(catalogue, dir.path());
      SCOPED_TRACE("step " + std::to_string(step));
      ASSERT_EQ(StateText(parallel.state), StateText(serial.state));
      ASSERT_EQ(TextsKeptTwice(parallel.state), "");
      ASSERT_EQ(TextsKeptTwice(serial.state), "");
      ASSERT_EQ(parallel.samples.samples, serial.samples.samples);
      ASSERT_TRUE(parallel.written == serial.written);
    }
  }
}

}  // namespace
}  // namespace sentrova
