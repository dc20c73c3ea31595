// Features that exist on both ends of a networked game are written once: a shared
// part, a client part and a server part. NetworkPluginBuilder installs the shared
// part and then exactly one half, as the environment says.
//
//   app.add_plugin(NetworkPluginBuilder(TankPlugin{}, NetworkEnvironment::client()));
#pragma once

#include "engine/app.h"

#include <cstdint>

namespace zk {

// Which end of the game an application is; one byte: client 0, server 1.
struct NetworkEnvironment {
  uint8_t code = 0;

  static constexpr NetworkEnvironment client() { return {0}; }
  static constexpr NetworkEnvironment server() { return {1}; }
  constexpr bool is_server() const { return code == 1; }
  friend constexpr bool operator==(NetworkEnvironment, NetworkEnvironment) = default;
};

// build: what both ends need; build_client / build_server: one end only.
template <typename F>
concept NetworkPlugin = requires(const F& f, App& app) {
  f.build(app);
  f.build_client(app);
  f.build_server(app);
};

template <NetworkPlugin F>
struct NetworkPluginBuilder {
  F feature;
  NetworkEnvironment environment;

  NetworkPluginBuilder(F f, NetworkEnvironment env) : feature(std::move(f)), environment(env) {}

  void build(App& app) {
    feature.build(app);
    if (environment.is_server()) feature.build_server(app);
    else feature.build_client(app);
  }
};

}  // namespace zk
