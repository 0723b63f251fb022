#pragma once
// Errors are values: an operation returns a Status (or a Result<T>) and
// never throws across a module boundary.

#include <optional>
#include <string>
#include <utility>

namespace common {

// The outcome of an operation: success, or an error with its text.
class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  static Status Error(std::string message) { return Status(std::move(message)); }

  // Returns true iff the status indicates success.
  bool ok() const { return !message_.has_value(); }

  // The error's text; empty on success.
  const std::string& message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::optional<std::string> message_;
};

// A value, or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}        // NOLINT: implicit by design
  Result(Status error) : status_(std::move(error)) {}  // NOLINT: implicit by design

  // Returns true iff a value is held.
  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace common
