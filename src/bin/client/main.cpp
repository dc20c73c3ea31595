// Zarnok: the desktop client of a small top-down tank game.
#include "client/client_app.h"
#include "engine/app.h"

#include <cstdio>

int main() {
  zk::App app;
  if (std::string error = zk::assemble_client(app); !error.empty()) {
    std::fprintf(stderr, "zarnok: cannot start: %s\n", error.c_str());
    return 1;
  }
  return app.run();
}
