#pragma once
// The open connections of the server and the memory each one holds.
//
// Silent connections are ordered by how long they have gone without reading
// or sending: waiting for a request, sending one slowly, or slow to read
// their answer. Busy ones (their request is with a worker) stand apart and
// are never closed to make room for a new connection. What all of them hold
// together is kept within one budget: the connection that has gone longest
// without reading or sending closes first.
//
// The table is used on the server's I/O thread only.

#include <chrono>
#include <cstddef>
#include <list>
#include <vector>

namespace http {

class ConnectionTable {
 public:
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

   protected:
    ~Member() { Leave(); }
    // Leaves the table, if it is in one.
    void Leave();

   private:
    friend class ConnectionTable;
    ConnectionTable* table_ = nullptr;
    std::list<Member*>::iterator position_;
    std::chrono::steady_clock::time_point heardAt_;
    bool busy_ = false;
    std::size_t held_ = 0;
  };

  ConnectionTable() = default;
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;
  // The server closes every member before the table goes.
  ~ConnectionTable() = default;

  // Adds `member`, silent from now on.
  void Add(Member& member);
  // `member` read or sent something: the most recently heard in its order.
  void Heard(Member& member);
  // `member` has handed its request to a worker (busy), or got the answer
  // back (silent, as if just heard).
  void SetBusy(Member& member, bool busy);
  // `member` now holds `bytes` of memory (ignored once it has left).
  void SetHeld(Member& member, std::size_t bytes);

  // Closes members until what all hold is within `budget`: first the silent
  // ones that hold more than an idle connection, longest silent first, then
  // the busy ones, largest first. `charged` (whose growth passed the budget)
  // is spared when it is the only one left that holds anything, so that one
  // answer larger than the whole budget is still sent. Returns whether
  // `charged` is still open.
  bool ShedTo(std::size_t budget, Member& charged);

  // The member silent for the longest time, or null when all are busy.
  Member* LongestSilent() const;
  // When `member` was last heard from (or added).
  std::chrono::steady_clock::time_point HeardAt(const Member& member) const { return member.heardAt_; }
  std::vector<Member*> Members() const;

  std::size_t size() const { return silent_.size() + busy_.size(); }
  std::size_t heldBytes() const { return heldBytes_; }
  // The most held at once since the last ResetHeldPeak().
  std::size_t heldPeak() const { return heldPeak_; }
  void ResetHeldPeak() { heldPeak_ = heldBytes_; }

 private:
  void Remove(Member& member);
  Member* NextToShed(const Member& charged) const;
  std::list<Member*>& ListOf(const Member& member) { return member.busy_ ? busy_ : silent_; }

  std::list<Member*> silent_;  // silent longest first
  std::list<Member*> busy_;
  std::size_t heldBytes_ = 0;
  std::size_t heldPeak_ = 0;
};

}  // namespace http
