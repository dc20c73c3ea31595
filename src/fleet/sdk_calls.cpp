#include "fleet/sdk_calls.h"

#include <fmt/format.h>

namespace zk {

SdkCall ready_call() { return {"POST", "/ready", "{}"}; }
SdkCall health_call() { return {"POST", "/health", "{}"}; }
SdkCall shutdown_call() { return {"POST", "/shutdown", "{}"}; }
SdkCall gameserver_call() { return {"GET", "/gameserver", ""}; }

SdkCall label_call(std::string_view key, std::string_view value) {
  return {"PUT", "/metadata/label", fmt::format(R"({{"key": {}, "value": {}}})", json_string(key), json_string(value))};
}

// The gateway takes 64-bit integers as JSON strings, as its examples write them.
SdkCall list_capacity_call(unsigned capacity) {
  return {"PATCH", fmt::format("/v1beta1/lists/{}", players_list), fmt::format(R"({{"capacity": "{}"}})", capacity)};
}

SdkCall add_player_call(std::string_view id) {
  return {"POST", fmt::format("/v1beta1/lists/{}:addValue", players_list),
          fmt::format(R"({{"value": {}}})", json_string(id))};
}

SdkCall remove_player_call(std::string_view id) {
  return {"POST", fmt::format("/v1beta1/lists/{}:removeValue", players_list),
          fmt::format(R"({{"value": {}}})", json_string(id))};
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

// The position just past `"key"` and its colon, from `from` on; npos when absent.
size_t after_key(std::string_view json, std::string_view key, size_t from) {
  const std::string quoted = fmt::format("\"{}\"", key);
  for (size_t at = json.find(quoted, from); at != std::string_view::npos; at = json.find(quoted, at + 1)) {
    size_t p = at + quoted.size();
    while (p < json.size() && (json[p] == ' ' || json[p] == '\t' || json[p] == '\n' || json[p] == '\r')) ++p;
    if (p < json.size() && json[p] == ':') return p + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// Only the one field is needed, so a scan rather than a JSON library: the
// first "state" after "status" (the object meta carries no key of that name).
std::optional<std::string> gameserver_state(std::string_view json) {
  const size_t status = after_key(json, "status", 0);
  if (status == std::string_view::npos) return std::nullopt;
  size_t p = after_key(json, "state", status);
  if (p == std::string_view::npos) return std::nullopt;
  while (p < json.size() && json[p] == ' ') ++p;
  if (p >= json.size() || json[p] != '"') return std::nullopt;
  const size_t end = json.find('"', p + 1);
  if (end == std::string_view::npos || end - p - 1 > 64) return std::nullopt;
  return std::string(json.substr(p + 1, end - p - 1));
}

}  // namespace zk
