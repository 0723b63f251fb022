#pragma once
// What the scrape pass does with each line it reads: a line equal to the
// one handed on just before it is passed over; every other line becomes
// the marker lastLogLine and goes to the classifier, and the AI results
// that the classifier reports are recorded.

#include <cstdint>
#include <string>
#include <string_view>

#include "sentrova/log_reader.h"
#include "sentrova/parser_state.h"

namespace sentrova {

struct FindObjectResult;

class ClassifyingSink final : public LineSink {
 public:
  // Changes `state`, whose lastLogLine is the line handed on before.
  explicit ClassifyingSink(ParserState& state) : state_(state) {}

  // The name of the file read, for the messages about its lines.
  void ReadingFile(const std::string& name) { file_ = name; }
  const std::string& file() const { return file_; }
  ParserState& state() { return state_; }
  // Whether the duration of an AI result did not parse.
  bool durationFailed() const { return durationFailed_; }
  void NoteDurationFailed(bool failed) { durationFailed_ = durationFailed_ || failed; }

  void Line(std::string_view line) override;
  void OverlongLine(uint64_t offset, uint64_t length) override;
  // Stores the line handed on last as the marker.
  void LinesEnd() override;

 private:
  void RecordAiResult(std::string_view line, const FindObjectResult& result);

  ParserState& state_;
  // The line read last (the marker's text), while it is not yet the
  // marker: lastLogLine is written at the end of a run of lines, not for
  // every line.
  std::string_view handedOn_;
  bool marked_ = true;  // lastLogLine holds the line handed on last
  std::string file_;
  bool durationFailed_ = false;
  std::string key_;  // of the AI result being recorded
};

}  // namespace sentrova
