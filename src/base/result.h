// Result<T>: the value of an operation that may fail for reasons outside the
// program (no display, a port in use, a refused download), or the Error saying why.
//
//   Result<Socket> open(...);                     // return value, or Error{"..."}
//   if (!r) return r.error();                     // pass the failure up unchanged
//   Result<void> step();  return {};              // success with no value
//
// Programmer errors are not Results: they stay fatal (zk::fatal, ZK_ASSERT).
// Only main prints an Error, as "zarnok: <message>", and exits non-zero.
// (std::expected would do, but it is C++23.)
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zk {

// Why an operation failed, in words a user can act on.
struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the side that is not there is a programmer error (std::bad_variant_access).
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Only meaningful when !ok().
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace zk
