// The command line on POSIX systems: what main was given.

#include <mutex>
#include <optional>

#include "platform/command_line.h"

namespace platform {
namespace {

struct KeptArguments {
  std::mutex mutex;
  // Empty until KeepMainArguments has run, which differs from a kept list with no elements (argc
  // 0).
  std::optional<std::vector<std::string>> arguments;
};

KeptArguments& Kept() {
  static KeptArguments kept;
  return kept;
}

}  // namespace

// Copies the strings before taking the lock; a later call replaces the earlier list.
void KeepMainArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  KeptArguments& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  kept.arguments = std::move(arguments);
}

common::Result<std::vector<std::string>> CommandLineArguments() {
  KeptArguments& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  if (!kept.arguments) return common::Status::Error("the arguments of main were not kept");
  // Copied while the lock is held, so a later KeepMainArguments cannot change the caller's list.
  return *kept.arguments;
}

}  // namespace platform
