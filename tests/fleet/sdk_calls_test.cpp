// The SDK calls as its REST reference writes them, and reading the
// GameServer's state from its answer.
#include "fleet/sdk_calls.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

// Calls are compared whole, with the body as raw text, so a change of spacing or key order fails
// here even if the JSON means the same.
TEST(SdkCalls, MatchTheDocumentedPathsAndBodies) {
  EXPECT_EQ(ready_call(), (SdkCall{"POST", "/ready", "{}"}));
  EXPECT_EQ(health_call(), (SdkCall{"POST", "/health", "{}"}));
  EXPECT_EQ(shutdown_call(), (SdkCall{"POST", "/shutdown", "{}"}));
  // The GET carries no body at all, while the POSTs without arguments still send an empty object.
  EXPECT_EQ(gameserver_call(), (SdkCall{"GET", "/gameserver", ""}));
  EXPECT_EQ(label_call("version", "1"), (SdkCall{"PUT", "/metadata/label", R"({"key": "version", "value": "1"})"}));
  // The capacity goes in as a number and comes out as a quoted JSON string.
  EXPECT_EQ(list_capacity_call(64), (SdkCall{"PATCH", "/v1beta1/lists/players", R"({"capacity": "64"})"}));
  EXPECT_EQ(add_player_call("3@10.0.0.7:5000"),
            (SdkCall{"POST", "/v1beta1/lists/players:addValue", R"({"value": "3@10.0.0.7:5000"})"}));
  EXPECT_EQ(remove_player_call("3@[::1]:5"),
            (SdkCall{"POST", "/v1beta1/lists/players:removeValue", R"({"value": "3@[::1]:5"})"}));
}

TEST(SdkCalls, JsonStringsEscapeQuotesBackslashesAndControls) {
  EXPECT_EQ(json_string("a\"b\\c\n\x01"), R"("a\"b\\c\u000a\u0001")");
}

struct StateCase {
  const char* name;
  const char* json;
  // nullopt when no state can be read.
  std::optional<std::string> state;
};

class GameServerState : public testing::TestWithParam<StateCase> {};

TEST_P(GameServerState, IsReadFromStatus) { EXPECT_EQ(gameserver_state(GetParam().json), GetParam().state); }

// StateOutsideStatusFirst would give "Nope" if the first "state" key won, and Cut must not yield
// the partial "Allo". Names become test name suffixes, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Answers, GameServerState,
    testing::Values(
        StateCase{"Documented",
                  R"({"object_meta":{"name":"local","labels":{"islocal":"true"}},"status":{"state":"Ready",)"
                  R"("address":"127.0.0.1","ports":[{"name":"default","port":7777}]}})",
                  "Ready"},
        StateCase{"Spaced", "{ \"status\" : {\n \"address\": \"x\", \"state\" : \"Allocated\" } }", "Allocated"},
        StateCase{"StateOutsideStatusFirst", R"({"object_meta":{"state":"Nope"},"status":{"state":"Shutdown"}})",
                  "Shutdown"},
        StateCase{"NoStatus", R"({"object_meta":{"name":"local"}})", std::nullopt},
        StateCase{"NotAString", R"({"status":{"state":3}})", std::nullopt},
        StateCase{"Cut", R"({"status":{"state":"Allo)", std::nullopt}, StateCase{"Empty", "", std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zk
