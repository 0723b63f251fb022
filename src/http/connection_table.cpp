#include "http/connection_table.h"

namespace http {

void ConnectionTable::Add(Member& member) {
  member.busy_ = false;
  member.held_ = 0;
  member.position_ = silent_.insert(silent_.end(), &member);
}

void ConnectionTable::Remove(Member& member) {
  ListOf(member).erase(member.position_);
  heldBytes_ -= member.held_;
  member.held_ = 0;
}

void ConnectionTable::Heard(Member& member) {
  ListOf(member).erase(member.position_);
  member.busy_ = false;
  member.position_ = silent_.insert(silent_.end(), &member);
}

void ConnectionTable::Busy(Member& member) {
  ListOf(member).erase(member.position_);
  member.busy_ = true;
  member.position_ = busy_.insert(busy_.end(), &member);
}

void ConnectionTable::SetHeld(Member& member, std::size_t bytes) {
  heldBytes_ = heldBytes_ - member.held_ + bytes;
  member.held_ = bytes;
}

ConnectionTable::Member* ConnectionTable::LongestSilent() const { return silent_.empty() ? nullptr : silent_.front(); }

ConnectionTable::Member* ConnectionTable::LargestHolder() const {
  Member* largest = nullptr;
  for (const std::list<Member*>* list : {&silent_, &busy_}) {
    for (Member* member : *list) {
      if (largest == nullptr || member->held_ > largest->held_) largest = member;
    }
  }
  return largest;
}

std::vector<ConnectionTable::Member*> ConnectionTable::Members() const {
  std::vector<Member*> members(silent_.begin(), silent_.end());
  members.insert(members.end(), busy_.begin(), busy_.end());
  return members;
}

}  // namespace http
