/*
 * Keeps each member in one of two lists, silent or busy, next to a running total of the bytes they
 * hold. Moves and removals go through the iterator stored in the member, so its busy flag has to
 * name the list that iterator belongs to. Shedding picks a member and calls its Close(), which has
 * to come back through Leave() for the total to fall.
 */
#include "http/connection_table.h"

#include <algorithm>

namespace http {
namespace {

// At most what a connection holds while it waits for a request: closing it
// would free next to nothing, so the budget looks for larger holders first.
constexpr std::size_t kIdleHeldBytes = 4 * 1024;

}  // namespace

void ConnectionTable::Member::Leave() {
  if (table_ != nullptr) table_->Remove(*this);
}

void ConnectionTable::Add(Member& member) {
  member.table_ = this;
  member.busy_ = false;
  member.held_ = 0;
  member.heardAt_ = std::chrono::steady_clock::now();
  member.position_ = silent_.insert(silent_.end(), &member);
}

void ConnectionTable::Remove(Member& member) {
  // ListOf() goes by busy_, which must still match position_ here. Clearing table_ below makes a
  // later Leave(), such as the destructor's after a Close(), do nothing.
  ListOf(member).erase(member.position_);
  heldBytes_ -= member.held_;
  member.held_ = 0;
  member.table_ = nullptr;
}

void ConnectionTable::Heard(Member& member) {
  member.heardAt_ = std::chrono::steady_clock::now();
  std::list<Member*>& list = ListOf(member);
  list.splice(list.end(), list, member.position_);
}

void ConnectionTable::SetBusy(Member& member, bool busy) {
  std::list<Member*>& from = ListOf(member);
  std::list<Member*>& to = busy ? busy_ : silent_;
  // Splicing keeps position_ valid; it must come before busy_ changes, because ListOf() reads that
  // flag.
  to.splice(to.end(), from, member.position_);
  member.heardAt_ = std::chrono::steady_clock::now();
  member.busy_ = busy;
}

void ConnectionTable::SetHeld(Member& member, std::size_t bytes) {
  if (member.table_ != this) return;  // closed already
  // Subtracting first cannot wrap, as the total includes held_: with 10000 in all, a member going
  // from 3000 to 5000 gives 12000.
  heldBytes_ = heldBytes_ - member.held_ + bytes;
  heldPeak_ = std::max(heldPeak_, heldBytes_);
  member.held_ = bytes;
}

bool ConnectionTable::ShedTo(std::size_t budget, Member& charged) {
  while (heldBytes_ > budget) {
    Member* next = NextToShed(charged);
    if (next == nullptr) break;
    next->Close();
  }
  // The loop may have closed `charged` too; Remove() then cleared its table_.
  return charged.table_ == this;
}

ConnectionTable::Member* ConnectionTable::NextToShed(const Member& charged) const {
  std::vector<Member*> candidates;
  for (Member* member : silent_) {
    if (member->held_ > kIdleHeldBytes) candidates.push_back(member);
    if (candidates.size() == 2) break;
  }
  if (candidates.size() < 2) {
    Member* largestBusy = nullptr;
    for (Member* member : busy_) {
      if (member->held_ > 0 && (largestBusy == nullptr || member->held_ > largestBusy->held_)) largestBusy = member;
    }
    if (largestBusy != nullptr) candidates.push_back(largestBusy);
  }
  if (candidates.empty()) return nullptr;
  if (candidates.front() == &charged && candidates.size() == 1) return nullptr;
  return candidates.front();
}

ConnectionTable::Member* ConnectionTable::LongestSilent() const { return silent_.empty() ? nullptr : silent_.front(); }

// A copy, so that a caller can close members while walking it, though each removal erases from the
// lists.
std::vector<ConnectionTable::Member*> ConnectionTable::Members() const {
  std::vector<Member*> members(silent_.begin(), silent_.end());
  members.insert(members.end(), busy_.begin(), busy_.end());
  return members;
}

}  // namespace http
