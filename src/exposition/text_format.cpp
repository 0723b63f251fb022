#include "exposition/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

#include "metrics/task_pool.h"
#include "metrics/value_format.h"

namespace exposition {

using metrics::FormatShortest;
using metrics::LabelPair;
using metrics::MetricFamily;
using metrics::Sample;
using metrics::ValueType;

namespace {

std::string Escape(std::string_view text, bool escapeQuote) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the backslashes added here are not escaped again.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '"':
        if (escapeQuote) {
          out += "\\\"";
        } else {
          out += c;
        }
        break;
      default: out += c;
    }
  }
  return out;
}

// Label values rarely hold a character to escape: those are appended as
// they are.
void AppendLabelValue(std::string& out, std::string_view value) {
  if (value.find_first_of("\\\"\n") == std::string_view::npos) {
    out += value;
  } else {
    out += EscapeLabelValue(value);
  }
}

// Whole numbers below a million, the most common values, have no other
// form in FormatValue than their digits.
void AppendValue(std::string& out, double value) {
  // NaN fails the comparison with its own truncation and infinity fails the bound, so neither
  // reaches the integer cast.
  if (value != 0 && value == std::trunc(value) && std::fabs(value) < 1e6) {
    // The longest text is "-999999", seven characters, so to_chars cannot run out of room and its
    // error code is not checked.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value)).ptr;
    out.append(digits, end);
  } else {
    out += FormatValue(value);
  }
}

// A sample of "up" with job="a" and value 1 becomes up{job="a"} 1, and without labels up 1, with
// no braces.
void AppendSample(std::string& out, const std::string& name, const Sample& sample) {
  out += name;
  if (!sample.labels.empty()) {
    out += '{';
    for (size_t i = 0; i < sample.labels.size(); ++i) {
      if (i > 0) out += ',';
      out += sample.labels[i].name;
      out += "=\"";
      AppendLabelValue(out, sample.labels[i].value);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  AppendValue(out, sample.value);
  out += '\n';
}

// Samples [begin, end) of a family; the family's HELP and TYPE lines lead
// its first piece.
struct Piece {
  const MetricFamily* family;
  size_t begin;
  size_t end;
};

// A large gathering is written in pieces of this many samples (a megabyte
// of text or more), one of fewer than kParallelSamples in one go on the
// calling thread: at 125,021 samples the pieces took half again the CPU
// (the samples and texts lie in the gathering thread's cache) and saved no
// time.
constexpr size_t kSamplesPerPiece = 32768;
// A piece is given this much room at least: the heap takes blocks of a
// megabyte or more from the system on their own and gives them back as they
// are freed (platform::ReturnLargeBlocksWhenFreed), so that the pieces,
// let go as the answer is put together, do not stay resident beside it.
constexpr size_t kLeastPieceRoom = size_t{1} << 20;
constexpr size_t kParallelSamples = 8 * kSamplesPerPiece;

// About the size of the pieces' text, so that a large output is not copied
// as it grows.
size_t Estimate(std::span<const Piece> pieces) {
  size_t estimate = 0;
  for (const Piece& piece : pieces) {
    const MetricFamily& family = *piece.family;
    if (piece.begin == 0) estimate += 2 * family.name.size() + family.help.size() + 32;
    for (size_t i = piece.begin; i < piece.end; ++i) {
      estimate += family.name.size() + 8;
      for (const LabelPair& label : family.samples[i].labels) estimate += label.name.size() + label.value.size() + 4;
    }
  }
  return estimate;
}

// A large piece's size from that of its first samples, with an eighth to
// spare: the samples of a family are alike, and reading every label's text
// twice, to measure and to write, cost a sixth of writing them.
size_t EstimateFromFirst(const Piece& piece) {
  constexpr size_t kProbed = 256;
  const Piece probe{piece.family, piece.begin, std::min(piece.end, piece.begin + kProbed)};
  const size_t scaled = Estimate({&probe, 1}) * (piece.end - piece.begin) / (probe.end - probe.begin);
  return scaled + scaled / 8;
}

void AppendPiece(std::string& out, const Piece& piece) {
  const MetricFamily& family = *piece.family;
  if (piece.begin == 0) {
    out += "# HELP " + family.name + ' ' + EscapeHelp(family.help) + '\n';
    out += "# TYPE " + family.name + ' ' + std::string(metrics::ValueTypeWord(family.type)) + '\n';
  }
  for (size_t i = piece.begin; i < piece.end; ++i) AppendSample(out, family.name, family.samples[i]);
}

}  // namespace

std::string EncodeText(const std::vector<MetricFamily>& families) {
  std::vector<Piece> pieces;
  size_t samples = 0;
  for (const MetricFamily& family : families) {
    samples += family.samples.size();
    for (size_t begin = 0; begin < family.samples.size(); begin += kSamplesPerPiece) {
      pieces.push_back({&family, begin, std::min(begin + kSamplesPerPiece, family.samples.size())});
    }
  }
  if (samples < kParallelSamples) {
    std::string out;
    out.reserve(Estimate(pieces));
    for (const Piece& piece : pieces) AppendPiece(out, piece);
    return out;
  }

  // The pieces are independent once the families are sorted: each is
  // written on a core of its own where one is free, and the answer is the
  // pieces in order, the bytes they would have been written as in one go.
  std::vector<std::string> texts(pieces.size());
  std::vector<std::function<void()>> tasks;
  tasks.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    tasks.emplace_back([&text = texts[i], &piece = pieces[i]] {
      text.reserve(std::max(EstimateFromFirst(piece), kLeastPieceRoom));
      AppendPiece(text, piece);
    });
  }
  metrics::CollectionPool().RunAll(tasks);
  size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  std::string out;
  out.reserve(size);
  // Each piece is let go once copied, so that the answer is held about once.
  for (std::string& text : texts) {
    const std::string piece = std::move(text);  // its buffer goes with it
    out += piece;
  }
  return out;
}

// Negative zero compares equal to 0, so its sign is dropped here.
std::string FormatValue(double value) { return value == 0 ? "0" : FormatShortest(value); }

std::string EscapeHelp(std::string_view help) { return Escape(help, false); }

std::string EscapeLabelValue(std::string_view value) { return Escape(value, true); }

}  // namespace exposition
