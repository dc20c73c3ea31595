// WeaponsPlugin: turrets, guns and bullets. Everything is shared; neither end adds
// anything of its own. Installed through NetworkPluginBuilder.
#pragma once

namespace zk {

class App;

struct WeaponsPlugin {
  void build(App& app) const;
  void build_client(App&) const {}
  void build_server(App&) const {}
};

}  // namespace zk
