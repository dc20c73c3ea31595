// The calls of the fleet manager's SDK gateway the server makes, as its REST
// reference documents them (Agones: lifecycle, labels, Lists), and the one
// answer it reads.
//
//   POST  /ready    {}                 POST /health {}       POST /shutdown {}
//   PUT   /metadata/label              {"key": K, "value": V}
//   PATCH /v1beta1/lists/players       {"capacity": "64"}
//   POST  /v1beta1/lists/players:addValue     {"value": ID}
//   POST  /v1beta1/lists/players:removeValue  {"value": ID}
//   GET   /gameserver                  -> {"status": {"state": "Allocated", ...}, ...}
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk {

struct SdkCall {
  std::string method;
  std::string path;
  std::string body;
  bool operator==(const SdkCall&) const = default;
};

// The List the fleet's GameServer spec declares for the arena's players.
inline constexpr std::string_view players_list = "players";

SdkCall ready_call();
SdkCall health_call();
SdkCall shutdown_call();
SdkCall label_call(std::string_view key, std::string_view value);
SdkCall list_capacity_call(unsigned capacity);
SdkCall add_player_call(std::string_view id);
SdkCall remove_player_call(std::string_view id);
SdkCall gameserver_call();

// A JSON string literal of `text`, quotes included.
std::string json_string(std::string_view text);

// status.state of a GameServer answer ("Ready", "Allocated", ...), or nothing
// when the answer has none.
std::optional<std::string> gameserver_state(std::string_view json);

}  // namespace zk
