#pragma once
// The texts that the classification chain of findObject looks for anywhere
// in a line, in one table. The chain's tests, the one walk that finds them
// all (FindKeywords), the trigger scanner and the tests are derived from
// it: a text added here is found everywhere at once.
//
// The chain's other tests compare the ends of a line ("ends with AI:
// timeout", "begins with 2") and stand in findObject alone.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sentrova {

// The "contains" tests of the chain, one per step; a test holds when the
// line contains any of its texts.
enum class ChainTest : uint8_t {
  kAiHasBeenRestarted,
  kAiError,
  kAiBeingStarted,
  kAiStarted,
  kDeepStackServerError,
  kTrigger,
  kPush,
  kAiResult,
  kSignal,
  kCurrentProfile,
  kDeleteItems,
  kCount,  // not a test: the number of tests
};

struct ChainKeyword {
  std::string_view text;
  ChainTest test;
};

inline constexpr ChainKeyword kChainKeywords[] = {
    {"AI has been restarted", ChainTest::kAiHasBeenRestarted},
    {"AI: error", ChainTest::kAiError},
    {"AI: is being started", ChainTest::kAiBeingStarted},
    {"AI is being restarted", ChainTest::kAiBeingStarted},
    {"AI: has been started", ChainTest::kAiStarted},
    {"AI has been started", ChainTest::kAiStarted},
    {"DeepStack: Server error", ChainTest::kDeepStackServerError},
    // In the order of the alternatives of the trigger pattern's group
    // "motion" (patterns::kTriggerPattern), which a static_assert holds them to.
    {"EXTERNAL", ChainTest::kTrigger},
    {"MOTION", ChainTest::kTrigger},
    {"DIO", ChainTest::kTrigger},
    {"Triggered", ChainTest::kTrigger},
    {"Re-triggered", ChainTest::kTrigger},
    {"Push:", ChainTest::kPush},
    {"AI:", ChainTest::kAiResult},
    {"DeepStack:", ChainTest::kAiResult},
    {"Signal:", ChainTest::kSignal},
    {"Current profile:", ChainTest::kCurrentProfile},
    {"Delete: ", ChainTest::kDeleteItems},  // with its blank
};

// The walk tells texts apart by their first two bytes before it compares
// the rest, so a text of one byte would never be found.
static_assert([] {
  for (const ChainKeyword& keyword : kChainKeywords) {
    if (keyword.text.size() < 2) return false;
  }
  return true;
}());

// The texts of one test, in the table's order.
template <ChainTest Test>
constexpr auto TextsOf() {
  constexpr size_t count = [] {
    size_t n = 0;
    for (const ChainKeyword& keyword : kChainKeywords) n += keyword.test == Test;
    return n;
  }();
  std::array<std::string_view, count> texts{};
  size_t i = 0;
  for (const ChainKeyword& keyword : kChainKeywords) {
    if (keyword.test == Test) texts[i++] = keyword.text;
  }
  return texts;
}

// Which of the chain's tests hold for one line, and where the first text
// of each that holds begins.
class LineKeywords {
 public:
  static constexpr size_t kNowhere = std::string_view::npos;

  bool operator[](ChainTest test) const { return (bits_ >> static_cast<unsigned>(test)) & 1u; }
  // Where the first text of `test` begins in the line; kNowhere when the
  // test does not hold.
  size_t FirstAt(ChainTest test) const { return (*this)[test] ? firsts_[static_cast<unsigned>(test)] : kNowhere; }
  // Notes a text of `test` at `position`; of texts noted from left to
  // right, the first stays.
  void Set(ChainTest test, size_t position) {
    const auto index = static_cast<unsigned>(test);
    if ((bits_ >> index) & 1u) {
      firsts_[index] = std::min(firsts_[index], position);
    } else {
      bits_ |= 1u << index;
      firsts_[index] = position;
    }
  }

 private:
  static_assert(static_cast<unsigned>(ChainTest::kCount) <= 32);
  uint32_t bits_ = 0;
  std::array<size_t, static_cast<size_t>(ChainTest::kCount)> firsts_;  // set where bits_ is
};

// Every text of kChainKeywords that `line` contains, with where the first
// of each test begins, found in one walk over the line instead of one
// search per text.
LineKeywords FindKeywords(std::string_view line);

}  // namespace sentrova
