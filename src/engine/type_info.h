// Small dense ids and readable names for component, resource and event types.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace zk {

namespace detail {
inline std::atomic<size_t>& type_counter() {
  static std::atomic<size_t> counter{0};
  return counter;
}
}  // namespace detail

// A dense index per type, assigned on first use; stable for the process.
template <typename T>
size_t type_index() {
  static const size_t id = detail::type_counter().fetch_add(1);
  return id;
}

// The type's name as the compiler spells it, for error messages.
template <typename T>
constexpr std::string_view type_name() {
  std::string_view p = __PRETTY_FUNCTION__;
  auto start = p.find("T = ") + 4;
  auto end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

// Evaluated at compile time, so hot paths can pass it around for free.
template <typename T>
inline constexpr std::string_view type_name_v = type_name<T>();

}  // namespace zk
