#pragma once
// The open connections of the server, in the order in which they fell
// silent, and the bytes of unfinished requests that they hold. A connection
// is silent while it waits for a request, sends one slowly or is slow to
// read its answer; one whose request is being handled is busy and never
// silent.

#include <cstddef>
#include <list>
#include <vector>

namespace http {

class ConnectionTable {
 public:
  class Member {
   public:
    virtual ~Member() = default;

   private:
    friend class ConnectionTable;
    std::list<Member*>::iterator position_;
    bool busy_ = false;
    std::size_t held_ = 0;
  };

  ConnectionTable() = default;
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // Adds `member`, silent from now on.
  void Add(Member& member);
  // Removes `member`, which must have been added.
  void Remove(Member& member);
  // `member` was heard from (or is no longer busy): silent from now on.
  void Heard(Member& member);
  // `member` has a request being handled.
  void Busy(Member& member);
  // `member` now holds `bytes` of unfinished requests.
  void SetHeld(Member& member, std::size_t bytes);

  // The member silent for the longest time, or null when all are busy.
  Member* LongestSilent() const;
  // The member holding the most bytes, or null when there is none.
  Member* LargestHolder() const;
  std::vector<Member*> Members() const;

  std::size_t size() const { return silent_.size() + busy_.size(); }
  std::size_t heldBytes() const { return heldBytes_; }

 private:
  std::list<Member*>& ListOf(const Member& member) { return member.busy_ ? busy_ : silent_; }

  std::list<Member*> silent_;  // silent longest first
  std::list<Member*> busy_;
  std::size_t heldBytes_ = 0;
};

}  // namespace http
