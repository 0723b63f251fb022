// The two orders of the connection table on a clock of the test's own: who
// a newcomer at the cap closes, and when; who the memory budget closes.

#include "http/connection_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace http {
namespace {

using std::chrono::milliseconds;

class FakeConnection : public ConnectionTable::Member {
 public:
  void Close() override {
    closed = true;
    Leave();
  }
  bool ClientTookMore() override {
    if (!std::exchange(tookMore, false)) return false;
    table->Heard(*this);
    return true;
  }
  ConnectionTable* table = nullptr;
  bool closed = false;
  bool tookMore = false;
};

class Table : public ::testing::Test {
 protected:
  static constexpr AgesAtCap kAges{
      .silent = milliseconds(1000), .request = milliseconds(3000), .answer = milliseconds(10000)};

  Table() : table_(kAges, [this] { return now_; }) {}
  ~Table() override {
    for (auto& connection : connections_) connection->Close();
  }

  FakeConnection& Add() {
    connections_.push_back(std::make_unique<FakeConnection>());
    connections_.back()->table = &table_;
    table_.Add(*connections_.back());
    return *connections_.back();
  }
  void Pass(milliseconds time) { now_ += time; }
  milliseconds Since(ConnectionTable::Clock::time_point from) const {
    return std::chrono::duration_cast<milliseconds>(from - start_);
  }

  const ConnectionTable::Clock::time_point start_ = ConnectionTable::Clock::now();
  ConnectionTable::Clock::time_point now_ = start_;
  ConnectionTable table_;
  std::vector<std::unique_ptr<FakeConnection>> connections_;
};

TEST_F(Table, AtTheCapTheConnectionIdleLongestByItsSilenceItsRequestOrItsAnswerGoesFirst) {
  FakeConnection& trickling = Add();  // t=0: a request begins and never ends
  table_.RequestBegan(trickling);
  FakeConnection& reader = Add();  // an answer in writing from t=0
  table_.AnswerBegan(reader);
  FakeConnection& keptAlive = Add();
  FakeConnection& busy = Add();
  table_.SetBusy(busy, true);
  // Bytes every half second keep the trickling one from being silent, and
  // bytes taken keep the reader from it; the one kept alive had its answer
  // at t=2.5 s.
  for (int i = 1; i <= 6; ++i) {
    Pass(milliseconds(500));
    table_.Heard(trickling);
    table_.Heard(reader);
    if (i == 5) table_.Heard(keptAlive);
  }
  ASSERT_TRUE(table_.NextClosable());
  EXPECT_EQ(table_.NextClosable()->member, &trickling);
  EXPECT_EQ(Since(table_.NextClosable()->from), milliseconds(3000)) << "the age of its request, not its last byte";
  trickling.Close();
  EXPECT_EQ(table_.NextClosable()->member, &keptAlive);
  EXPECT_EQ(Since(table_.NextClosable()->from), milliseconds(3500)) << "silent since the end of its answer";
  keptAlive.Close();
  EXPECT_EQ(table_.NextClosable()->member, &reader);
  EXPECT_EQ(Since(table_.NextClosable()->from), milliseconds(10000)) << "in writing since t=0";
  // Once its answer is all written, its silence counts instead.
  table_.AnswerEnded(reader);
  table_.Heard(reader);
  EXPECT_EQ(Since(table_.NextClosable()->from), milliseconds(4000));
  reader.Close();
  EXPECT_FALSE(table_.NextClosable()) << "a busy connection is never closed for a newcomer";
  // Its answer back, it waits for its turn to be written, not its silence.
  table_.SetBusy(busy, false);
  table_.AnswerBegan(busy);
  EXPECT_EQ(Since(table_.NextClosable()->from), milliseconds(13000));
}

TEST_F(Table, OverTheBudgetAClientThatTakesNoMoreThanTheBuffersHoldGoesFirstWhenEverItAsked) {
  constexpr std::size_t kAnswer = 1 << 20;
  const auto answered = [this](FakeConnection& connection) {
    table_.AnswerBegan(connection);
    table_.SetHeld(connection, kAnswer);
  };
  // An answer handed to a client that never reads, and a second later one
  // to a new client.
  FakeConnection& earlyNonReader = Add();
  answered(earlyNonReader);
  Pass(milliseconds(1000));
  FakeConnection& lateReader = Add();
  answered(lateReader);
  EXPECT_TRUE(table_.ShedTo(kAnswer, lateReader));
  EXPECT_TRUE(earlyNonReader.closed);

  // Clients that read their large answers, and one that asked after they
  // were last heard from and never reads.
  FakeConnection& first = lateReader;
  FakeConnection& second = Add();
  answered(second);
  Pass(milliseconds(500));
  table_.AnswerTaken(first);
  table_.AnswerTaken(second);
  Pass(milliseconds(500));
  FakeConnection& nonReader = Add();
  table_.SetBusy(nonReader, true);
  Pass(milliseconds(100));
  table_.SetBusy(nonReader, false);
  answered(nonReader);
  EXPECT_FALSE(table_.ShedTo(2 * kAnswer, nonReader));
  EXPECT_TRUE(nonReader.closed);
  EXPECT_FALSE(first.closed || second.closed);

  // A reader that stopped reading goes before one that reads on, whose
  // progress the table learns only when it asks.
  Pass(milliseconds(100));
  table_.Heard(first);
  second.tookMore = true;
  FakeConnection& next = Add();
  table_.SetHeld(next, kAnswer);
  EXPECT_TRUE(table_.ShedTo(2 * kAnswer, next));
  EXPECT_TRUE(first.closed);
  EXPECT_FALSE(second.closed);
}

}  // namespace
}  // namespace http
