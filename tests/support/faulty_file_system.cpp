/*
 * Wraps another file system and hands calls on to it, failing or altering results where a test has
 * planted a fault. Listings and opens are handled in the wrapper itself. An opened file comes back
 * inside a File, which asks the wrapper for its faults at each read, so one set after the open
 * still takes effect. The wrapper must therefore outlive the files it opened.
 */
#include "support/faulty_file_system.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace testsupport {

// A file of the target with the read faults of its path.
class FaultyFileSystem::File final : public platform::ReadableFile {
 public:
  File(FaultyFileSystem& owner, std::string path, std::unique_ptr<platform::ReadableFile> file)
      : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}

  common::Result<size_t> Read(char* buffer, size_t n) override {
    n = std::min(n, owner_.readSize);
    // Bytes before the fault are still delivered: with a fault at 10 and the position at 8, a
    // request for 100 bytes is cut to 2, and the next read fails.
    if (const auto fault = owner_.readFaults.find(path_); fault != owner_.readFaults.end()) {
      if (position_ >= fault->second) return common::Status::Error("read " + path_ + ": Input/output error");
      n = static_cast<size_t>(std::min<uint64_t>(n, fault->second - position_));
    }
    auto got = file_->Read(buffer, n);
    if (!got.ok()) return got;
    position_ += *got;
    if (*got > 0 && owner_.afterRead) owner_.afterRead(path_);
    return got;
  }

  uint64_t Size() const override { return file_->Size(); }

  common::Status Seek(uint64_t offset) override {
    common::Status status = file_->Seek(offset);
    if (status.ok()) position_ = offset;
    return status;
  }

 private:
  FaultyFileSystem& owner_;
  const std::string path_;
  std::unique_ptr<platform::ReadableFile> file_;
  uint64_t position_ = 0;
};

common::Result<std::vector<platform::DirectoryEntry>> FaultyFileSystem::ListDirectory(const std::string& path) {
  if (listFault) return *listFault;
  auto entries = target_.ListDirectory(path);
  if (!entries.ok()) return entries;
  for (platform::DirectoryEntry& entry : *entries) {
    // Matched by bare entry name, so the fault applies in whichever directory is listed.
    if (const auto fault = timeFaults.find(entry.name); fault != timeFaults.end()) entry.modified = fault->second;
  }
  if (afterListing) afterListing();
  return entries;
}

common::Result<platform::OpenedEntry> FaultyFileSystem::OpenRegularFile(const std::string& path) {
  if (const auto fault = openFaults.find(path); fault != openFaults.end()) return fault->second;
  auto opened = target_.OpenRegularFile(path);
  // An entry opened without a file is returned as it came.
  if (opened.ok() && opened->file) opened->file = std::make_unique<File>(*this, path, std::move(opened->file));
  return opened;
}

}  // namespace testsupport
