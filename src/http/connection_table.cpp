/*
 * Keeps the members of the server in time order, so that it can tell which to close next and which
 * to give up when their memory exceeds a budget. A member that is not busy stands in the orders by
 * last hearing and by closing time, and also among the stalled while its answer is not yet taken;
 * a busy one stands in the busy list alone. Events change a member's times and Place then moves it
 * to match, at once or when it stops being busy. The total of held bytes follows each change, and
 * shedding closes members until it fits or no candidate is left.
 */
#include "http/connection_table.h"

#include <algorithm>
#include <utility>

namespace http {
namespace {

// At most what a connection holds while it waits for a request: closing it
// would free next to nothing, so the budget looks for larger holders first.
constexpr std::size_t kIdleHeldBytes = 4 * 1024;

}  // namespace

// Leaving twice is harmless: Remove clears table_, and the other calls then ignore the member too.
void ConnectionTable::Member::Leave() {
  if (table_ != nullptr) table_->Remove(*this);
}

ConnectionTable::ConnectionTable(AgesAtCap ages, std::function<Clock::time_point()> now)
    : ages_(ages), now_(std::move(now)) {}

void ConnectionTable::Add(Member& member) {
  member.table_ = this;
  member.busy_ = false;
  member.held_ = 0;
  member.heardAt_ = now_();
  member.requestSince_.reset();
  member.answerSince_.reset();
  member.answerTaken_ = false;
  member.heard_ = heard_.end();
  member.stalled_ = stalled_.end();
  Place(member);
}

void ConnectionTable::Remove(Member& member) {
  if (member.busy_) {
    busy_.erase(member.busyPosition_);
  } else {
    Unplace(member);
  }
  heldBytes_ -= member.held_;
  member.held_ = 0;
  member.table_ = nullptr;
}

// Moved, not made again: this runs on every read.
void ConnectionTable::Reorder(Member& member, Member::Order& order, Member::Order::iterator& position,
                              Clock::time_point key) {
  if (position == order.end()) {
    position = order.emplace_hint(order.end(), key, &member);
    return;
  }
  // The extracted node is reused, so no allocation is needed. With the end as hint, equal times
  // keep their order of arrival.
  auto node = order.extract(position);
  node.key() = key;
  position = order.insert(order.end(), std::move(node));
}

void ConnectionTable::Place(Member& member) {
  // Unplace resets heard_ but not closable_, which still points at an erased entry when a member
  // returns from being busy; Reorder must not extract that.
  if (member.heard_ == heard_.end()) member.closable_ = closable_.end();
  Reorder(member, heard_, member.heard_, member.heardAt_);
  Reorder(member, closable_, member.closable_, ClosableFrom(member));
  if (member.answerSince_ && !member.answerTaken_) {
    Reorder(member, stalled_, member.stalled_, member.heardAt_);
  } else if (member.stalled_ != stalled_.end()) {
    stalled_.erase(member.stalled_);
    member.stalled_ = stalled_.end();
  }
}

void ConnectionTable::Unplace(Member& member) {
  heard_.erase(member.heard_);
  closable_.erase(member.closable_);
  if (member.stalled_ != stalled_.end()) stalled_.erase(member.stalled_);
  member.heard_ = heard_.end();
  member.stalled_ = stalled_.end();
}

// While an answer is out, hearing from the client does not extend the time. Otherwise the earlier
// limit wins: with silent 30 s and request 10 s, a member heard from at 25 whose request began at
// 20 is closable from 30, not 55.
ConnectionTable::Clock::time_point ConnectionTable::ClosableFrom(const Member& member) const {
  if (member.answerSince_) return *member.answerSince_ + ages_.answer;
  Clock::time_point from = member.heardAt_ + ages_.silent;
  if (member.requestSince_) from = std::min(from, *member.requestSince_ + ages_.request);
  return from;
}

void ConnectionTable::Heard(Member& member) {
  if (member.table_ != this) return;
  member.heardAt_ = now_();
  if (!member.busy_) Place(member);
}

void ConnectionTable::RequestBegan(Member& member) {
  // Repeated calls for one request keep the first time, so a client sending byte by byte does not
  // renew its age.
  if (member.table_ != this || member.requestSince_) return;
  member.requestSince_ = now_();
  if (!member.busy_) Place(member);
}

void ConnectionTable::RequestEnded(Member& member) {
  if (member.table_ != this || !member.requestSince_) return;
  member.requestSince_.reset();
  if (!member.busy_) Place(member);
}

void ConnectionTable::AnswerBegan(Member& member) {
  if (member.table_ != this) return;
  member.answerSince_ = now_();
  member.answerTaken_ = false;
  if (!member.busy_) Place(member);
}

void ConnectionTable::AnswerTaken(Member& member) {
  if (member.table_ != this || !member.answerSince_) return;
  // Set before Heard, whose Place then takes the member out of stalled_.
  member.answerTaken_ = true;
  Heard(member);
}

void ConnectionTable::AnswerEnded(Member& member) {
  if (member.table_ != this || !member.answerSince_) return;
  member.answerSince_.reset();
  member.answerTaken_ = false;
  if (!member.busy_) Place(member);
}

void ConnectionTable::SetBusy(Member& member, bool busy) {
  if (member.table_ != this || member.busy_ == busy) return;
  member.busy_ = busy;
  if (busy) {
    Unplace(member);
    member.busyPosition_ = busy_.insert(busy_.end(), &member);
  } else {
    busy_.erase(member.busyPosition_);
    Place(member);
  }
}

void ConnectionTable::SetHeld(Member& member, std::size_t bytes) {
  if (member.table_ != this) return;  // closed already
  heldBytes_ = heldBytes_ - member.held_ + bytes;
  heldPeak_ = std::max(heldPeak_, heldBytes_);
  member.held_ = bytes;
}

// Each waiting member is asked at most once per call, then closed if it comes up again, so the
// loop ends. `charged` may itself be closed and must outlive the call.
bool ConnectionTable::ShedTo(std::size_t budget, Member& charged) {
  std::vector<Member*> asked;
  while (heldBytes_ > budget) {
    Member* next = NextToShed(charged);
    if (next == nullptr) break;
    if (!next->busy_ && std::find(asked.begin(), asked.end(), next) == asked.end()) {
      asked.push_back(next);
      // A client that took more has been heard from (the member told the table).
      if (next->ClientTookMore()) continue;
    }
    next->Close();
  }
  return charged.table_ == this;
}

ConnectionTable::Member* ConnectionTable::NextToShed(const Member& charged) const {
  std::vector<Member*> candidates;
  for (auto stalled = stalled_.begin(); stalled != stalled_.end() && candidates.size() < 2; ++stalled) {
    if (stalled->second->held_ > kIdleHeldBytes) candidates.push_back(stalled->second);
  }
  for (auto heard = heard_.begin(); heard != heard_.end() && candidates.size() < 2; ++heard) {
    Member* member = heard->second;
    // Stalled members were considered above; listing one twice would make a lone candidate look
    // like two.
    if (member->held_ > kIdleHeldBytes && member->stalled_ == stalled_.end()) candidates.push_back(member);
  }
  if (candidates.size() < 2) {
    Member* largestBusy = nullptr;
    for (Member* member : busy_) {
      if (member->held_ > 0 && (largestBusy == nullptr || member->held_ > largestBusy->held_)) largestBusy = member;
    }
    if (largestBusy != nullptr) candidates.push_back(largestBusy);
  }
  if (candidates.empty()) return nullptr;
  // A charged member that is the sole candidate is spared, even over budget; with a second
  // candidate behind it, it is closed in its turn.
  if (candidates.front() == &charged && candidates.size() == 1) return nullptr;
  return candidates.front();
}

std::optional<ConnectionTable::Closable> ConnectionTable::NextClosable() const {
  if (closable_.empty()) return std::nullopt;
  return Closable{closable_.begin()->second, closable_.begin()->first};
}

std::vector<ConnectionTable::Member*> ConnectionTable::Members() const {
  std::vector<Member*> members;
  members.reserve(size());
  for (const auto& [heardAt, member] : heard_) members.push_back(member);
  members.insert(members.end(), busy_.begin(), busy_.end());
  return members;
}

}  // namespace http
