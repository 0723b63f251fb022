#pragma once
// A process out of descriptors, for tests of what a server does when the
// system refuses it new connections.

#include <sys/resource.h>

#include <vector>

namespace testsupport {

// Takes every free descriptor of this process but one while it lives, under
// a lowered limit: the next one opened, a client's socket, is the last, and
// the server's accept of that client fails with "too many open files".
class DescriptorShortage {
 public:
  DescriptorShortage();
  ~DescriptorShortage();
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;

  // Gives the descriptors back and the limit as it was.
  void End();

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

}  // namespace testsupport
