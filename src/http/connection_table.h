#pragma once
// The open connections of the server and the memory each one holds.
//
// Two orders are kept. For the memory budget, connections are ordered by
// when the client was last heard from: it sent bytes of a request, or took
// bytes of its answer, or its answer was all written, after which it is the
// client's turn. Handing a client its answer is not hearing from it, nor is
// its taking what the buffers between the two hold (a client that never
// reads takes that much too): a client whose answer is in writing and has
// taken no more than that goes before all others, so that one that never
// reads goes before one that reads a large answer steadily, however long
// ago either sent its request.
//
// For the connection cap, each connection that is not busy has a time from
// which a newcomer may close it: once it has been silent a while (AgesAtCap),
// once its unfinished request began long enough ago, however steadily its
// bytes trickle, or once its answer has been in writing long enough, however
// slowly it is read. A connection waiting between requests counts from the
// end of its last answer or its last byte. Busy connections (their request
// is with a worker) stand apart and are never closed to make room.
//
// The table is used on the server's I/O thread only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <vector>

#include "http/server_limits.h"

namespace http {

class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;

  // A connection as the table sees it. It joins with Add and leaves when it
  // is closed or destroyed, whichever comes first, so the table never points
  // to a connection that is gone.
  class Member {
   public:
    Member() = default;
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    // Closes the connection at once; it leaves the table.
    virtual void Close() = 0;
    // Whether the client has been heard from just now: one whose answer
    // waits for room writes what the socket takes, and tells the table if
    // the client has taken more (AnswerTaken, Heard). The room that a client
    // makes is seen only now and then, so the budget asks before it closes
    // one.
    virtual bool ClientTookMore() = 0;

   protected:
    ~Member() { Leave(); }
    // Leaves the table, if it is in one.
    void Leave();

   private:
    friend class ConnectionTable;
    using Order = std::multimap<Clock::time_point, Member*>;
    ConnectionTable* table_ = nullptr;
    bool busy_ = false;
    std::size_t held_ = 0;
    Clock::time_point heardAt_;
    std::optional<Clock::time_point> requestSince_;
    std::optional<Clock::time_point> answerSince_;
    bool answerTaken_ = false;  // its client took more of it than the buffers hold
    // In heard_ and closable_ while not busy, and in stalled_ too while its
    // answer is in writing and not taken; else in busy_.
    Order::iterator heard_;
    Order::iterator closable_;
    Order::iterator stalled_;
    std::list<Member*>::iterator busyPosition_;
  };

  // `now` is the clock of every time the table keeps (a test's own clock).
  explicit ConnectionTable(AgesAtCap ages = {}, std::function<Clock::time_point()> now = Clock::now);
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;
  // The server closes every member before the table goes.
  ~ConnectionTable() = default;

  // Adds `member`, silent from now on.
  void Add(Member& member);
  // The client of `member` sent bytes or took bytes of its answer, or its
  // answer was all written.
  void Heard(Member& member);
  // The first byte of a request came; the request was handed on or refused.
  void RequestBegan(Member& member);
  void RequestEnded(Member& member);
  // An answer is in writing; its client has taken more of it than the
  // buffers between hold (heard from now, and Heard counts from now on); it
  // was all written, or dropped.
  void AnswerBegan(Member& member);
  void AnswerTaken(Member& member);
  void AnswerEnded(Member& member);
  // `member` has handed its request to a worker (busy), or got the answer
  // back; when it was last heard from does not change.
  void SetBusy(Member& member, bool busy);
  // `member` now holds `bytes` of memory (ignored once it has left).
  void SetHeld(Member& member, std::size_t bytes);

  // Closes members until what all hold is within `budget`: first those not
  // busy whose answer is in writing and not taken, then the others not busy
  // that hold more than an idle connection, in each the one heard from
  // longest ago first (one whose client took more meanwhile is heard from
  // now), then the busy ones, largest first. `charged` (whose growth
  // passed the budget) is spared when it is the only one left that holds
  // anything, so that one answer larger than the whole budget is still sent.
  // Returns whether `charged` is still open.
  bool ShedTo(std::size_t budget, Member& charged);

  // The member a newcomer at the cap closes first, and from when it may;
  // none when every member is busy.
  struct Closable {
    Member* member;
    Clock::time_point from;
  };
  std::optional<Closable> NextClosable() const;
  std::vector<Member*> Members() const;

  std::size_t size() const { return heard_.size() + busy_.size(); }
  // The members whose request is with a worker.
  std::size_t busyCount() const { return busy_.size(); }
  std::size_t heldBytes() const { return heldBytes_; }
  // The most held at once since the last ResetHeldPeak().
  std::size_t heldPeak() const { return heldPeak_; }
  void ResetHeldPeak() { heldPeak_ = heldBytes_; }

 private:
  void Remove(Member& member);
  // Puts `member` (not busy) in the orders it belongs to, or moves it
  // within them.
  void Place(Member& member);
  void Unplace(Member& member);
  // Moves `position` in `order` to `key`, or puts `member` there.
  static void Reorder(Member& member, Member::Order& order, Member::Order::iterator& position, Clock::time_point key);
  Clock::time_point ClosableFrom(const Member& member) const;
  Member* NextToShed(const Member& charged) const;

  AgesAtCap ages_;
  std::function<Clock::time_point()> now_;
  Member::Order heard_;     // not busy, heard from longest ago first
  Member::Order closable_;  // not busy, closable at the cap soonest first
  Member::Order stalled_;   // answers in writing not taken, heard from longest ago first
  std::list<Member*> busy_;
  std::size_t heldBytes_ = 0;
  std::size_t heldPeak_ = 0;
};

}  // namespace http
