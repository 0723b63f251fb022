#pragma once
// Errors are values: an operation returns a Status (or a Result<T>) and
// never throws across a module boundary.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace common {

// What kind of failure a Status reports, for callers that act on the kind;
// the text says the rest.
enum class StatusCode {
  kOk,
  kNotFound,          // the file, directory or other named thing does not exist
  kPermissionDenied,  // it exists, and the process may not use it
  kOther,
};

// The outcome of an operation: success, or an error with its code and text.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  static Status Error(std::string message) { return Status(StatusCode::kOther, std::move(message)); }
  static Status NotFound(std::string message) { return Status(StatusCode::kNotFound, std::move(message)); }
  static Status PermissionDenied(std::string message) {
    return Status(StatusCode::kPermissionDenied, std::move(message));
  }

  // Returns true iff the status indicates success.
  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }

  // The error's text; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

namespace internal {

// A Result used against its contract: a fault of the program, which ends
// it at once with the reason on standard error rather than go on with no
// value.
[[noreturn]] inline void ResultMisused(const char* what, const Status& status) {
  std::fprintf(stderr, "common::Result: %s%s%s\n", what, status.ok() ? "" : ": ", status.message().c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal

// A value, or the error that prevented it. Made from an OK status, or asked
// for the value it does not hold, it ends the program (a checked failure).
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}       // NOLINT: implicit by design
  Result(Status error) : status_(std::move(error)) {  // NOLINT: implicit by design
    if (status_.ok()) internal::ResultMisused("made from an OK status, without a value", status_);
  }

  // Returns true iff a value is held.
  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  T& value() & { return Checked(); }
  const T& value() const& { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }

 private:
  T& Checked() {
    if (!value_) internal::ResultMisused("value asked of an error", status_);
    return *value_;
  }
  const T& Checked() const {
    if (!value_) internal::ResultMisused("value asked of an error", status_);
    return *value_;
  }

  std::optional<T> value_;
  Status status_;
};

}  // namespace common
