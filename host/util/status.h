#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace quon {

// How the host's utilities report failure: success, or the system's error
// code. A caller for whom a failure is silent by design says so with ignore().
class [[nodiscard]] Status {
 public:
  Status() = default;
  explicit Status(std::error_code code) : code_(code) {}
  // The current errno as a failure.
  static Status from_errno() { return Status(std::error_code(errno, std::system_category())); }

  bool ok() const { return !code_; }
  const std::error_code& code() const { return code_; }
  std::string message() const { return ok() ? "ok" : code_.message(); }
  void ignore() const {}

 private:
  std::error_code code_;
};

// A value, or the Status that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  // `failure` must not be ok.
  Result(Status failure) : status_(std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  // The value when there is one; the failure is dropped.
  std::optional<T> to_optional() && { return std::move(value_); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace quon
