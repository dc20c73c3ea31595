// zarnok-make-assets [output-directory]
//
// Draws every PNG the game loads into the output directory (default "assets"),
// creating subdirectories as needed. The output is deterministic, so running it
// over the committed assets/ leaves git clean unless the art code changed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "art.h"

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [output-directory]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argc == 2 ? argv[1] : "assets";
  int failures = 0;
  for (const zk::art::Asset& asset : zk::art::all_assets()) {
    const std::filesystem::path file = out / asset.path;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec || !asset.draw().save_png(file.string())) {
      std::fprintf(stderr, "zarnok-make-assets: cannot write %s\n", file.string().c_str());
      ++failures;
      continue;
    }
    std::printf("wrote %s\n", file.string().c_str());
  }
  return failures == 0 ? 0 : 1;
}
