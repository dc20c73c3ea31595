// The outcome of one updater step: success, or an error carrying the text that
// ends up in the "Autoupdate Error: {}" line.
#pragma once

#include <string>
#include <utility>

namespace zk {

class [[nodiscard]] Status {
 public:
  static Status ok() { return Status(); }
  static Status error(std::string text) { return Status(std::move(text)); }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return is_ok(); }
  const std::string& text() const { return text_; }

 private:
  Status() = default;
  explicit Status(std::string text) : failed_(true), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

}  // namespace zk
