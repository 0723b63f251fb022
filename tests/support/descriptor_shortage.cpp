#include "support/descriptor_shortage.h"

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

DescriptorShortage::DescriptorShortage() {
  getrlimit(RLIMIT_NOFILE, &saved_);
  // The lowest free descriptor; the limit a few above it, so that taking
  // the rest costs nothing whatever the hard limit.
  const int first = open("/dev/null", O_RDONLY);
  if (first < 0) return;
  taken_.push_back(first);
  rlimit lowered = saved_;
  lowered.rlim_cur = static_cast<rlim_t>(first) + 8;
  setrlimit(RLIMIT_NOFILE, &lowered);
  for (int taken = dup(first); taken >= 0; taken = dup(first)) taken_.push_back(taken);
  if (!taken_.empty()) {
    close(taken_.back());
    taken_.pop_back();
  }
}

DescriptorShortage::~DescriptorShortage() { End(); }

void DescriptorShortage::End() {
  for (const int taken : taken_) close(taken);
  taken_.clear();
  setrlimit(RLIMIT_NOFILE, &saved_);
}

}  // namespace testsupport
