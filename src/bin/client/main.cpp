// Zarnok: the desktop client of a small top-down tank game.
//
// The one place that turns a failure into words and an exit status: libraries
// return their errors, and they end up here as "zarnok: <message>", status 1.
#include "base/result.h"
#include "client/client_app.h"
#include "engine/app.h"

#include <cstdio>

int main() {
  zk::App app;
  zk::Result<void> assembled = zk::assemble_client(app);
  zk::Result<int> ran = assembled ? app.run() : zk::Result<int>(assembled.error());
  if (!ran) {
    std::fprintf(stderr, "zarnok: %s\n", ran.error().message.c_str());
    return 1;
  }
  return *ran;
}
